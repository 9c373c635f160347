// A preload for bench_mapped: notes when a Qt program's window is first on the screen, then
// closes that window as a user would, so the program ends its own way.
//
// "On the screen" is the first expose of a top-level window that Qt reports as exposed,
// once that expose has been handled: Qt Widgets paint the window and hand the frame to the
// window system while they handle it (on Wayland that hand-over, a buffer attached and
// committed after the compositor configured the surface, is what maps the window; on X11 it
// follows the map). The same test holds on every Qt platform, so a program and its
// yardstick are timed alike wherever they run. It is taken from inside the process because
// a Wayland client cannot see another client's windows.
//
// Installed from a Qt start-up function, which Qt calls as each application object is made:
// for a program that loads Qt only later (through dlopen), Qt comes with the preload at
// start instead, the same libraries loaded within the same timed span.
//
// Settings from the environment (read as an application is made):
//   BENCH_MAPPED_FILE   the file that gets the time, CLOCK_MONOTONIC microseconds and a
//                       line end; nothing is timed without it
//   BENCH_MAPPED_TITLE  the title of the window to wait for; any top-level window without it
//   BENCH_MAPPED_SMAPS  a file that gets a copy of /proc/self/smaps at that moment, to see
//                       what the process maps and holds resident with its window up
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// Set once the window was seen: later applications of the process are not watched.
bool seen = false;

class FirstShown : public QObject {
  public:
    FirstShown(QByteArray file, QString title, QObject* parent)
        : QObject(parent), file_(std::move(file)), title_(std::move(title)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (seen || event->type() != QEvent::Expose) {
            return false;
        }
        auto* window = qobject_cast<QWindow*>(watched);
        if (window == nullptr || !window->isTopLevel() || !window->isExposed() ||
            (!title_.isEmpty() && window->title() != title_)) {
            return false;
        }
        seen = true;
        // Runs once the expose has been handled (the first frame painted and handed over).
        QPointer<QWindow> shown(window);
        QMetaObject::invokeMethod(
            this,
            [this, shown] {
                Note();
                CopySmaps();
                if (shown != nullptr) {
                    shown->close(); // as the window system's close request would
                }
            },
            Qt::QueuedConnection);
        return false;
    }

  private:
    void Note() const {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        char line[64];
        const int length = std::snprintf(
            line, sizeof line, "%lld.%03ld\n",
            static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000, now.tv_nsec % 1000);
        const int fd = open(file_.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const bool whole = write(fd, line, static_cast<size_t>(length)) == length;
            close(fd);
            if (!whole) {
                unlink(file_.constData());
            }
        }
    }

    static void CopySmaps() {
        const char* target = std::getenv("BENCH_MAPPED_SMAPS");
        if (target == nullptr || *target == '\0') {
            return;
        }
        const int in = open("/proc/self/smaps", O_RDONLY | O_CLOEXEC);
        const int out = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        char buffer[65536];
        ssize_t got = 0;
        while (in >= 0 && out >= 0 && (got = read(in, buffer, sizeof buffer)) > 0 &&
               write(out, buffer, static_cast<size_t>(got)) == got) {
        }
        if (in >= 0) {
            close(in);
        }
        if (out >= 0) {
            close(out);
        }
    }

    QByteArray file_;
    QString title_;
};

// Called as each application object is made (a program may make one per window): watches
// it until the window was seen.
void Install() {
    const char* file = std::getenv("BENCH_MAPPED_FILE");
    if (seen || file == nullptr || *file == '\0') {
        return;
    }
    const char* title = std::getenv("BENCH_MAPPED_TITLE");
    QCoreApplication* application = QCoreApplication::instance();
    application->installEventFilter(new FirstShown(
        QByteArray(file), title != nullptr ? QString::fromUtf8(title) : QString(), application));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
