// The window of a modal dialog: what the dialog keeps beside the window table while it runs
// (its result, its font's units, the frame expected around it, its controls in template
// order).
#pragma once

#include "../guibackend.h"

#include <QDialog>
#include <QMargins>

#include <cstdint>
#include <vector>

class DialogWindow : public QDialog {
  public:
    explicit DialogWindow(QWidget* parent) : QDialog(parent) {}

    GuiHandle handle = 0;
    std::uintptr_t result = 0;
    bool ended = false;
    int baseX = 1;                   // average character width
    int baseY = 1;                   // character height
    QMargins frame;                  // the window manager's frame, as expected before showing
    std::vector<GuiHandle> controls; // in template order

  protected:
    void paintEvent(QPaintEvent* event) override;  // dialog.cpp
    void closeEvent(QCloseEvent* event) override;  // dialog.cpp: only the procedure ends it
    void keyPressEvent(QKeyEvent* event) override; // controls.cpp: the dialog's keys
};
