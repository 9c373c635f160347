// Starting the installer host. The host is looked for below the current directory at the
// moment of the start, not below the folder the launcher was loaded from, so the medium
// works wherever it is mounted or copied.
#include "hostrun.h"

#include "drives.h"
#include "language.h"
#include "messages.h"
#include "process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Appends `text` at `*length` in `szPath`; false when the path would exceed the limit.
bool Append(char (&szPath)[256], std::size_t* length, const char* text) {
    const std::size_t add = std::strlen(text);
    if (*length + add > kHostPathLimit) {
        return false;
    }
    std::memcpy(szPath + *length, text, add + 1);
    *length += add;
    return true;
}

// Formats `format` with the return code into the 200-byte message area and shows it.
void ShowFailure(const char* format, int code) {
    char message[200] = {};
    std::snprintf(message, sizeof message, format, static_cast<unsigned>(code));
    ShowLauncherMessage(message);
}

} // namespace

int ComposeHostPath(std::int32_t base, char (&szPath)[256]) {
    szPath[0] = '\0';
    std::uint32_t drive = 0;
    if (const int answer = QueryCurrentDrive(&drive); answer != 0) {
        return answer;
    }
    // A directory that cannot be queried is not taken as the drive's root: the host would
    // then be looked for in another folder than the one the user started from.
    char directory[256] = {};
    std::uint32_t size = sizeof directory;
    if (const int answer = QueryCurrentDirectory(directory, &size); answer != 0) {
        return answer;
    }

    const char drivePart[] = {static_cast<char>('@' + drive), ':', '\0'};
    std::size_t length = 0;
    const bool fits = Append(szPath, &length, drivePart) &&
                      (directory[0] == '\0' ||
                       (Append(szPath, &length, "\\") && Append(szPath, &length, directory))) &&
                      Append(szPath, &length, "\\TOVIX") &&
                      Append(szPath, &length, LanguageFolder(base)) &&
                      Append(szPath, &length, "\\install.exe");
    if (!fits) {
        szPath[0] = '\0';
        return ERANGE;
    }
    return 0;
}

void RunInstallerHost() {
    char szPath[256];
    const int composed = ComposeHostPath(iLangBase, szPath);
    if (composed == ERANGE) {
        ShowLauncherMessage(kPathTooLongText);
        return;
    }

    ProcessResult result = {0, 0};
    // Asked to end while the host runs, the launcher passes that on to the host's process
    // group (the host leads one of its own, and holds the terminal while it runs) and ends
    // after it, as after any host that ended: the host is never left with nobody waiting.
    // What the installation then left running (the host's group, and what left it) comes to
    // the launcher, which collects it in the wait: nothing of it outlives the launcher.
    ProcessHoldEndSignals();
    const int started = composed != 0 ? composed : ProcessStart(szPath, &result);
    if (started != 0) {
        ProcessReleaseEndSignals(); // nobody to pass them to: they act as they did before
        ShowFailure("DosExecPgm error: return code = %u\n", started);
    } else {
        ProcessPassEndSignals(result.pidOrEnding);
        // With a window-system connection open (after the dialog) the launcher keeps
        // answering the desktop and assistive technology until the host has ended; the
        // wait below then collects it at once.
        GuiWaitForChild(result.pidOrEnding);
    }
    // After a failed start the record still holds process id 0: a wait for any child,
    // which fails at once as the launcher has none.
    std::uint32_t endedPid = 0;
    const int waited = ProcessWait(result.pidOrEnding, &result, &endedPid);
    ProcessReleaseEndSignals();
    if (waited != 0) {
        ShowFailure("DosWaitChild error: return code = %u\n", waited);
    }
}
