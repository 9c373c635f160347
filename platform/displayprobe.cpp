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
#include <climits>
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

// While a host name is being looked up, the probes look at the lookup this often.
constexpr std::chrono::milliseconds kLookupPoll{10};

// One address to try.
struct Endpoint {
    sockaddr_storage address{};
    socklen_t size = 0;
};

// What a reply read so far tells: more bytes are due (how many in all in *want), it is a
// whole answer of the protocol, or it is not one.
enum class Verdict { More, Answered, Refused };
using Judge = Verdict (*)(const std::vector<unsigned char>& reply, bool borrowed,
                          std::size_t* want);

// A host name's lookup running in the background (getaddrinfo_a). Kept whole while the
// lookup may still write into it: one that outlives the probes and cannot be called off
// keeps it for the rest of the process.
struct Lookup {
    std::string name;
    std::uint16_t port = 0;
    addrinfo hints{};
    gaicb request{};
};

// One display's question: the addresses it may be reached at, tried in order until one
// answers (or a socket handed over by the parent, used as it is), the request sent once
// connected, and the judge of the reply.
struct Probe {
    std::vector<Endpoint> endpoints;
    Lookup* lookup = nullptr; // the endpoints still to come from a name lookup
    const unsigned char* request = nullptr;
    std::size_t requestSize = 0;
    Judge judge = nullptr;
    // A socket the toolkit will use after the probe (WAYLAND_SOCKET): never connected, closed
    // or read past the reply, so the toolkit finds it as the parent left it.
    bool borrowed = false;

    // Progress on the current endpoint (fd -1: none left, or answered).
    std::size_t next = 0;
    int fd = -1;
    bool connecting = false;
    std::size_t sent = 0;
    std::vector<unsigned char> reply;
    std::size_t want = 0;
    bool answered = false;
};

void Close(Probe& probe) {
    if (probe.fd >= 0 && !probe.borrowed) {
        close(probe.fd);
    }
    probe.fd = -1;
}

// Opens a connection to the next endpoint that accepts one (or begins to); fd stays -1
// when none is left. Never blocks.
void ConnectNext(Probe& probe) {
    Close(probe);
    probe.connecting = false;
    probe.sent = 0;
    probe.reply.clear();
    probe.want = 0;
    if (probe.borrowed) {
        return; // the handed socket is the only one: once it failed, nothing is left
    }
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
// for its socket (0 before the first poll). Reads no byte past the reply the judge expects.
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
        if (probe.want == 0) {
            probe.judge(probe.reply, probe.borrowed, &probe.want);
        }
        const std::size_t got = probe.reply.size();
        probe.reply.resize(probe.want);
        const ssize_t n = recv(probe.fd, probe.reply.data() + got, probe.want - got, MSG_DONTWAIT);
        probe.reply.resize(got + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n > 0) {
            if (probe.reply.size() < probe.want) {
                continue;
            }
            const Verdict verdict = probe.judge(probe.reply, probe.borrowed, &probe.want);
            if (verdict == Verdict::More) {
                continue;
            }
            if (verdict == Verdict::Answered) {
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
        ConnectNext(probe); // closed without a whole reply, or failed
        revents = 0;
    }
}

void AddResults(std::vector<Endpoint>& endpoints, const addrinfo* results, std::uint16_t port);

// Once the probe's name lookup has ended, its addresses join the endpoints and the probe
// starts on them; true while the lookup still runs.
bool LookupPending(Probe& probe) {
    Lookup* lookup = probe.lookup;
    if (lookup == nullptr) {
        return false;
    }
    const int state = gai_error(&lookup->request);
    if (state == EAI_INPROGRESS) {
        return true;
    }
    if (state == 0) {
        AddResults(probe.endpoints, lookup->request.ar_result, lookup->port);
        freeaddrinfo(lookup->request.ar_result);
    }
    delete lookup;
    probe.lookup = nullptr;
    if (probe.fd < 0) {
        ConnectNext(probe);
        Advance(probe, 0);
    }
    return false;
}

// Calls off a lookup still running at the deadline; one that cannot be called off keeps
// its record (it still writes into it).
void AbandonLookup(Probe& probe) {
    Lookup* lookup = probe.lookup;
    if (lookup == nullptr) {
        return;
    }
    probe.lookup = nullptr;
    if (gai_error(&lookup->request) == EAI_INPROGRESS &&
        gai_cancel(&lookup->request) == EAI_NOTCANCELED) {
        return;
    }
    if (gai_error(&lookup->request) == 0) {
        freeaddrinfo(lookup->request.ar_result);
    }
    delete lookup;
}

// Runs the probes side by side, name lookups included, until each has answered or run out
// of endpoints, or the deadline passes; a probe still waiting then has not answered. Every
// socket of the probes' own is closed.
void Run(std::vector<Probe>& probes, Clock::time_point deadline) {
    for (Probe& probe : probes) {
        if (!probe.borrowed) {
            ConnectNext(probe);
        }
        Advance(probe, 0);
    }
    for (;;) {
        bool looking = false;
        for (Probe& probe : probes) {
            looking = LookupPending(probe) || looking;
        }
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
        if ((waits.empty() && !looking) || left <= Clock::duration::zero()) {
            break;
        }
        // Rounded up, so that the last poll does not spin on a remaining fraction; a lookup
        // in progress is looked at again soon.
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(left);
        if (looking && ms > kLookupPoll) {
            ms = kLookupPoll;
        }
        const int ready = poll(waits.data(), waits.size(), static_cast<int>(ms.count()));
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
        AbandonLookup(probe);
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

// Starts looking up `host` in the background; its addresses join the probe's endpoints
// when it ends (LookupPending), side by side with the other probes and under their
// deadline, since the resolver's own timeouts can add up to much longer.
void StartLookup(Probe& probe, const std::string& host, std::uint16_t port) {
    auto* lookup = new Lookup;
    lookup->name = host;
    lookup->port = port;
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->request.ar_name = lookup->name.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* list[1] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        delete lookup;
        return;
    }
    probe.lookup = lookup;
}

// The addresses of a TCP display on `host`: an address given as digits directly,
// "localhost" as the loopback addresses, any other name through a lookup of its own.
void AddTcp(Probe& probe, std::string host, std::uint16_t port) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host.empty() || host == "localhost") {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        AddAddress(probe.endpoints, reinterpret_cast<const sockaddr*>(&v4), sizeof v4, port);
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        AddAddress(probe.endpoints, reinterpret_cast<const sockaddr*>(&v6), sizeof v6, port);
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* results = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &results) == 0) {
        AddResults(probe.endpoints, results, port);
        freeaddrinfo(results);
        return;
    }
    StartLookup(probe, host, port);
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

bool Given(const char* value) {
    return value != nullptr && *value != '\0';
}

// Reads the 16- and 32-bit numbers of a reply in this machine's byte order, the one the
// request asked the server for.
std::uint16_t Card16(const std::vector<unsigned char>& bytes, std::size_t at) {
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}
std::uint32_t Card32(const std::vector<unsigned char>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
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

// The compositor's answer to the sync, read message by message (each an 8-byte header
// giving the object, and the size and opcode): the callback's "done" (object 2, opcode 0,
// 12 bytes) or an error from the display (object 1, opcode 0). On a socket the toolkit goes
// on to use, the display's "delete_id" of the callback (object 1, opcode 1, 12 bytes) must
// follow the "done" as well, so that the toolkit meets a connection with no object in use
// and nothing left unread.
Verdict WaylandJudge(const std::vector<unsigned char>& reply, bool borrowed, std::size_t* want) {
    constexpr std::size_t kHeader = 8;
    constexpr std::size_t kMaxMessage = 4096; // the protocol's own limit on a message
    std::size_t at = 0;
    bool done = false;
    for (;;) {
        if (reply.size() < at + kHeader) {
            *want = at + kHeader;
            return Verdict::More;
        }
        const std::uint32_t object = Card32(reply, at);
        const std::uint32_t word = Card32(reply, at + 4);
        const std::size_t size = word >> 16;
        const std::uint32_t opcode = word & 0xFFFF;
        if (size < kHeader || size % 4 != 0 || size > kMaxMessage) {
            return Verdict::Refused;
        }
        if (reply.size() < at + size) {
            *want = at + size;
            return Verdict::More;
        }
        if (object == 1 && opcode == 0 && size >= 16) {
            return Verdict::Answered; // an error: the compositor serves, and refuses
        }
        if (object == 2 && opcode == 0 && size == 12 && !done) {
            done = true;
        } else if (!(borrowed && done && object == 1 && opcode == 1 && size == 12 &&
                     Card32(reply, at + 8) == 2)) {
            return Verdict::Refused;
        }
        at += size;
        if (done && (!borrowed || at > 12)) {
            return Verdict::Answered;
        }
    }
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

Probe X11Probe(const char* display) {
    Probe probe;
    AddX11Endpoints(probe, display);
    probe.request = X11Request();
    probe.requestSize = 12;
    probe.judge = X11Judge;
    return probe;
}

Probe WaylandProbe(const char* name, const char* runtimeDir) {
    Probe probe;
    probe.endpoints = WaylandEndpoints(name, runtimeDir);
    probe.request = WaylandRequest();
    probe.requestSize = 12;
    probe.judge = WaylandJudge;
    return probe;
}

// The compositor connection a parent handed over (WAYLAND_SOCKET: a descriptor number,
// decimal, nothing else). The client library then uses it and nothing else, so it alone is
// asked, in place: a number that is not an open stream socket has no answer.
Probe WaylandSocketProbe(const char* number) {
    Probe probe = WaylandProbe(nullptr, nullptr);
    probe.borrowed = true;
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(number, &end, 10);
    int type = 0;
    socklen_t size = sizeof type;
    if (errno == 0 && end != number && *end == '\0' && fd >= 0 && fd <= INT_MAX &&
        getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
        type == SOCK_STREAM) {
        probe.fd = static_cast<int>(fd);
    }
    return probe;
}

// Whether the X authority file the client library would read (`xauthority`, else
// ~/.Xauthority) may be read by it without waiting: absent, or a regular file of a size an
// authority file can have. A FIFO would block its open, a device such as /dev/zero would
// feed its reader for ever.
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

enum class Kind { Other, X11, Wayland };

// The display a toolkit platform entry ("name" or "name:options") needs.
Kind KindOf(const std::string& entry) {
    const std::string name = entry.substr(0, entry.find(':'));
    if (name == "xcb") {
        return Kind::X11;
    }
    return name.rfind("wayland", 0) == 0 ? Kind::Wayland : Kind::Other;
}

// The non-empty entries of a ";"-separated platform list.
std::vector<std::string> Entries(const std::string& all) {
    std::vector<std::string> entries;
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
    return entries;
}

} // namespace

std::string ChooseDisplayPlatforms(const DisplayNames& names, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::vector<std::string> entries;
    if (Given(names.qtPlatform)) {
        entries = Entries(names.qtPlatform);
    } else {
        if (Given(names.x11)) {
            entries.push_back("xcb");
        }
        if (Given(names.wayland) || Given(names.waylandSocket)) {
            entries.push_back("wayland");
        }
    }
    bool wantX11 = false;
    bool wantWayland = false;
    for (const std::string& entry : entries) {
        wantX11 = wantX11 || KindOf(entry) == Kind::X11;
        wantWayland = wantWayland || KindOf(entry) == Kind::Wayland;
    }
    // An authority file the client library would hang on reading rules X11 out unasked.
    wantX11 = wantX11 && AuthorityFileSafe(names.xauthority, names.home);
    std::vector<Probe> probes;
    if (wantX11) {
        probes.push_back(X11Probe(names.x11));
    }
    if (wantWayland) {
        // A handed-over connection is the one the client library uses; else the named socket,
        // by default the library's own default name.
        probes.push_back(Given(names.waylandSocket)
                             ? WaylandSocketProbe(names.waylandSocket)
                             : WaylandProbe(Given(names.wayland) ? names.wayland : "wayland-0",
                                            names.runtimeDir));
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
    std::vector<Probe> probes = {X11Probe(display)};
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
    static const std::string platforms = ChooseDisplayPlatforms(
        {EnvironmentLookup("QT_QPA_PLATFORM"), EnvironmentLookup("DISPLAY"),
         EnvironmentLookup("WAYLAND_DISPLAY"), EnvironmentLookup("XDG_RUNTIME_DIR"),
         EnvironmentLookup("WAYLAND_SOCKET"), EnvironmentLookup("XAUTHORITY"),
         EnvironmentLookup("HOME")},
        kDisplayProbeLimit);
    return platforms;
}

bool ScreenDisplayAnswers() {
    for (const std::string& entry : Entries(DisplayPlatforms())) {
        if (KindOf(entry) != Kind::Other) {
            return true;
        }
    }
    return false;
}
