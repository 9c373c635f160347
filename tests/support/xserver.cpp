#include "xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

constexpr auto kPatience = std::chrono::seconds(20);
constexpr auto kPollStep = std::chrono::milliseconds(20);

} // namespace

ScopedChild::~ScopedChild() {
    Kill();
}

void ScopedChild::Kill() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

std::optional<int> ScopedChild::WaitUntil(Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return status;
        }
        if (pid <= 0 || Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

XServer::XServer(const std::vector<std::string>& extraArgs) {
    // Made before the fork: the child only execs.
    // -noreset: the server stays as it is when its last client leaves, as a desktop's does
    // (whose session keeps clients connected). A bare server would reset instead, and drop a
    // client that comes in meanwhile: a test's helper (xdotool, the accessibility bus) that
    // leaves just before the program connects would make the program see no display.
    std::vector<const char*> args = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"};
    for (const std::string& arg : extraArgs) {
        args.push_back(arg.c_str());
    }
    args.push_back(nullptr);
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        return;
    }
    server_.pid = fork();
    if (server_.pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        dup2(ready[1], 3); // a plain copy: survives the exec
        execvp(args[0], const_cast<char* const*>(args.data()));
        _exit(127);
    }
    close(ready[1]);
    std::string number;
    const auto deadline = ScopedChild::Clock::now() + kPatience;
    while (server_.pid > 0 && ScopedChild::Clock::now() < deadline) {
        pollfd wait = {ready[0], POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(kPollStep.count())) <= 0) {
            continue;
        }
        char c;
        if (read(ready[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(ready[0]);
    if (!number.empty()) {
        display = ":" + number;
    }
}

void XServer::Freeze() {
    if (server_.pid > 0) {
        kill(server_.pid, SIGSTOP);
    }
}

void XServer::Thaw() {
    if (server_.pid > 0) {
        kill(server_.pid, SIGCONT);
    }
}

XServer::~XServer() {
    if (server_.pid > 0) {
        Thaw(); // a stopped server would not see the SIGTERM
        kill(server_.pid, SIGTERM);
        server_.WaitUntil(ScopedChild::Clock::now() + kPatience);
    }
}
