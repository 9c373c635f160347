// The process's Qt application: made on the platforms that answered, kept until the end.
#include "session.h"

#include "../environment.h"
#include "../guibackend.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QWindow>
#include <QtGlobal>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

// The platform Qt falls back to when none of the wanted ones comes up: it needs no display
// and is never one a box can be seen on.
constexpr char kFallbackPlatform[] = "minimal";

// The application this module made (null while none, or while a host's own is used).
QApplication* made = nullptr;

// QApplication keeps the argument vector for its whole life.
int argCount = 0;
char* argVector[4] = {};
std::string argStorage[3];

// The platforms the loader found answering, once it handed them over; empty until then.
std::string handed;

// Called once, when the first window of the process is on the screen; null after that, or
// when the loader gave none.
GuiShownHook shownHook = nullptr;

// Watches the application's events for the first window exposed on the screen, tells the
// loader, and then leaves.
class FirstExposure : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && shownHook != nullptr) {
            if (auto* window = qobject_cast<QWindow*>(watched);
                window != nullptr && window->isExposed()) {
                const GuiShownHook hook = shownHook;
                shownHook = nullptr;
                hook();
                deleteLater();
            }
        }
        return false;
    }
};

bool Named(const char* variable) {
    const char* value = EnvironmentLookup(variable);
    return value != nullptr && *value != '\0';
}

// The platforms to try, in order, ending with the fallback, so that an unreachable display
// gives the fallback instead of Qt's fatal "no platform plugin could be initialized". The
// user's QT_QPA_PLATFORM comes first when given; else X11 before Wayland, because the
// owner ids the programs are handed are X11 window ids. The loader's list, when it gave
// one, holds only the displays that answered it, so that Qt never waits on a silent one.
std::string PlatformList() {
    if (!handed.empty()) {
        return handed + ";" + kFallbackPlatform;
    }
    if (Named("QT_QPA_PLATFORM")) {
        return std::string(EnvironmentLookup("QT_QPA_PLATFORM")) + ";" + kFallbackPlatform;
    }
    std::string list;
    if (Named("DISPLAY")) {
        list += "xcb;";
    }
    if (Named("WAYLAND_DISPLAY")) {
        list += "wayland;";
    }
    return list + kFallbackPlatform;
}

// Toolkit messages (warnings, and the text of a fatal error) are dropped: the programs
// write nothing to stdout or stderr.
void Swallow(QtMsgType, const QMessageLogContext&, const QString&) {}

void MakeApplication() {
    qInstallMessageHandler(Swallow);
    argStorage[0] = program_invocation_short_name;
    argStorage[1] = "-platform";
    argStorage[2] = PlatformList();
    for (int i = 0; i < 3; ++i) {
        argVector[i] = argStorage[i].data();
    }
    argVector[3] = nullptr;
    argCount = 3;
    // Qt sets the C library's locale from the environment; the programs compare and
    // convert bytes under the locale they started with, so theirs is put back.
    std::string locale = std::setlocale(LC_ALL, nullptr);
    made = new QApplication(argCount, argVector);
    std::setlocale(LC_ALL, locale.c_str());
    if (shownHook != nullptr) {
        made->installEventFilter(new FirstExposure(made));
    }
}

} // namespace

void QtSetPlatforms(const char* platforms) {
    handed = platforms != nullptr ? platforms : "";
}

void QtSetShownHook(GuiShownHook shown) {
    shownHook = shown;
}

bool SessionOpen() {
    if (QCoreApplication::instance() == nullptr) {
        MakeApplication();
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
           QGuiApplication::platformName() != QLatin1String(kFallbackPlatform);
}

bool SessionOnX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void SessionEnd() {
    // On Wayland the toolkit's teardown can wait forever for its own event thread (it stops
    // that thread while a read it began itself is still pending); the application is kept
    // instead, and goes with the process. A later box uses it again.
    if (made != nullptr && QGuiApplication::platformName() == QLatin1String("wayland")) {
        return;
    }
    delete made;
    made = nullptr;
}

QuietStderr::QuietStderr() {
    saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) {
        return;
    }
    // With stderr closed before, /dev/null takes its place and so keeps later opens (the
    // display socket, say) from landing on descriptor 2.
    moved_ = dup2(null, 2) == 2;
    close(null);
}

QuietStderr::~QuietStderr() {
    if (!moved_) {
        if (saved_ >= 0) {
            close(saved_);
        }
        return;
    }
    if (saved_ >= 0) {
        dup2(saved_, 2);
        close(saved_);
    } else {
        close(2);
    }
}
