// kpxrun's command line. Nothing here touches the pool: a usage error leaves no trace.
#include "cmdline.h"

#include <cstring>

// Printed as is by main for --help; the order of steps, the limits and the exit codes it states
// are carried out by main, ParseHostCommand and host.cpp, so a change there must be mirrored in
// this text.
const char kHostUsage[] =
    "Usage: kpxrun [--block FILE] [--set NAME=VALUE | --unset NAME]... [--query NAME[:SIZE]]...\n"
    "              [--dump FILE] [-- PROGRAM [ARG...]]\n"
    "       kpxrun --probe-display\n"
    "\n"
    "A minimal installer host: it holds the installer variable pool for its whole run, lays\n"
    "down and changes the variables, reads them back and runs PROGRAM, in this order:\n"
    "\n"
    "  --block FILE       first of all, FILE's bytes (at most 1000000) become the pool block\n"
    "                     from offset 0; the rest of its committed pages is zeroed\n"
    "  --set NAME=VALUE   sets NAME (split at the first '='; stored upper-cased)\n"
    "  --unset NAME       deletes NAME; sets and deletes run in the order given\n"
    "  --query NAME[:SIZE]\n"
    "                     after the changes, prints one line: the result, the size after\n"
    "                     the lookup and that many bytes of the value area, with '\\\\' for a\n"
    "                     backslash and \\xHH for a byte outside 0x20..0x7E. SIZE (decimal,\n"
    "                     default 255) is taken after the last ':' only when all digits\n"
    "                     follow it: --query A:B:255 asks for the name A:B\n"
    "  -- PROGRAM [ARG...]\n"
    "                     runs PROGRAM (searched in PATH when it holds no '/') with the\n"
    "                     inherited directory and environment, and waits for it; not run\n"
    "                     when a change failed\n"
    "  --dump FILE        last of all, writes the block through its end mark (the committed\n"
    "                     pages when it has none) to FILE, '-' for standard output\n"
    "  --probe-display    asks whether a display answers (X11 or Wayland, as the programs ask,\n"
    "                     within 3 seconds); exits 0 when one does, 1 when none does; nothing\n"
    "                     else is done (it cannot be combined with other options)\n"
    "  --help             prints this text\n"
    "\n"
    "Exit status: PROGRAM's exit code (128+N when signal N ended it), else 0; 125 for an\n"
    "error of kpxrun's own, 126 when PROGRAM cannot be executed, 127 when it is not found.\n";

namespace {

// True only for a non-empty run of '0'..'9', so a query ending in ':' keeps the colon in its name:
// "A:" asks for the name "A:" with the default size.
bool AllDigits(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

// The whole argument is first taken as the name with the default size, and only a valid digit
// suffix after the last ':' replaces both: "PATH:16" gives PATH and 16, "A:B:255" gives A:B and
// 255, and "A:x" stays the name A:x with 255.
bool ParseQuery(const std::string& argument, VarQuery* query, std::string* error) {
    query->name = argument;
    query->size = kDefaultQuerySize;
    const std::string::size_type colon = argument.rfind(':');
    if (colon != std::string::npos && AllDigits(argument.substr(colon + 1))) {
        const std::string digits = argument.substr(colon + 1);
        std::uint64_t size = 0;
        // The limit is checked after every digit, so the running value stays at most ten times
        // kMaxQuerySize plus nine and cannot wrap however many digits follow; leading zeros are
        // allowed, "007" being 7.
        for (char c : digits) {
            size = size * 10 + static_cast<std::uint64_t>(c - '0');
            if (size > kMaxQuerySize) {
                *error = "--query " + argument + ": SIZE is above " + std::to_string(kMaxQuerySize);
                return false;
            }
        }
        query->name = argument.substr(0, colon);
        // The narrowing keeps the value, which the loop has held at or below kMaxQuerySize.
        query->size = static_cast<std::uint32_t>(size);
    }
    // Catches both an empty argument and one such as ":16", whose name before the colon is empty.
    if (query->name.empty()) {
        *error = "--query needs a variable name";
        return false;
    }
    return true;
}

// Options are read left to right and stored as they are met, so on a false return *command may
// already hold earlier ones; --help only takes effect when every option before it was valid.
bool ParseHostCommand(int argc, const char* const* argv, HostCommand* command, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--") {
            if (i + 1 >= argc) {
                *error = "-- needs a PROGRAM to run";
                return false;
            }
            // Everything after "--" belongs to PROGRAM verbatim, including words such as --help or
            // --dump.
            command->program.assign(argv + i + 1, argv + argc);
            return true;
        }
        if (option == "--help") {
            command->help = true;
            return true;
        }
        if (option == "--probe-display") {
            // An argc of 2 means --probe-display is the only argument.
            if (argc != 2) {
                *error = "--probe-display cannot be combined with other options";
                return false;
            }
            command->probeDisplay = true;
            return true;
        }
        const bool takesValue = option == "--block" || option == "--set" || option == "--unset" ||
                                option == "--query" || option == "--dump";
        if (!takesValue) {
            *error = option.starts_with("-")
                         ? "unknown option " + option + " (see kpxrun --help)"
                         : "unexpected argument " + option + "; PROGRAM goes after --";
            return false;
        }
        if (i + 1 >= argc) {
            *error = option + " needs an argument (see kpxrun --help)";
            return false;
        }
        // The next word is always the value, even when it begins with '-': "--unset --help"
        // deletes a variable named --help.
        const std::string argument = argv[++i];
        if (option == "--block" || option == "--dump") {
            // One reference picks the flag of whichever option this is, so both options share the
            // once-only and non-empty checks.
            bool& given = option == "--block" ? command->hasBlock : command->hasDump;
            if (given) {
                *error = option + " may be given only once";
                return false;
            }
            if (argument.empty()) {
                *error = option + " needs a file name";
                return false;
            }
            given = true;
            (option == "--block" ? command->blockFile : command->dumpFile) = argument;
        } else if (option == "--set") {
            const std::string::size_type equals = argument.find('=');
            // Split at the first '=': "A=b=c" sets A to "b=c", "A=" sets A to an empty value, and
            // "=b" or a text without '=' is refused.
            if (equals == std::string::npos || equals == 0) {
                *error = "--set " + argument + ": expected NAME=VALUE";
                return false;
            }
            command->changes.push_back(
                VarChange{argument.substr(0, equals), argument.substr(equals + 1), false});
        } else if (option == "--unset") {
            if (argument.empty()) {
                *error = "--unset needs a variable name";
                return false;
            }
            // A delete carries an empty value and remove set, which ApplyChanges turns into a null
            // value for the library.
            command->changes.push_back(VarChange{argument, std::string(), true});
        } else {
            VarQuery query;
            if (!ParseQuery(argument, &query, error)) {
                return false;
            }
            command->queries.push_back(query);
        }
    }
    return true;
}
