// The display probes: a few bytes of each protocol over a non-blocking socket, all under one
// deadline.
//
// Written here rather than taken from libxcb or libwayland-client: neither offers a time
// limit on connecting (both block until the server replies), and the programs that may
// show a box must not link either. The probe needs only the first message each protocol
// defines and the fixed header of its reply, so a plain socket does.
#include "displayprobe.h"

#include "environment.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// X11 displays listen on TCP port 6000 + the display number.
constexpr unsigned kX11TcpBase = 6000;
constexpr unsigned long kX11MaxDisplay = 65535 - kX11TcpBase;

// Both replies begin with an 8-byte header, which is all the probe reads.
constexpr std::size_t kReplyHeader = 8;

// One address to try.
struct Endpoint {
    sockaddr_storage address{};
    socklen_t size = 0;
};

// One display's question: the addresses it may be reached at, tried in order until one
// answers, the request sent once connected, and the check of the reply's header.
struct Probe {
    std::vector<Endpoint> endpoints;
    const unsigned char* request = nullptr;
    std::size_t requestSize = 0;
    bool (*fits)(const unsigned char* header) = nullptr;

    // Progress on the current endpoint (fd -1: none left, or answered).
    std::size_t next = 0;
    int fd = -1;
    bool connecting = false;
    std::size_t sent = 0;
    std::size_t got = 0;
    unsigned char header[kReplyHeader] = {};
    bool answered = false;
};

void Close(Probe& probe) {
    if (probe.fd >= 0) {
        close(probe.fd);
        probe.fd = -1;
    }
}

// Opens a connection to the next endpoint that accepts one (or begins to); fd stays -1
// when none is left. Never blocks.
void ConnectNext(Probe& probe) {
    Close(probe);
    probe.connecting = false;
    probe.sent = 0;
    probe.got = 0;
    while (probe.next < probe.endpoints.size()) {
        const Endpoint& endpoint = probe.endpoints[probe.next++];
        const int fd =
            socket(endpoint.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            continue;
        }
        if (connect(fd, reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.size) == 0) {
            probe.fd = fd;
            return;
        }
        // EINTR: the connection goes on being made in the background, as with EINPROGRESS.
        // A Unix socket whose server has stopped taking connections says EAGAIN: no answer.
        if (errno == EINPROGRESS || errno == EINTR) {
            probe.fd = fd;
            probe.connecting = true;
            return;
        }
        close(fd);
    }
}

// Moves the probe on as far as it goes without waiting; `revents` are what poll reported
// for its socket (0 before the first poll).
void Advance(Probe& probe, short revents) {
    while (probe.fd >= 0) {
        if (probe.connecting) {
            if (revents == 0) {
                return;
            }
            int error = 0;
            socklen_t size = sizeof error;
            if (getsockopt(probe.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
                ConnectNext(probe);
                revents = 0;
                continue;
            }
            probe.connecting = false;
        }
        if (probe.sent < probe.requestSize) {
            const ssize_t n = send(probe.fd, probe.request + probe.sent,
                                   probe.requestSize - probe.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                probe.sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            ConnectNext(probe);
            revents = 0;
            continue;
        }
        const ssize_t n =
            recv(probe.fd, probe.header + probe.got, kReplyHeader - probe.got, MSG_DONTWAIT);
        if (n > 0) {
            probe.got += static_cast<std::size_t>(n);
            if (probe.got < kReplyHeader) {
                continue;
            }
            if (probe.fits(probe.header)) {
                probe.answered = true;
                Close(probe);
                return;
            }
            ConnectNext(probe); // something else listens there
            revents = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        ConnectNext(probe); // closed without a reply, or failed
        revents = 0;
    }
}

// Runs the probes side by side until each has answered or run out of endpoints, or the
// deadline passes; a probe still waiting then has not answered. Every socket is closed.
void Run(std::vector<Probe>& probes, Clock::time_point deadline) {
    for (Probe& probe : probes) {
        ConnectNext(probe);
        Advance(probe, 0);
    }
    for (;;) {
        std::vector<pollfd> waits;
        std::vector<Probe*> owners;
        for (Probe& probe : probes) {
            if (probe.fd >= 0) {
                const bool writing = probe.connecting || probe.sent < probe.requestSize;
                waits.push_back({probe.fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0});
                owners.push_back(&probe);
            }
        }
        const auto left = deadline - Clock::now();
        if (waits.empty() || left <= Clock::duration::zero()) {
            break;
        }
        // Rounded up, so that the last poll does not spin on a remaining fraction.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        const int ready = poll(waits.data(), waits.size(), static_cast<int>(ms));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t i = 0; ready > 0 && i < waits.size(); ++i) {
            if (waits[i].revents != 0) {
                Advance(*owners[i], waits[i].revents);
            }
        }
    }
    for (Probe& probe : probes) {
        Close(probe);
    }
}

// ---- Addresses ----------------------------------------------------------------------

// A Unix socket at `path`, or in the abstract namespace under that name; false when the
// name does not fit the address.
bool AddUnix(std::vector<Endpoint>& endpoints, const std::string& path, bool abstract) {
    Endpoint endpoint;
    auto* address = reinterpret_cast<sockaddr_un*>(&endpoint.address);
    address->sun_family = AF_UNIX;
    const std::size_t skip = abstract ? 1 : 0; // the abstract name starts with a NUL byte
    if (path.empty() || path.find('\0') != std::string::npos ||
        skip + path.size() + (abstract ? 0 : 1) > sizeof address->sun_path) {
        return false;
    }
    std::memcpy(address->sun_path + skip, path.data(), path.size());
    endpoint.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + skip + path.size() +
                                           (abstract ? 0 : 1));
    endpoints.push_back(endpoint);
    return true;
}

void AddAddress(std::vector<Endpoint>& endpoints, const sockaddr* address, socklen_t size,
                std::uint16_t port) {
    Endpoint endpoint;
    if (address->sa_family == AF_INET && size == sizeof(sockaddr_in)) {
        std::memcpy(&endpoint.address, address, size);
        reinterpret_cast<sockaddr_in*>(&endpoint.address)->sin_port = htons(port);
    } else if (address->sa_family == AF_INET6 && size == sizeof(sockaddr_in6)) {
        std::memcpy(&endpoint.address, address, size);
        reinterpret_cast<sockaddr_in6*>(&endpoint.address)->sin6_port = htons(port);
    } else {
        return;
    }
    endpoint.size = size;
    endpoints.push_back(endpoint);
}

void AddResults(std::vector<Endpoint>& endpoints, const addrinfo* results, std::uint16_t port) {
    for (const addrinfo* result = results; result != nullptr; result = result->ai_next) {
        AddAddress(endpoints, result->ai_addr, result->ai_addrlen, port);
    }
}

// A host name's addresses, looked up in the background and waited for no later than
// `deadline`: the resolver's own timeouts can add up to much longer.
void Resolve(std::vector<Endpoint>& endpoints, const std::string& host, std::uint16_t port,
             Clock::time_point deadline) {
    // Kept whole while the lookup may still write into it; a lookup that outlives the
    // deadline and cannot be called off keeps it for the rest of the process.
    struct Lookup {
        std::string name;
        addrinfo hints{};
        gaicb request{};
    };
    auto* lookup = new Lookup;
    lookup->name = host;
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->request.ar_name = lookup->name.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* list[1] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        delete lookup;
        return;
    }
    while (gai_error(&lookup->request) == EAI_INPROGRESS) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            break;
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait = {static_cast<time_t>(ns / 1000000000),
                               static_cast<long>(ns % 1000000000)};
        gai_suspend(list, 1, &wait);
    }
    int state = gai_error(&lookup->request);
    if (state == EAI_INPROGRESS) {
        if (gai_cancel(&lookup->request) == EAI_NOTCANCELED) {
            return; // still running: the lookup keeps its record
        }
        state = gai_error(&lookup->request);
    }
    if (state == 0) {
        AddResults(endpoints, lookup->request.ar_result, port);
        freeaddrinfo(lookup->request.ar_result);
    }
    delete lookup;
}

// The addresses of a TCP display on `host`: an address given as digits directly,
// "localhost" as the loopback addresses, any other name through the resolver.
void AddTcp(std::vector<Endpoint>& endpoints, std::string host, std::uint16_t port,
            Clock::time_point deadline) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host.empty() || host == "localhost") {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        AddAddress(endpoints, reinterpret_cast<const sockaddr*>(&v4), sizeof v4, port);
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        AddAddress(endpoints, reinterpret_cast<const sockaddr*>(&v6), sizeof v6, port);
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* results = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &results) == 0) {
        AddResults(endpoints, results, port);
        freeaddrinfo(results);
        return;
    }
    Resolve(endpoints, host, port, deadline);
}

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

// Where the X11 display `display` may be reached, in the order a client tries them.
std::vector<Endpoint> X11Endpoints(const char* display, Clock::time_point deadline) {
    std::vector<Endpoint> endpoints;
    if (display == nullptr) {
        return endpoints;
    }
    std::string value = display;
    std::string protocol;
    if (const std::size_t slash = value.find('/'); slash != std::string::npos && slash > 0) {
        protocol = value.substr(0, slash);
        if (protocol != "unix" && protocol != "tcp" && protocol != "inet" && protocol != "inet6") {
            return endpoints;
        }
        value = value.substr(slash + 1);
    }
    const std::size_t colon = value.rfind(':');
    unsigned long number = 0;
    if (colon == std::string::npos || !DisplayNumber(value.substr(colon + 1), &number)) {
        return endpoints;
    }
    const std::string host = value.substr(0, colon);
    if (!host.empty() && host.back() == ':') {
        return endpoints; // "host::N" names a DECnet node, which no client here speaks
    }
    if (!host.empty() && host.front() == '/') {
        // A socket path: the whole value when it names a socket, else the part before the
        // display number.
        struct stat st;
        if (stat(value.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            AddUnix(endpoints, value, false);
        }
        AddUnix(endpoints, host, false);
        return endpoints;
    }
    const bool local = protocol == "unix" || (protocol.empty() && (host.empty() || host == "unix"));
    if (local) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        AddUnix(endpoints, path, true);
        AddUnix(endpoints, path, false);
        return endpoints;
    }
    AddTcp(endpoints, host, static_cast<std::uint16_t>(kX11TcpBase + number), deadline);
    return endpoints;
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

// Failed (0), Success (1) or Authenticate (2): the server serves.
bool X11Fits(const unsigned char* header) {
    return header[0] <= 2;
}

// wl_display.sync: object 1 (the display), opcode 0, 12 bytes, the callback's new id 2.
const unsigned char* WaylandRequest() {
    static const auto request = [] {
        const std::uint32_t words[3] = {1, (12u << 16) | 0u, 2};
        static unsigned char bytes[12];
        std::memcpy(bytes, words, sizeof bytes);
        return bytes;
    }();
    return request;
}

// An event from the display (an error) or from the callback (done).
bool WaylandFits(const unsigned char* header) {
    std::uint32_t object = 0;
    std::memcpy(&object, header, sizeof object);
    return object == 1 || object == 2;
}

std::vector<Endpoint> WaylandEndpoints(const char* name, const char* runtimeDir) {
    std::vector<Endpoint> endpoints;
    if (name == nullptr || *name == '\0') {
        return endpoints;
    }
    if (name[0] == '/') {
        AddUnix(endpoints, name, false);
    } else if (runtimeDir != nullptr && *runtimeDir != '\0') {
        AddUnix(endpoints, std::string(runtimeDir) + "/" + name, false);
    }
    return endpoints;
}

Probe X11Probe(const char* display, Clock::time_point deadline) {
    Probe probe;
    probe.endpoints = X11Endpoints(display, deadline);
    probe.request = X11Request();
    probe.requestSize = 12;
    probe.fits = X11Fits;
    return probe;
}

Probe WaylandProbe(const char* name, const char* runtimeDir) {
    Probe probe;
    probe.endpoints = WaylandEndpoints(name, runtimeDir);
    probe.request = WaylandRequest();
    probe.requestSize = 12;
    probe.fits = WaylandFits;
    return probe;
}

bool Given(const char* value) {
    return value != nullptr && *value != '\0';
}

enum class Kind { Other, X11, Wayland };

// The display a toolkit platform entry ("name" or "name:options") needs.
Kind KindOf(const std::string& entry) {
    const std::string name = entry.substr(0, entry.find(':'));
    if (name == "xcb") {
        return Kind::X11;
    }
    return name.rfind("wayland", 0) == 0 ? Kind::Wayland : Kind::Other;
}

} // namespace

std::string ChooseDisplayPlatforms(const DisplayNames& names, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::vector<std::string> entries;
    if (Given(names.qtPlatform)) {
        const std::string all = names.qtPlatform;
        for (std::size_t start = 0; start <= all.size();) {
            std::size_t end = all.find(';', start);
            if (end == std::string::npos) {
                end = all.size();
            }
            if (end > start) {
                entries.push_back(all.substr(start, end - start));
            }
            start = end + 1;
        }
    } else {
        if (Given(names.x11)) {
            entries.push_back("xcb");
        }
        if (Given(names.wayland)) {
            entries.push_back("wayland");
        }
    }
    bool wantX11 = false;
    bool wantWayland = false;
    for (const std::string& entry : entries) {
        wantX11 = wantX11 || KindOf(entry) == Kind::X11;
        wantWayland = wantWayland || KindOf(entry) == Kind::Wayland;
    }
    std::vector<Probe> probes;
    if (wantX11) {
        probes.push_back(X11Probe(names.x11, deadline));
    }
    if (wantWayland) {
        // The client library's own default when the platform is asked for by name alone.
        probes.push_back(
            WaylandProbe(Given(names.wayland) ? names.wayland : "wayland-0", names.runtimeDir));
    }
    Run(probes, deadline);
    const bool x11 = wantX11 && probes.front().answered;
    const bool wayland = wantWayland && probes.back().answered;
    std::string list;
    for (const std::string& entry : entries) {
        const Kind kind = KindOf(entry);
        if (kind == Kind::Other || (kind == Kind::X11 && x11) ||
            (kind == Kind::Wayland && wayland)) {
            list += (list.empty() ? "" : ";") + entry;
        }
    }
    return list;
}

bool X11DisplayAnswers(const char* display, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::vector<Probe> probes = {X11Probe(display, deadline)};
    Run(probes, deadline);
    return probes.front().answered;
}

bool WaylandDisplayAnswers(const char* name, const char* runtimeDir,
                           std::chrono::milliseconds limit) {
    std::vector<Probe> probes = {WaylandProbe(name, runtimeDir)};
    Run(probes, Clock::now() + limit);
    return probes.front().answered;
}

const std::string& DisplayPlatforms() {
    static const std::string platforms =
        ChooseDisplayPlatforms({EnvironmentLookup("QT_QPA_PLATFORM"), EnvironmentLookup("DISPLAY"),
                                EnvironmentLookup("WAYLAND_DISPLAY"),
                                EnvironmentLookup("XDG_RUNTIME_DIR")},
                               kDisplayProbeLimit);
    return platforms;
}
