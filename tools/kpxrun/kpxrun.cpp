// kpxrun: a minimal installer host for scripts, tests and integrators. It holds the
// installer variable pool for its whole run and works on it through the same library the
// exits use, so the pool it makes is the one they read.
//
// `kpxrun --probe-display` only asks whether a display answers, for scripts that decide
// whether an installation is attended.
//
// Order of work, whatever the order of the options: --block, the sets and deletes in the
// order given, the queries, PROGRAM, --dump. main only wires the steps together.
#include "cmdline.h"
#include "displayprobe.h"
#include "host.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    HostCommand command;
    std::string error;
    if (!ParseHostCommand(argc, argv, &command, &error)) {
        ReportError(error);
        return kExitHostError;
    }
    if (command.help) {
        std::fputs(kHostUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : kExitHostError;
    }
    // The question alone: the pool is not touched.
    if (command.probeDisplay) {
        return ScreenDisplayAnswers() ? 0 : 1;
    }

    // The block file is read before the pool is touched, so a bad one changes nothing.
    std::string blockBytes;
    if (command.hasBlock && !ReadBlockFile(command.blockFile, &blockBytes, &error)) {
        ReportError(error);
        return kExitHostError;
    }
    unsigned char* block = nullptr;
    if (!HoldPool(&block, &error) || (command.hasBlock && !LayBlock(block, blockBytes, &error))) {
        ReportError(error);
        return kExitHostError;
    }

    bool failed = !ApplyChanges(block, command.changes);

    std::string lines;
    for (const VarQuery& query : command.queries) {
        lines += QueryLine(query);
    }
    // The lines reach stdout before PROGRAM writes anything of its own.
    if (!WriteStdout(lines, &error)) {
        ReportError(error);
        failed = true;
    }

    int status = 0;
    if (!command.program.empty()) {
        if (failed) {
            ReportError(command.program[0] + " not started, as an earlier step failed");
        } else {
            status = RunAndWait(command.program);
        }
    }

    if (command.hasDump && !DumpBlock(block, command.dumpFile, &error)) {
        ReportError(error);
        failed = true;
    }
    // The pool access ends with the process.
    return failed ? kExitHostError : status;
}
