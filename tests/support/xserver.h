// Test support: a child process bounded to a scope, and a private X server (Xvfb).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// A child process, killed (SIGKILL) and reaped at the end of the scope unless it was reaped
// before; `pid` is -1 when there is none.
class ScopedChild {
  public:
    using Clock = std::chrono::steady_clock;

    ScopedChild() = default;
    ~ScopedChild();
    ScopedChild(const ScopedChild&) = delete;
    ScopedChild& operator=(const ScopedChild&) = delete;

    // Kills and reaps the child now, if there is one.
    void Kill();

    // The wait status once the child has ended, waiting at most until `deadline`; nothing
    // when it still runs then, or when there is no child.
    std::optional<int> WaitUntil(Clock::time_point deadline);

    pid_t pid = -1;
};

// A private X server (Xvfb) for the scope, on a display number it picks itself, started with
// `extraArgs` after the usual ones (e.g. {"-auth", file}). It never resets when its last
// client leaves (-noreset), so that the clients of a test come and go without a reset
// between them. `display` (":N") stays empty when
// none came up within 20 seconds. The server is ended with SIGTERM, so that it removes its
// socket and lock file, and killed only when it does not end in time.
class XServer {
  public:
    explicit XServer(const std::vector<std::string>& extraArgs = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Stops the server (SIGSTOP) so that it accepts connections but answers nothing, as a
    // hung server does; Thaw lets it go on. A frozen server is thawed before it is ended.
    void Freeze();
    void Thaw();

    // The server's process id; -1 when it did not start.
    pid_t Pid() const { return server_.pid; }

    std::string display;

  private:
    ScopedChild server_;
};
