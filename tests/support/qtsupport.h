// Test support for looking at our dialogs in-process through the Qt backend: a fixture for
// the child tests that run one, a bounded wait on the event loop, input as the window system
// delivers it, and what the screen shows.
#pragma once

#include "gui.h"
#include "guibackend.h"
#include "guihooks.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>

// A test that runs only as a child of another test (see RunChildTest) and shows one of our
// dialogs with the module the loader opens beside this program (one copy in the process).
// SetUp skips the test outside a child and looks up the backend's hooks; a derived fixture
// calls it first and stops when it skipped or failed.
class QtDialogChild : public ::testing::Test {
  protected:
    // `parent`: the tests this one runs as a child of, for the message when it skips.
    explicit QtDialogChild(const char* parent) : parent_(parent) {}
    void SetUp() override;
    void TearDown() override;

    // Runs the dialog `dialogId` with `procedure`; `act` is called from its event loop once
    // it waits for the user (with dialog_ set). A dialog still open after `act` is ended with
    // 9999.
    std::uintptr_t RunDialog(GuiWindowProc procedure, std::uint32_t dialogId, void* createParam,
                             const std::function<void()>& act);

  public:
    QWidget* Widget(GuiHandle window) { return static_cast<QWidget*>(widgetOf_(window)); }
    QWidget* Control(std::uint16_t id) { return Widget(GuiWindowFromId(dialog_, id)); }

    GuiQtOnDialog onDialog_ = nullptr;
    GuiQtWidget widgetOf_ = nullptr;
    GuiHandle dialog_ = 0;
    std::function<void()> act_;

  private:
    const char* parent_;
};

// Runs the event loop until `done` holds; gives up after `limit` so that a fault fails the
// test instead of hanging it.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

// A key pressed and released on `widget`.
void Key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// A left-button press, move or release at `at` in `widget`.
void Mouse(QWidget* widget, QEvent::Type type, QPoint at);

// What the screen shows of `widget` (the platform's backing store).
QImage OnScreen(QWidget* widget);
