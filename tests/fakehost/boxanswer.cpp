// Preloaded into a program under test, together with the Qt window-system module, this
// answers every message box the program shows and records it. Each box is appended to the
// file named by TOVIX_BOX_LOG as one line:
//   <caption> TAB <icon: information|critical|warning|question|none> TAB <buttons> TAB <text>
// with "\n" and "\\" escaped in the text; <buttons> is the count of buttons. Then OK is
// pressed. It relies on the module's test hook, called each time a box is about to wait.
#include "../support/guihooks.h"
#include "answerbox.h"

#include <QMessageBox>

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const char* IconName(QMessageBox::Icon icon) {
    switch (icon) {
    case QMessageBox::Information:
        return "information";
    case QMessageBox::Critical:
        return "critical";
    case QMessageBox::Warning:
        return "warning";
    case QMessageBox::Question:
        return "question";
    default:
        return "none";
    }
}

std::string Escaped(const QString& text) {
    std::string out;
    for (char c : text.toStdString()) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

// The box's line in the log.
void Record(const QMessageBox& box) {
    if (const char* log = std::getenv("TOVIX_BOX_LOG"); log != nullptr) {
        std::ofstream(log, std::ios::app)
            << box.windowTitle().toStdString() << '\t' << IconName(box.icon()) << '\t'
            << box.buttons().size() << '\t' << Escaped(box.text()) << '\n';
    }
}

void OnBox(void*) {
    AnswerBoxWhenShown(Record);
}

__attribute__((constructor)) void InstallHook() {
    auto install = reinterpret_cast<GuiQtOnBox>(dlsym(RTLD_DEFAULT, kGuiQtOnBoxName));
    if (install != nullptr) {
        install(OnBox, nullptr);
    }
}

} // namespace
