// What the preloaded test modules share: a message box answered as its user would answer
// it, once the event loop shows it.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace {

// Called from the module's box hook, before the box waits: once the event loop shows the
// modal box (looked for after `delayMs`, then every 10 ms), `record` notes it and its OK
// button is pressed; a box without one is ended.
inline void AnswerBoxWhenShown(void (*record)(const QMessageBox& box), int delayMs = 0) {
    QTimer::singleShot(delayMs, [record] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            AnswerBoxWhenShown(record, 10);
            return;
        }
        record(*box);
        if (QAbstractButton* ok = box->button(QMessageBox::Ok); ok != nullptr) {
            ok->click();
        } else {
            box->done(0);
        }
    });
}

} // namespace
