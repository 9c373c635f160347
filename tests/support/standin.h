// Test support: stand-in display servers. A listening socket (a Unix socket on a path or in
// the abstract namespace, or loopback TCP) served on a thread of its own, which accepts
// connections and then replies, keeps quiet, hangs up, or replies to the first connection
// only; and the replies an X server and a Wayland compositor give.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class Serve {
    Reply,      // reads the 12-byte request, then sends the reply
    ReplySplit, // the same, the reply in two writes with a pause between
    Silent,     // accepts and never replies
    HangUp,     // accepts and closes at once
    FirstOnly,  // replies to the first connection only, keeps quiet on every later one
};

// A listening socket served until the end of the scope; keeps what the first connection
// sent, and counts the connections.
class StandIn {
  public:
    StandIn(int listener, Serve serve, std::string reply = {});
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    bool Listening() const { return listener_ >= 0; }
    std::string Received();
    int Connections() const { return connections_; }

  private:
    void Loop();

    int listener_;
    Serve serve_;
    std::string reply_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
    std::vector<int> clients_;
    std::mutex mutex_;
    std::string received_;
};

// A listening Unix socket at `path`, or under that name in the abstract namespace; -1 when
// the name is taken.
int ListenUnix(const std::string& path, bool abstract);

// A listening socket on a free loopback TCP port above 6000, and the X11 display number
// that port stands for.
int ListenTcp(unsigned* displayNumber);

// An X11 display number whose abstract socket the caller then holds (listening on it).
int ListenAbstractX11(unsigned* displayNumber);

// 32-bit words in this machine's byte order, as both protocols lay them out for a client
// that speaks it.
std::string Words(std::initializer_list<std::uint32_t> words);

// A whole successful X11 connection setup reply in this machine's byte order: a vendor
// name, one pixmap format and one screen with one depth of one visual.
std::string X11SuccessReply();

// `reply` with every 16-bit field of its 8-byte header in the other byte order.
std::string OtherByteOrder(std::string reply);
