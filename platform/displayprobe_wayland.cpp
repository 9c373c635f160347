// The Wayland probe: a display sync sent to the compositor's socket (or to a connection a
// parent handed over), and the judge of the events that come back.
#include "displayprobe_internal.h"

#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace displayprobe {

namespace {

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

} // namespace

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

} // namespace displayprobe

bool WaylandDisplayAnswers(const char* name, const char* runtimeDir,
                           std::chrono::milliseconds limit) {
    using namespace displayprobe;
    std::vector<Probe> probes = {WaylandProbe(name, runtimeDir)};
    Run(probes, Clock::now() + limit);
    return probes.front().answered;
}
