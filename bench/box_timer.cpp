// Times how long a program takes from its start until its box is mapped, on the X server
// that DISPLAY names, beside a second program: runs A and B alternately (A B, then B A),
// each with the inherited environment and its output sent to /dev/null. A run ends when a
// top-level window titled CAPTION is mapped; the box is then closed as a window manager
// would close it (WM_DELETE_WINDOW) and the program is waited for. The peak resident memory
// of each run (the kernel's maximum resident set size) is gathered with it.
//
//   bench_box RUNS WARMUP CAPTION PROGRAM_A [ARG...] -- PROGRAM_B [ARG...]
//
// Prints "A median_us mean_us min_us p90_us", the same for B, "ratio median_ratio
// mean_ratio" (A over B); the same for the peak memory in KiB, each key with "rss" before
// it; then "exit CODE_A CODE_B" (the exit codes of the last runs).
// Exits 1 when a program ends before its box is mapped, ends by a signal, or when a box or
// an exit takes longer than 20 s (the program is then killed).
#include "timer.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kPatienceUs = 20e6;

class Server {
  public:
    bool Connect() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            return false;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // Every window mapped on the root is reported to us.
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        name_ = Atom("_NET_WM_NAME");
        utf8_ = Atom("UTF8_STRING");
        protocols_ = Atom("WM_PROTOCOLS");
        delete_ = Atom("WM_DELETE_WINDOW");
        xcb_flush(connection_);
        return delete_ != 0;
    }
    ~Server() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
    }

    // Drops the events of earlier runs.
    void Drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            std::free(event);
        }
    }

    // The next top-level window mapped, or 0 when none is within `timeoutMs`.
    xcb_window_t NextMapped(int timeoutMs) {
        for (;;) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection_);
            if (event == nullptr) {
                if (xcb_connection_has_error(connection_) != 0) {
                    return 0;
                }
                pollfd wait = {xcb_get_file_descriptor(connection_), POLLIN, 0};
                if (poll(&wait, 1, timeoutMs) <= 0) {
                    return 0;
                }
                continue;
            }
            xcb_window_t window = 0;
            if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
                if (map->event == root_ && !map->override_redirect) {
                    window = map->window;
                }
            }
            std::free(event);
            if (window != 0) {
                return window;
            }
        }
    }

    std::string Title(xcb_window_t window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, name_, utf8_, 0, 1024), nullptr);
        std::string title;
        if (reply != nullptr && reply->type == utf8_) {
            title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        }
        std::free(reply);
        return title;
    }

    void RequestClose(xcb_window_t window) {
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols_;
        message.data.data32[0] = delete_;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

  private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : 0;
        std::free(reply);
        return atom;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t name_ = 0, utf8_ = 0, protocols_ = 0, delete_ = 0;
};

// Waits for `pid` until `deadline`; kills it when it is not done by then. True when it
// ended by exiting, with its code in *code and its peak resident memory in KiB in *peakKiB.
bool Reap(pid_t pid, double deadline, int* code, long* peakKiB) {
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (NowMicroseconds() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        usleep(1000);
    }
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    *peakKiB = usage.ru_maxrss;
    return WIFEXITED(status);
}

// One run: the time from spawn until the box is mapped in microseconds, or a negative value
// on failure (reported on stderr).
double TimeBox(Server& server, char* const* argv, const posix_spawn_file_actions_t* actions,
               const std::string& caption, int* code, long* peakKiB) {
    server.Drain();
    const double start = NowMicroseconds();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "bench_box: %s cannot be started\n", argv[0]);
        return -1;
    }
    double mapped = -1;
    xcb_window_t box = 0;
    while (box == 0) {
        const double left = start + kPatienceUs - NowMicroseconds();
        int status = 0;
        if (left <= 0 || waitpid(pid, &status, WNOHANG) != 0) {
            break;
        }
        const xcb_window_t window =
            server.NextMapped(left < 50e3 ? static_cast<int>(left / 1e3) : 50);
        if (window != 0) {
            mapped = NowMicroseconds();
            if (server.Title(window) == caption) {
                box = window;
            }
        }
    }
    if (box == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::fprintf(stderr, "bench_box: %s showed no box titled \"%s\"\n", argv[0],
                     caption.c_str());
        return -1;
    }
    server.RequestClose(box);
    if (!Reap(pid, NowMicroseconds() + kPatienceUs, code, peakKiB)) {
        std::fprintf(stderr, "bench_box: %s did not exit after its box was closed\n", argv[0]);
        return -1;
    }
    return mapped - start;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> commands[2];
    SplitCommands(argc, argv, 4, 4, commands);
    int runs = 0;
    int warmup = 0;
    if (!ReadyToRun(argv, commands, &runs, &warmup)) {
        std::fprintf(stderr, "usage: bench_box RUNS WARMUP CAPTION PROGRAM_A [ARG...] -- PROGRAM_B "
                             "[ARG...]\n");
        return 2;
    }
    const std::string caption = argv[3];

    Server server;
    if (!server.Connect()) {
        std::fprintf(stderr, "bench_box: no X server (DISPLAY)\n");
        return 1;
    }
    const QuietOutput quiet;
    std::vector<double> times[2], peaks[2];
    int codes[2] = {-1, -1};
    const bool ran = TakeTurns(runs, warmup, [&](int which, bool counts) {
        long peak = 0;
        const double t =
            TimeBox(server, commands[which].data(), quiet.Actions(), caption, &codes[which], &peak);
        if (t < 0) {
            return false;
        }
        if (counts) {
            times[which].push_back(t);
            peaks[which].push_back(static_cast<double>(peak));
        }
        return true;
    });
    if (!ran) {
        return 1;
    }

    PrintSummaries(times[0], times[1]);
    WarnOfTimersPeaks("bench_box", peaks);
    PrintSummaries(peaks[0], peaks[1], "rss");
    std::printf("exit %d %d\n", codes[0], codes[1]);
    return 0;
}
