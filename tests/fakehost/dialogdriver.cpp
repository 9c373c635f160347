// Preloaded into the launcher under test, together with the Qt window-system module, this
// plays the user of the language dialog. When the dialog waits for the user it appends
// "open" to the file TOVIX_DIALOG_LOG, then runs the actions of TOVIX_DIALOG_DO, separated
// by spaces, one per turn of the event loop:
//   click:ID    clicks control ID (a radio button or a push button) as the user would
//   shot:PATH   saves the dialog as the screen shows it (frame included) as a PNG file
//   texts       appends "title=...", then "ID=text" for each control (as the dialog holds
//               them) to the log
//   sleep:MS    waits MS milliseconds
//   close       closes the dialog from its system menu
//   hold        does nothing more: the dialog stays open until the process is killed
// Message boxes are answered with OK and recorded as "box <caption>\t<text>" in the log.
#include "../support/guihooks.h"
#include "answerbox.h"
#include "guibackend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const GuiBackend* backend = nullptr;
GuiQtWidget widgetOf = nullptr;
GuiHandle dialog = 0;
std::vector<std::string> actions;
std::size_t next = 0;

void Log(const std::string& line) {
    if (const char* log = std::getenv("TOVIX_DIALOG_LOG"); log != nullptr) {
        std::ofstream(log, std::ios::app) << line << '\n';
    }
}

QWidget* Widget(GuiHandle window) {
    return static_cast<QWidget*>(widgetOf(window));
}

std::string Text(GuiHandle window) {
    char text[512];
    backend->queryWindowText(window, sizeof text, text);
    return text;
}

void Shoot(const std::string& path) {
    QWidget* window = Widget(dialog);
    const QRect frame = window->frameGeometry();
    QScreen* screen = window->screen();
    const QRect area = frame.intersected(screen->geometry());
    screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(QString::fromStdString(path), "PNG");
}

void RunNext() {
    if (next >= actions.size()) {
        return;
    }
    const std::string action = actions[next++];
    int delay = 0;
    if (action.rfind("click:", 0) == 0) {
        const auto id = static_cast<std::uint16_t>(std::stoi(action.substr(6)));
        if (auto* button =
                qobject_cast<QAbstractButton*>(Widget(backend->windowFromId(dialog, id)))) {
            button->click();
        }
    } else if (action.rfind("shot:", 0) == 0) {
        Shoot(action.substr(5));
    } else if (action == "texts") {
        Log("title=" + Text(dialog));
        for (std::uint16_t id :
             {1, 2, 202, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009}) {
            Log(std::to_string(id) + "=" + Text(backend->windowFromId(dialog, id)));
        }
    } else if (action.rfind("sleep:", 0) == 0) {
        delay = std::stoi(action.substr(6));
    } else if (action == "close") {
        Widget(dialog)->close();
    } else if (action == "hold") {
        return;
    }
    QTimer::singleShot(delay, RunNext);
}

void OnDialog(void*, GuiHandle opened) {
    dialog = opened;
    Log("open");
    QTimer::singleShot(0, RunNext);
}

void RecordBox(const QMessageBox& box) {
    Log("box " + box.windowTitle().toStdString() + "\t" + box.text().toStdString());
}

void OnBox(void*) {
    AnswerBoxWhenShown(RecordBox);
}

__attribute__((constructor)) void InstallHooks() {
    auto entry = reinterpret_cast<GuiBackendEntry>(dlsym(RTLD_DEFAULT, kGuiBackendEntryName));
    auto onDialog = reinterpret_cast<GuiQtOnDialog>(dlsym(RTLD_DEFAULT, kGuiQtOnDialogName));
    auto onBox = reinterpret_cast<GuiQtOnBox>(dlsym(RTLD_DEFAULT, kGuiQtOnBoxName));
    widgetOf = reinterpret_cast<GuiQtWidget>(dlsym(RTLD_DEFAULT, kGuiQtWidgetName));
    backend = entry != nullptr ? entry(kGuiBackendVersion) : nullptr;
    if (backend == nullptr || onDialog == nullptr || onBox == nullptr || widgetOf == nullptr) {
        return;
    }
    if (const char* todo = std::getenv("TOVIX_DIALOG_DO"); todo != nullptr) {
        std::istringstream words(todo);
        for (std::string word; words >> word;) {
            actions.push_back(word);
        }
    }
    onDialog(OnDialog, nullptr);
    onBox(OnBox, nullptr);
}

} // namespace
