// Starting the installer host: its path on the medium, the start and the wait; a failure
// is reported in the launcher's message box (messages.h).
#pragma once

#include <cstddef>
#include <cstdint>

// The longest installer host path that can be started: the program's argument block is 256
// bytes and must hold the path and two NULs.
inline constexpr std::size_t kHostPathLimit = 254;

// Shown when the medium lies in a folder too deep for the host's path to fit; nothing is
// started then.
inline constexpr const char kPathTooLongText[] =
    "The installation program cannot be started: its path would be longer than 254 "
    "characters. Copy the installation medium to a folder with a shorter path.\n";

// Composes the installer host's path for the language `base` into `szPath`: the current
// drive's letter and ":", "\" and the current directory unless it is the drive's root,
// "\TOVIX", the language folder and "\install.exe" (E:\TOVIX\Fr_FR\install.exe).
// Returns 0; ERANGE when the current directory or the path does not fit (over 254
// characters); else the error of the failed drive or directory query (kDriveNotReady when no
// mapped drive holds the working directory). On failure `szPath` holds the empty text.
int ComposeHostPath(std::int32_t base, char (&szPath)[256]);

// Composes the path for iLangBase, starts the installer host with its path as its only
// argument and the launcher's environment, and waits until it has ended. Each failure is
// shown in a message box: a path that does not fit (and nothing is started), a failed
// start (a failed drive or directory query counts as one, with its code), a failed wait
// (after a failed start the wait fails too, as there is no child).
// The host's own exit code is not looked at. The host leads a process group of its own and
// gets the terminal's foreground while it runs. An end signal (SIGTERM, SIGINT, SIGHUP)
// that comes meanwhile goes on to its whole group; once the host has ended after one, what
// it left running is given a moment to end and then killed (see ProcessWait in process.h).
void RunInstallerHost();
