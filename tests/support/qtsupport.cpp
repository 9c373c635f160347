/*
 * Shows one of our dialogs inside the test process through the Qt backend and lets a test act on
 * it. SetUp looks up the backend's hooks. RunDialog installs a dialog hook that, once the dialog
 * waits for the user, runs the test's act from the event loop and then ends the dialog; it removes
 * the hook when GuiRunDialog returns. WaitFor, Key, Mouse and OnScreen work on the widgets the
 * hooks expose while that loop runs.
 */
#include "qtsupport.h"

#include "testenv.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <dlfcn.h>

#include <cstdlib>

void QtDialogChild::SetUp() {
    if (std::getenv("TOVIX_TEST_CHILD") == nullptr) {
        GTEST_SKIP() << "runs as a child of the " << parent_ << " tests";
    }
    void* module = dlopen(ProgramPath(kGuiBackendFile).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    onDialog_ = reinterpret_cast<GuiQtOnDialog>(dlsym(module, kGuiQtOnDialogName));
    widgetOf_ = reinterpret_cast<GuiQtWidget>(dlsym(module, kGuiQtWidgetName));
    ASSERT_NE(onDialog_, nullptr);
    ASSERT_NE(widgetOf_, nullptr);
}

void QtDialogChild::TearDown() {
    // onDialog_ is null when SetUp skipped or failed before the lookup; otherwise no hook is left
    // pointing at this fixture.
    if (onDialog_ != nullptr) {
        onDialog_(nullptr, nullptr);
    }
}

std::uintptr_t QtDialogChild::RunDialog(GuiWindowProc procedure, std::uint32_t dialogId,
                                        void* createParam, const std::function<void()>& act) {
    act_ = act;
    onDialog_(
        [](void* context, GuiHandle dialog) {
            auto* self = static_cast<QtDialogChild*>(context);
            self->dialog_ = dialog;
            // A zero-time timer defers act until the hook has returned and the event loop runs; a
            // dialog still open after act is then ended with 9999.
            QTimer::singleShot(0, [self, dialog] {
                self->act_();
                GuiDismissDialog(dialog, 9999);
            });
        },
        this);
    const std::uintptr_t result =
        GuiRunDialog(kGuiDesktop, kGuiDesktop, procedure, dialogId, createParam);
    // Removed so that a later dialog does not call back into this fixture's act.
    onDialog_(nullptr, nullptr);
    return result;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QEventLoop loop;
    QTimer poll, deadline;
    // Checks done every 5 ms; the deadline timer quits the loop after limit.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    deadline.start(limit);
    // When done already holds the loop is not run; the final check gives the result whether the
    // poll or the deadline ended the loop.
    if (!done()) {
        loop.exec();
    }
    return done();
}

void Key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

void Mouse(QWidget* widget, QEvent::Type type, QPoint at) {
    // The button state is the one after the event: left held for a press or move, none for a
    // release.
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

QImage OnScreen(QWidget* widget) {
    QWidget* window = widget->window();
    // grabWindow takes coordinates within the top-level window, so the widget's offset in it is
    // used; RGB32 gives every grab one pixel format to compare.
    QPoint at = widget->mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}
