// The X11 probe: where a $DISPLAY value may be reached, the connection setup request, and
// the judge of the server's reply; and whether the authority file is safe to read.
#include "displayprobe_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace displayprobe {

namespace {

// X11 displays listen on TCP port 6000 + the display number.
constexpr unsigned kX11TcpBase = 6000;
constexpr unsigned long kX11MaxDisplay = 65535 - kX11TcpBase;

// The display number of "N" or "N.S"; false for anything else.
bool DisplayNumber(const std::string& text, unsigned long* number) {
    const std::size_t dot = text.find('.');
    const std::string digits = text.substr(0, dot);
    const std::string screen = dot == std::string::npos ? "" : text.substr(dot + 1);
    auto allDigits = [](const std::string& s) {
        return !s.empty() && s.size() <= 5 &&
               s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!allDigits(digits) || (dot != std::string::npos && !allDigits(screen))) {
        return false;
    }
    *number = std::strtoul(digits.c_str(), nullptr, 10);
    return *number <= kX11MaxDisplay;
}

// Where the X11 display `display` may be reached, in the order a client tries them: the
// probe's endpoints, or its name lookup.
void AddX11Endpoints(Probe& probe, const char* display) {
    std::vector<Endpoint>& endpoints = probe.endpoints;
    if (display == nullptr) {
        return;
    }
    std::string value = display;
    std::string protocol;
    if (const std::size_t slash = value.find('/'); slash != std::string::npos && slash > 0) {
        protocol = value.substr(0, slash);
        if (protocol != "unix" && protocol != "tcp" && protocol != "inet" && protocol != "inet6") {
            return;
        }
        value = value.substr(slash + 1);
    }
    const std::size_t colon = value.rfind(':');
    unsigned long number = 0;
    if (colon == std::string::npos || !DisplayNumber(value.substr(colon + 1), &number)) {
        return;
    }
    const std::string host = value.substr(0, colon);
    if (!host.empty() && host.back() == ':') {
        return; // "host::N" names a DECnet node, which no client here speaks
    }
    if (!host.empty() && host.front() == '/') {
        // A socket path: the whole value when it names a socket, else the part before the
        // display number.
        struct stat st;
        if (stat(value.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            AddUnix(endpoints, value, false);
        }
        AddUnix(endpoints, host, false);
        return;
    }
    const bool local = protocol == "unix" || (protocol.empty() && (host.empty() || host == "unix"));
    if (local) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        AddUnix(endpoints, path, true);
        AddUnix(endpoints, path, false);
        return;
    }
    AddTcp(probe, host, static_cast<std::uint16_t>(kX11TcpBase + number));
}

// An X11 connection setup request that every server refuses before a session begins:
// byte order, protocol version 0.0 (no server speaks it), and empty authorisation name and
// data. The server's "Failed" reply proves it serves as well as a session would, and the
// probe never becomes a client: the closing of a client that was the server's only one
// makes a bare server (Xvfb, an X server started for the installation alone) reset, and a
// reset drops the connection the toolkit opens right after the probe.
const unsigned char* X11Request() {
    static const auto request = [] {
        struct Setup {
            unsigned char order;
            unsigned char unused;
            std::uint16_t major;
            std::uint16_t minor;
            std::uint16_t nameLength;
            std::uint16_t dataLength;
            std::uint16_t pad;
        };
        static_assert(sizeof(Setup) == 12);
        Setup setup = {std::endian::native == std::endian::little ? std::uint8_t{'l'}
                                                                  : std::uint8_t{'B'},
                       0,
                       0,
                       0,
                       0,
                       0,
                       0};
        static unsigned char bytes[12];
        std::memcpy(bytes, &setup, sizeof bytes);
        return bytes;
    }();
    return request;
}

constexpr std::size_t Pad4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

// Whether the body of a successful X11 setup reply (`reply` whole, its length checked) lays
// out its vendor, pixmap formats, screens, depths and visuals exactly within its length, with
// at least one screen: the client library and the toolkit walk these lists as the counts say.
bool X11SuccessFits(const std::vector<unsigned char>& reply) {
    constexpr std::size_t kFixed = 8 + 32; // the header and the fixed part of the body
    constexpr std::size_t kFormat = 8;
    constexpr std::size_t kScreen = 40;
    constexpr std::size_t kDepth = 8;
    constexpr std::size_t kVisual = 24;
    if (reply.size() < kFixed) {
        return false;
    }
    const std::size_t vendor = Card16(reply, 24);
    const std::size_t screens = reply[28];
    const std::size_t formats = reply[29];
    std::size_t at = kFixed + Pad4(vendor) + formats * kFormat;
    if (screens == 0) {
        return false;
    }
    for (std::size_t screen = 0; screen < screens; ++screen) {
        if (at + kScreen > reply.size()) {
            return false;
        }
        const std::size_t depths = reply[at + 39];
        at += kScreen;
        for (std::size_t depth = 0; depth < depths; ++depth) {
            if (at + kDepth > reply.size()) {
                return false;
            }
            at += kDepth + Card16(reply, at + 2) * kVisual;
        }
    }
    return at == reply.size();
}

// An X11 setup reply: its 8-byte header first, then as many more 4-byte units as the header
// says. Failed (0), Success (1) or Authenticate (2) prove that the server serves, once the
// whole reply came as the header promised and, for a failure or success, in the protocol
// version and byte order asked for (a reply in the other byte order, or one that promises
// more than comes, would hold the toolkit reading for ever).
Verdict X11Judge(const std::vector<unsigned char>& reply, bool, std::size_t* want) {
    constexpr std::size_t kHeader = 8;
    constexpr std::uint16_t kMajor = 11;
    if (reply.size() < kHeader) {
        *want = kHeader;
        return Verdict::More;
    }
    const unsigned char status = reply[0];
    if (status > 2 || (status < 2 && Card16(reply, 2) != kMajor)) {
        return Verdict::Refused;
    }
    const std::size_t whole = kHeader + 4 * std::size_t{Card16(reply, 6)};
    if (reply.size() < whole) {
        *want = whole;
        return Verdict::More;
    }
    if (status == 0) {
        // The reason's length is the second byte; it must lie within the data that came.
        return Pad4(reply[1]) <= whole - kHeader ? Verdict::Answered : Verdict::Refused;
    }
    if (status == 1) {
        return X11SuccessFits(reply) ? Verdict::Answered : Verdict::Refused;
    }
    return Verdict::Answered;
}

} // namespace

Probe X11Probe(const char* display) {
    Probe probe;
    AddX11Endpoints(probe, display);
    probe.request = X11Request();
    probe.requestSize = 12;
    probe.judge = X11Judge;
    return probe;
}

bool AuthorityFileSafe(const char* xauthority, const char* home) {
    constexpr off_t kMaxAuthority = 1 << 20;
    std::string path;
    if (xauthority != nullptr) {
        path = xauthority;
    } else if (Given(home)) {
        path = std::string(home) + "/.Xauthority";
    } else {
        return true;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR;
    }
    return S_ISREG(st.st_mode) && st.st_size <= kMaxAuthority && access(path.c_str(), R_OK) == 0;
}

} // namespace displayprobe

bool X11DisplayAnswers(const char* display, std::chrono::milliseconds limit) {
    using namespace displayprobe;
    const auto deadline = Clock::now() + limit;
    std::vector<Probe> probes = {X11Probe(display)};
    Run(probes, deadline);
    return probes.front().answered;
}
