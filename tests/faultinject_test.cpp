// Fault injection: VNCFGMIG and kpxrun run once for every call they make into the C library
// (files, shared memory), with that one call failing, through the injector preloaded from
// tests/faultinject. Whatever fails and however, no configuration file is lost or torn, no
// temporary file is left, no pool variable but the one changed moves, and kpxrun says why
// it failed.
#include "filetree.h"
#include "instvar.h"
#include "sharedmem.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Every call point fails with each of these in turn.
const char* const kErrors[] = {"EIO", "ENOSPC", "EINTR", "ENOMEM", "EACCES"};

// More call points than this in one run means the sweep has lost its way.
constexpr unsigned long kMostPoints = 400;

// The sanitizers' runtime when this build has them (the test program is built as the
// programs are): a sanitized program must load it first, ahead of the injector.
std::string SanitizerRuntime() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::string::size_type path = line.find('/');
        if (path != std::string::npos && line.find("/libasan.so", path) != std::string::npos) {
            return line.substr(path);
        }
    }
    return {};
}

// One run under the injector, and the call it failed, if any.
struct FaultRun {
    RunResult run;
    bool injected = false;
    std::string fault;    // "N FUNCTION ERRNO", as the injector tells it
    std::string function; // FUNCTION
};

// Runs `argv` with call number `at` failing with `error`, on a machine where the functions
// of `steady` ("function=ERRNO,...") always fail. The injector reports into `report`.
FaultRun RunWithFault(const std::vector<std::string>& argv, RunOptions options, unsigned long at,
                      const std::string& error, const std::string& steady,
                      const std::string& report) {
    static const std::string runtime = SanitizerRuntime();
    std::remove(report.c_str());
    options.env.insert(options.env.end(),
                       {"LD_PRELOAD=" + (runtime.empty() ? "" : runtime + " ") + TOVIX_FAULTINJECT,
                        "TOVIX_FAULT_AT=" + std::to_string(at), "TOVIX_FAULT_ERRNO=" + error,
                        "TOVIX_FAULT_REPORT=" + report, "TOVIX_FAULT_CALLS"});
    options.env.push_back(steady.empty() ? "TOVIX_FAULT_STEADY" : "TOVIX_FAULT_STEADY=" + steady);
    FaultRun result;
    result.run = RunProgram(argv, options);
    result.fault = ReadFile(report);
    result.injected = !result.fault.empty();
    if (result.injected) {
        result.fault.pop_back(); // the line end
        const std::string::size_type first = result.fault.find(' ');
        const std::string::size_type second = result.fault.find(' ', first + 1);
        result.function = result.fault.substr(first + 1, second - first - 1);
    }
    return result;
}

// Runs `once` with call 1, 2, ... failing, until a run in which no call was failed: every
// call point has failed once then. Gives the functions that were failed.
std::set<std::string> Sweep(const std::function<FaultRun(unsigned long at)>& once) {
    std::set<std::string> met;
    for (unsigned long at = 1; at <= kMostPoints; ++at) {
        const FaultRun run = once(at);
        if (!run.injected) {
            return met;
        }
        met.insert(run.function);
    }
    ADD_FAILURE() << "more than " << kMostPoints << " call points";
    return met;
}

// The functions of `wanted` that `met` lacks, for a sweep that must have reached them all.
std::vector<std::string> Missing(const std::set<std::string>& met,
                                 const std::vector<std::string>& wanted) {
    std::vector<std::string> missing;
    for (const std::string& name : wanted) {
        if (met.count(name) == 0) {
            missing.push_back(name);
        }
    }
    return missing;
}

// A tree for a failure message: short contents as they are, long ones by their size.
std::string Describe(const FileTree& tree) {
    std::string text;
    for (const auto& [path, content] : tree) {
        text += "  " + path + ": " +
                (content.size() <= 16 ? "\"" + content + "\""
                                      : std::to_string(content.size()) + " bytes") +
                "\n";
    }
    return text;
}

// A configuration of some size, different at every offset that a torn copy could cut at.
std::string Pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(seed + (i * 7 + i / 4096) % 26);
    }
    return bytes;
}

const std::string S = "sample\r\n", I = "in force\r\n", B = "boot\r\n";
const std::string O = Pattern(100 * 1024, 'a'); // more than one round of the copy's loop

struct ExitCase {
    const char* what;
    FileTree before;
    std::vector<std::string> vars;  // NAME=VALUE in the environment
    std::string source;             // the earlier installation's vnt.ini that is moved
    std::vector<FileTree> outcomes; // every tree a run may leave; the first one when none fails
};

// The machines the exit meets: as it is, and with none of the services the copy prefers (it
// then copies through its own buffer, writes under a hidden name and renames by a link).
struct Machine {
    const char* what;
    const char* steady; // TOVIX_FAULT_STEADY
};

const Machine kMachines[] = {
    {"as it is", ""},
    {"no kernel copy, no /proc, no no-replace rename",
     "copy_file_range=EXDEV,access=ENOENT,renameat2=EINVAL"},
};

TEST(FaultInjection, ConfigurationExitLosesAndTearsNothing) {
    const ExitCase cases[] = {
        {"fresh installation: the sample becomes vnt.ini",
         {{"WORK/vnt.smp", S}},
         {"KPXIWORKDIR=D:\\WORK"},
         "",
         {{{"WORK/vnt.ini", S}}, {{"WORK/vnt.smp", S}}}},
        {"the earlier installation's vnt.ini moved over the one in force",
         {{"WORK/vnt.smp", S}, {"WORK/vnt.ini", I}, {"OLD/vnt.ini", O}},
         {"KPXIWORKDIR=D:\\WORK", "VNTWORKPATH=D:\\OLD"},
         "OLD/vnt.ini",
         {{{"WORK/vnt.ini", O}, {"OLD", kEmptyDir}},
          {{"WORK/vnt.ini", O}, {"OLD/vnt.ini", O}},
          {{"WORK/vnt.ini", I}, {"OLD/vnt.ini", O}},
          {{"WORK/vnt.smp", S}, {"WORK/vnt.ini", O}, {"OLD", kEmptyDir}},
          {{"WORK/vnt.smp", S}, {"WORK/vnt.ini", O}, {"OLD/vnt.ini", O}},
          {{"WORK/vnt.smp", S}, {"WORK/vnt.ini", I}, {"OLD/vnt.ini", O}}}},
        {"fresh installation, then the boot drive's vnt.ini moved over the sample's",
         {{"WORK/vnt.smp", S}, {"boot/vnm/vnt.ini", B}},
         {"KPXIWORKDIR=D:\\WORK", "KPXIBOOTDRIVE=B"},
         "boot/vnm/vnt.ini",
         {{{"WORK/vnt.ini", B}, {"boot/vnm", kEmptyDir}},
          {{"WORK/vnt.ini", B}, {"boot/vnm/vnt.ini", B}},
          {{"WORK/vnt.ini", S}, {"boot/vnm/vnt.ini", B}},
          // The sample could not be renamed: the moved file takes the name all the same.
          {{"WORK/vnt.smp", S}, {"WORK/vnt.ini", B}, {"boot/vnm", kEmptyDir}},
          {{"WORK/vnt.smp", S}, {"WORK/vnt.ini", B}, {"boot/vnm/vnt.ini", B}},
          {{"WORK/vnt.smp", S}, {"boot/vnm/vnt.ini", B}}}},
    };
    TempDir reports;
    const std::string report = reports.File("fault");
    TempDir noPool; // the variables come from the environment alone
    std::set<std::string> met;
    for (const ExitCase& c : cases) {
        for (const Machine& machine : kMachines) {
            for (const char* error : kErrors) {
                SCOPED_TRACE(std::string(c.what) + "; machine " + machine.what + "; " + error);
                const std::set<std::string> swept = Sweep([&](unsigned long at) {
                    TempDir drive;
                    LayTree(drive.path, c.before);
                    RunOptions options;
                    options.env = {"TOVIX_DRIVES=D=" + drive.path + ";B=" + drive.path + "/boot",
                                   "TOVIX_SHM_DIR=" + noPool.path, "KPXIWORKDIR", "VNTWORKPATH",
                                   "KPXIBOOTDRIVE"};
                    options.env.insert(options.env.end(), c.vars.begin(), c.vars.end());
                    options.cwd = drive.path;
                    FaultRun run = RunWithFault({ProgramPath("VNCFGMIG")}, options, at, error,
                                                machine.steady, report);
                    const std::string fault = run.injected ? run.fault : "no fault";
                    const FileTree after = ReadTree(drive.path);
                    EXPECT_EQ(run.run.exitCode, 0) << fault << "\n" << run.run.err;
                    EXPECT_EQ(run.run.out, "") << fault;
                    EXPECT_EQ(run.run.err, "") << fault;
                    if (!run.injected) {
                        EXPECT_EQ(after, c.outcomes.front()) << "no fault; left:\n"
                                                             << Describe(after);
                    } else {
                        // Each file either as it was or complete with its new bytes, the
                        // earlier configuration somewhere, and no temporary file.
                        EXPECT_NE(std::find(c.outcomes.begin(), c.outcomes.end(), after),
                                  c.outcomes.end())
                            << fault << "; left:\n"
                            << Describe(after);
                        // A flush the disk refused means the copy may not be on it: the
                        // earlier configuration stays where it was.
                        if (!c.source.empty() && run.function == "fsync" &&
                            (std::strcmp(error, "EIO") == 0 || std::strcmp(error, "ENOSPC") == 0)) {
                            EXPECT_EQ(after.count(c.source), 1u)
                                << fault << ": the source was deleted; left:\n"
                                << Describe(after);
                        }
                    }
                    return run;
                });
                met.insert(swept.begin(), swept.end());
            }
        }
    }
    // The injector reached every kind of call the copy and the move make.
    EXPECT_EQ(Missing(met, {"stat", "open", "fstat", "copy_file_range", "read", "write", "fchmod",
                            "fsync", "getrandom", "linkat", "mkostemp", "close", "rename",
                            "renameat2", "link", "unlink"}),
              std::vector<std::string>{});
}

// The pool block before the change: A, B, and C, whose long value fills the first page.
const std::string kLongValue(4070, 'c');
const std::string kBlockBefore = "A=1\0B=2\0C="s + kLongValue + "\0\0"s;

struct PoolChange {
    std::vector<std::string> args; // kpxrun's
    std::string step;              // how kpxrun names the step when it fails
    std::string after;             // the block once the change is made
};

// The bytes of the pool block at `block`, as a reader copies them.
std::string BlockBytes(const unsigned char* block) {
    std::string bytes;
    const int read = ShmReadWhole(
        block,
        [](void* context, const unsigned char* at, std::uint32_t extent) {
            const std::uint32_t length =
                QueryPoolLength(at, extent < kPoolLimit ? extent : kPoolLimit);
            static_cast<std::string*>(context)->assign(reinterpret_cast<const char*>(at), length);
        },
        &bytes);
    EXPECT_EQ(read, 0);
    return bytes;
}

// A block for a failure message: its entries, long values by their size.
std::string DescribeBlock(const std::string& bytes) {
    std::string text;
    for (std::string::size_type at = 0; at < bytes.size();) {
        std::string::size_type end = bytes.find('\0', at);
        end = end == std::string::npos ? bytes.size() : end;
        const std::string entry = bytes.substr(at, end - at);
        text += entry.size() <= 24
                    ? "[" + entry + "]"
                    : "[" + entry.substr(0, 8) + "... " + std::to_string(entry.size()) + " bytes]";
        at = end + 1;
    }
    return text;
}

TEST(FaultInjection, KpxrunChangeMovesNoOtherVariable) {
    const std::string grown = "NEW=" + std::string(20, 'v'); // the block grows into a second page
    const PoolChange changes[] = {
        {{"--set", "B=x"}, "--set B failed: ", "B=x\0A=1\0C="s + kLongValue + "\0\0"s},
        {{"--set", grown}, "--set NEW failed: ", grown + "\0A=1\0B=2\0C="s + kLongValue + "\0\0"s},
        {{"--unset", "B"}, "--unset B failed: ", "A=1\0C="s + kLongValue + "\0\0"s},
    };
    TempDir reports;
    const std::string report = reports.File("fault");
    std::set<std::string> met;
    for (const PoolChange& change : changes) {
        for (const char* error : kErrors) {
            SCOPED_TRACE(change.args[0] + " " + change.args[1] + "; " + error);
            const std::set<std::string> swept = Sweep([&](unsigned long at) {
                // A live pool of its own for each run, held by this process.
                TempDir shm;
                ScopedEnv pool("TOVIX_SHM_DIR", shm.path.c_str());
                char poolName[kPoolNameArea];
                FormPoolName(poolName);
                unsigned char* block = nullptr;
                FaultRun run;
                if (CreatePool(poolName, &block) != 1 ||
                    SetInstallVar("C", kLongValue.c_str()) != 1 || SetInstallVar("B", "2") != 1 ||
                    SetInstallVar("A", "1") != 1 || BlockBytes(block) != kBlockBefore) {
                    ADD_FAILURE() << "the pool cannot be laid";
                    if (block != nullptr) {
                        ShmRelease(block);
                    }
                    return run; // no fault: the sweep ends
                }
                std::vector<std::string> argv = {ProgramPath("kpxrun")};
                argv.insert(argv.end(), change.args.begin(), change.args.end());
                run = RunWithFault(argv, {}, at, error, "", report);
                const std::string fault = run.injected ? run.fault : "no fault";
                const std::string bytes = BlockBytes(block);
                EXPECT_EQ(run.run.out, "") << fault;
                if (!run.injected || run.run.exitCode == 0) {
                    // Done, the fault (if any) met and overcome.
                    EXPECT_EQ(run.run.exitCode, 0) << fault << "\n" << run.run.err;
                    EXPECT_EQ(run.run.err, "") << fault;
                    EXPECT_TRUE(bytes == change.after)
                        << fault << "; block " << DescribeBlock(bytes);
                } else {
                    // Failed: nothing changed, and one line says which step failed and why.
                    EXPECT_EQ(run.run.exitCode, 125) << fault << "\n" << run.run.err;
                    EXPECT_TRUE(bytes == kBlockBefore)
                        << fault << "; block " << DescribeBlock(bytes);
                    const std::string head = "kpxrun: " + change.step;
                    const std::string& err = run.run.err;
                    EXPECT_EQ(err.rfind(head, 0), 0u) << fault << "\n" << err;
                    EXPECT_GT(err.size(), head.size() + 1) << fault << "\n" << err;
                    EXPECT_EQ(err.find('\n'), err.size() - 1) << fault << "\n" << err;
                }
                ShmRelease(block);
                return run;
            });
            met.insert(swept.begin(), swept.end());
        }
    }
    EXPECT_EQ(Missing(met, {"open", "fstat", "flock", "pread", "mmap", "fcntl", "posix_fallocate",
                            "munmap", "close"}),
              std::vector<std::string>{});
}

} // namespace
