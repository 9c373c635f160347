// Child processes on Linux: posix_spawn and waitpid.
//
// posix_spawn reports a failed exec as its own result (glibc starts the child with
// CLONE_VFORK and hands the exec error back), so a missing or unusable program is a failed
// start here, not a child that ends with an odd code.
#include "process.h"

#include "drives.h"

#include <cerrno>
#include <string>

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char** environ;

int ProcessStart(const char* program, ProcessResult* result) {
    if (program == nullptr || result == nullptr) {
        return EINVAL;
    }
    std::string host;
    if (const int answer = PathToHost(program, &host); answer != 0) {
        return answer;
    }
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t child = 0;
    if (const int answer = posix_spawn(&child, host.c_str(), nullptr, nullptr, argv, environ);
        answer != 0) {
        return answer;
    }
    result->pidOrEnding = static_cast<std::uint32_t>(child);
    result->codeOrSignal = 0;
    return 0;
}

int ProcessWait(std::uint32_t pid, ProcessResult* result, std::uint32_t* endedPid) {
    if (result == nullptr || endedPid == nullptr) {
        return EINVAL;
    }
    // A process id too large for pid_t names no child; it must not turn into a negative
    // id, which would wait for a process group.
    if (pid > static_cast<std::uint32_t>(INT32_MAX)) {
        return ECHILD;
    }
    const pid_t wanted = pid == 0 ? -1 : static_cast<pid_t>(pid);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(wanted, &status, 0)) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    if (WIFSIGNALED(status)) {
        result->pidOrEnding = kProcessKilled;
        result->codeOrSignal = static_cast<std::uint32_t>(WTERMSIG(status));
    } else {
        result->pidOrEnding = kProcessExited;
        result->codeOrSignal = static_cast<std::uint32_t>(WEXITSTATUS(status));
    }
    *endedPid = static_cast<std::uint32_t>(ended);
    return 0;
}
