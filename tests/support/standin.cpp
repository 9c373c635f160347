#include "standin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <utility>

StandIn::StandIn(int listener, Serve serve, std::string reply)
    : listener_(listener), serve_(serve), reply_(std::move(reply)) {
    if (listener_ >= 0) {
        // With a listener of -1 no thread starts, so Connections stays 0 and Received stays empty.
        thread_ = std::thread([this] { Loop(); });
    }
}

StandIn::~StandIn() {
    // Loop checks stop_ at least every 20 ms poll timeout, so join waits about that long plus any
    // send or 50 ms pause under way.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    // Only the thread touches clients_, so after join it is read without the lock.
    for (int fd : clients_) {
        close(fd);
    }
    if (listener_ >= 0) {
        close(listener_);
    }
}

std::string StandIn::Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void StandIn::Loop() {
    while (!stop_) {
        pollfd wait = {listener_, POLLIN, 0};
        // The timeout lets the loop see stop_ instead of blocking in accept.
        if (poll(&wait, 1, 20) != 1) {
            continue;
        }
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // Counted before the mode is looked at, so hung-up and silent connections count too; under
        // FirstOnly the second connection gets 2 and goes unanswered.
        const int number = ++connections_;
        if (serve_ == Serve::HangUp) {
            close(client);
            continue;
        }
        clients_.push_back(client);
        if (serve_ == Serve::Silent || (serve_ == Serve::FirstOnly && number > 1)) {
            continue;
        }
        std::string request;
        char buffer[64];
        // Stops at 12 bytes, end of file, error or stop; one read takes up to 64 bytes, so more
        // than 12 may be kept.
        while (request.size() < 12 && !stop_) {
            pollfd in = {client, POLLIN, 0};
            if (poll(&in, 1, 20) != 1) {
                continue;
            }
            const ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only the first answered connection's request is kept.
            if (received_.empty()) {
                received_ = request;
            }
        }
        // A 48-byte reply under ReplySplit goes as 24 bytes, a 50 ms pause, then the other 24.
        const std::size_t first = serve_ == Serve::ReplySplit ? reply_.size() / 2 : reply_.size();
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        if (send(client, reply_.data(), first, MSG_NOSIGNAL) < 0) {
            continue;
        }
        if (first < reply_.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            send(client, reply_.data() + first, reply_.size() - first, MSG_NOSIGNAL);
        }
    }
}

int ListenUnix(const std::string& path, bool abstract) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts after the zero byte left by the zeroing initializer and has no
    // terminator; a path counts one byte more for its terminating zero.
    const std::size_t skip = abstract ? 1 : 0;
    std::memcpy(address.sun_path + skip, path.data(), path.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + skip + path.size() +
                                             (abstract ? 0 : 1));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int ListenTcp(unsigned* displayNumber) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // Port 0 lets the kernel choose; getsockname reads the choice back, so port 6123 gives
        // display 123, and ports of 6000 or less are retried.
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(fd, 8) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
            ntohs(address.sin_port) > 6000) {
            *displayNumber = ntohs(address.sin_port) - 6000u;
            return fd;
        }
        close(fd);
    }
    return -1;
}

int ListenAbstractX11(unsigned* displayNumber) {
    // A start drawn from the pid spreads parallel test processes over different names.
    for (unsigned number = 40000 + static_cast<unsigned>(getpid()) % 10000; number < 59000;
         number += 7) {
        const int fd = ListenUnix("/tmp/.X11-unix/X" + std::to_string(number), true);
        if (fd >= 0) {
            *displayNumber = number;
            return fd;
        }
    }
    return -1;
}

std::string Words(std::initializer_list<std::uint32_t> words) {
    // Bytes go as memory holds them, so {1} gives 01 00 00 00 on a little-endian machine.
    std::string bytes(words.size() * 4, '\0');
    std::size_t at = 0;
    for (std::uint32_t word : words) {
        std::memcpy(bytes.data() + at, &word, 4);
        at += 4;
    }
    return bytes;
}

namespace {

void Put16(std::string& bytes, std::size_t at, std::uint16_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

} // namespace

std::string X11SuccessReply() {
    const std::string vendor = "Stand-in"; // 8 bytes: no padding
    std::string body(32, '\0');
    Put16(body, 16, static_cast<std::uint16_t>(vendor.size()));
    body[20] = 1; // screens
    body[21] = 1; // pixmap formats
    body += vendor;
    body += std::string(8, '\0'); // the format
    std::string screen(40, '\0');
    screen[39] = 1; // depths
    std::string depth(8, '\0');
    Put16(depth, 2, 1); // visuals
    body += screen + depth + std::string(24, '\0');
    std::string header(8, '\0');
    header[0] = 1;
    Put16(header, 2, 11);
    // The body is 32+8+8+40+8+24 = 120 bytes, written as 30 four-byte units.
    Put16(header, 6, static_cast<std::uint16_t>(body.size() / 4));
    return header + body;
}

std::string OtherByteOrder(std::string reply) {
    // Swaps the fields at offsets 2, 4 and 6, stopping early on a reply shorter than 8 bytes.
    for (std::size_t at = 2; at + 1 < 8 && at + 1 < reply.size(); at += 2) {
        std::swap(reply[at], reply[at + 1]);
    }
    return reply;
}
