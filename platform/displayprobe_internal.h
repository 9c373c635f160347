// Internal to the display probes (the displayprobe*.cpp units), not for use elsewhere: the
// record of one display's question, the engine that runs such questions side by side under
// one deadline, the endpoint helpers, and the probes each protocol's unit builds. The public
// header is displayprobe.h.
#pragma once

#include "displayprobe.h"

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace displayprobe {

using Clock = std::chrono::steady_clock;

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

// A host name's lookup running in the background; kept by the engine.
struct Lookup;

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

// ---- The engine and the endpoints (displayprobe.cpp) ----------------------------------

// Runs the probes side by side, name lookups included, until each has answered or run out
// of endpoints, or the deadline passes; a probe still waiting then has not answered. Every
// socket of the probes' own is closed.
void Run(std::vector<Probe>& probes, Clock::time_point deadline);

// A Unix socket at `path`, or in the abstract namespace under that name; false when the
// name does not fit the address.
bool AddUnix(std::vector<Endpoint>& endpoints, const std::string& path, bool abstract);

// The addresses of a TCP display on `host`: an address given as digits directly,
// "localhost" as the loopback addresses, any other name through a lookup of its own.
void AddTcp(Probe& probe, std::string host, std::uint16_t port);

// ---- Shared by the protocols and the choice --------------------------------------------

// True when `value` names something: neither null nor empty.
inline bool Given(const char* value) {
    return value != nullptr && *value != '\0';
}

// Reads the 16- and 32-bit numbers of a reply in this machine's byte order, the one the
// request asked the server for.
inline std::uint16_t Card16(const std::vector<unsigned char>& bytes, std::size_t at) {
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}
inline std::uint32_t Card32(const std::vector<unsigned char>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// ---- The protocols' probes (displayprobe_x11.cpp, displayprobe_wayland.cpp) -------------

// The question for the X11 display `display` (a $DISPLAY value): its endpoints, or its
// name lookup, and the connection setup request.
Probe X11Probe(const char* display);

// Whether the X authority file the client library would read (`xauthority`, else
// ~/.Xauthority) may be read by it without waiting: absent, or a regular file of a size an
// authority file can have. A FIFO would block its open, a device such as /dev/zero would
// feed its reader for ever.
bool AuthorityFileSafe(const char* xauthority, const char* home);

// The question for the Wayland compositor at `name` (an absolute socket path, or a name in
// `runtimeDir`): a display sync.
Probe WaylandProbe(const char* name, const char* runtimeDir);

// The compositor connection a parent handed over (WAYLAND_SOCKET: a descriptor number,
// decimal, nothing else). The client library then uses it and nothing else, so it alone is
// asked, in place: a number that is not an open stream socket has no answer.
Probe WaylandSocketProbe(const char* number);

} // namespace displayprobe
