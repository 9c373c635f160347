// The display probe engine: each display's question asked over a non-blocking socket (connect,
// send the request, read the reply as far as its judge wants), all questions side by side
// under one deadline; and the endpoints a display may be reached at (Unix sockets, TCP
// addresses, host names looked up in the background).
//
// Written here rather than taken from libxcb or libwayland-client: neither offers a time
// limit on connecting (both block until the server replies), and the programs that may
// show a box must not link either. The probe needs only the first message each protocol
// defines and the fixed header of its reply, so a plain socket does.
#include "displayprobe_internal.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace displayprobe {

// A host name's lookup running in the background (getaddrinfo_a). Kept whole while the
// lookup may still write into it: one that outlives the probes and cannot be called off
// keeps it for the rest of the process.
struct Lookup {
    std::string name;
    std::uint16_t port = 0;
    addrinfo hints{};
    gaicb request{};
};

namespace {

// While a host name is being looked up, the probes look at the lookup this often.
constexpr std::chrono::milliseconds kLookupPoll{10};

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

} // namespace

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

namespace {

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

} // namespace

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

} // namespace displayprobe
