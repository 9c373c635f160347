// Waiting for a child process inside the toolkit's event loop.
//
// A program that keeps its display connection (and with it its place on the accessibility
// bus) while it waits for a child must go on answering there: a screen reader asks every
// application on the bus, and one that never answers costs it a time-out per question. The
// child is watched through a process descriptor, which becomes readable when the child has
// ended; the event loop serves the display and the bus until then. The child is not
// collected here, so the caller's own wait still gives its ending.
#include "childwait.h"
#include "session.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>

int QtWaitForChild(std::uint32_t pid) {
    // Only a connection that is open is served; none is made for a wait.
    if (QCoreApplication::instance() == nullptr || pid == 0 ||
        pid > static_cast<std::uint32_t>(INT32_MAX)) {
        return 0;
    }
    // No descriptor (no such process, a kernel before 5.3, no descriptors left): the caller's
    // plain wait says what there is to say.
    const long opened = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u);
    if (opened < 0) {
        return 0;
    }
    const int descriptor = static_cast<int>(opened);
    {
        QuietStderr quiet;
        QEventLoop loop;
        QSocketNotifier ended(static_cast<qintptr>(descriptor), QSocketNotifier::Read);
        QObject::connect(&ended, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        // The notifier is level-triggered: a child that ended already ends the loop at once.
        loop.exec();
    }
    close(descriptor);
    return 1;
}
