// VNCOMPCK: warns before a component is installed where it is already registered and,
// when started with "NoUpdate", when the installer host is running an update.
//
// Arguments: the component ("Client" or "Server") and the update option. A component
// counts as registered when the user profile holds, under "Varentis" and the component's
// name, anything but "Default". The notice's wording comes from the notice file; it is
// shown in a message box or, in a non-interactive installation, appended to the host's
// error log. Exit code 1 when a notice was due, whether or not it could be delivered;
// 0 otherwise, also for every argument refused.
#include "gui.h"
#include "instvar.h"
#include "notice.h"
#include "profile.h"
#include "textfile.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint32_t kLastLine = 8; // lines 1 to 8 are read for every notice

enum NoticeKind { kNoNotice = 0, kClientNotice = 1, kServerNotice = 2, kUpdateNotice = 3 };

// The message lines of each notice kind, first and last.
struct MessageLines {
    std::uint32_t first;
    std::uint32_t last;
};
constexpr MessageLines kMessageLines[] = {{0, 0}, {2, 4}, {5, 7}, {8, 8}};

// Appends the notice text and a line end to the error log named by KPXIERRORLOG. The log
// line holds at most kNoticeTextArea - 2 characters before its line end, so the line end
// always fits the text's area; the caption is not written.
void AppendToErrorLog(char (&text)[kNoticeTextArea]) {
    char logName[256];
    TextFile* log = nullptr;
    if (!QueryWholeVariable("KPXIERRORLOG", logName) || TextFileOpenAppend(logName, &log) != 0) {
        return;
    }
    std::size_t length = std::strlen(text);
    if (length > kNoticeTextArea - 2) {
        length = kNoticeTextArea - 2;
    }
    text[length] = '\n';
    text[length + 1] = '\0';
    TextFileWrite(log, text, static_cast<std::uint32_t>(length + 1));
    TextFileClose(log);
}

// Delivers a notice as KPXINONINTERACT asks: "YES" to the error log, any other value in a
// message box, and not at all when the variable is absent.
void DeliverNotice(const char* title, char (&text)[kNoticeTextArea], GuiHandle owner) {
    char value[256];
    if (!QueryWholeVariable("KPXINONINTERACT", value)) {
        return;
    }
    if (std::strcmp(value, "YES") == 0) {
        AppendToErrorLog(text);
        return;
    }
    GuiMessageBox(kGuiDesktop, owner, text, title, 0, kBoxOk | kBoxIconStop);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 0;
    }
    const char* component = argv[1];
    if (std::strcmp(component, "Client") != 0 && std::strcmp(component, "Server") != 0) {
        return 0;
    }

    const std::uintptr_t anchor = GuiInitialize(0);
    const std::uintptr_t queue = GuiCreateQueue(anchor, 0);
    const GuiHandle owner = QueryOwnerWindow();

    int kind = kNoNotice;
    char registration[256] = "Default";
    ProfileQueryUserText("Varentis", component, "Default", registration, kExitValueLimit);
    if (std::strcmp(registration, "Default") != 0) {
        kind = std::strcmp(component, "Client") == 0 ? kClientNotice : kServerNotice;
    }
    char value[256];
    if (kind == kNoNotice && std::strcmp(argv[2], "NoUpdate") == 0 &&
        QueryWholeVariable("KPXIACTION", value) && std::strcmp(value, "UPDATE") == 0) {
        kind = kUpdateNotice;
    }

    int exitCode = 0;
    if (kind != kNoNotice) {
        char title[kNoticeTitleArea];
        char text[kNoticeTextArea] = {};
        if (ReadNotice(kLastLine, kMessageLines[kind].first, kMessageLines[kind].last, title,
                       sizeof title, text, sizeof text) != 0) {
            DeliverNotice(title, text, owner);
        }
        exitCode = 1;
    }

    GuiDestroyQueue(queue);
    GuiTerminate(anchor);
    return exitCode;
}
