// kpxrun, the scriptable installer host: its query lines, the block it lays down and dumps,
// the pool's lifetime around PROGRAM, its exit status and the order of its output.
#include "instvar.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Each test runs kpxrun with a pool folder of its own, so that no pool of another test
// (or of this test process) is seen, and so that a pool left behind would show.
class Kpxrun : public ::testing::Test {
  protected:
    RunResult Run(std::vector<std::string> args, RunOptions options = {}) {
        args.insert(args.begin(), ProgramPath("kpxrun"));
        options.env.push_back("TOVIX_SHM_DIR=" + shm_.path);
        return RunProgram(args, options);
    }

    // A file in the test's folder holding `bytes`; gives its path.
    std::string Fixture(const std::string& name, const std::string& bytes) {
        WriteFile(dir_.File(name), bytes);
        return dir_.File(name);
    }

    bool PoolFolderEmpty() const { return std::filesystem::is_empty(shm_.path); }
    const std::string& PoolFolder() const { return shm_.path; }

    // Runs kpxrun with `args` under `bash -c SCRIPT`, whose last word must be
    // `exec "$0" "$@"`; SCRIPT may use $POOL, the pool folder.
    RunResult RunUnder(const std::string& script, std::vector<std::string> args) {
        args.insert(args.begin(), {"/bin/bash", "-c", script, ProgramPath("kpxrun")});
        RunOptions options;
        options.env = {"TOVIX_SHM_DIR=" + shm_.path, "POOL=" + shm_.path};
        return RunProgram(args, options);
    }

    std::string PoolFile() const {
        return shm_.path + "/tovix-" + std::to_string(geteuid()) + ".SHAREMEM.VARSKPX";
    }

    TempDir dir_;

  private:
    TempDir shm_;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start)); // an unterminated last line shows as one
    }
    return lines;
}

TEST_F(Kpxrun, QueryLinesShowResultSizeAndValueArea) {
    struct Row {
        const char* query;
        const char* line;
    };
    const Row rows[] = {
        {"KPXIWORKDIR", "1 5 pool\\x00"}, // the pool wins over the environment
        {"abc", "1 4 abc\\x00"},          // roomy
        {"ABC:4", "1 4 abc\\x00"},        // exact fit
        {"Abc:3", "1 3 abc"},             // one short: no NUL, size unchanged
        {"abc:2", "1 2 ab"},
        {"abc:0", "1 0 "},
        {"empty", "1 1 \\x00"},
        {"inenv", "2 6 e\\\\n v\\x00"}, // environment only
        {"gone", "0 0 "},               // set, then deleted
        {"missing:0", "0 0 "},
        {"esc", "1 8 \\\\\\x09~\\x7F\\xFF\\x01 \\x00"},
        {"a:b", "2 6 colon\\x00"}, // a name holding ':' works as it is
        {"a:b:3", "2 3 col"},      // and takes a size after its last ':'
        {"a:b:x", "0 0 "},         // "x" is no size: the name is A:B:X
        {"kpxiworkdir:08", "1 5 pool\\x00"},
    };
    std::vector<std::string> args = {
        "--set", "kpxiworkdir=pool",       "--set", "Abc=abc", "--set",   "empty=",
        "--set", "esc=\\\t~\x7f\xff\x01 ", "--set", "gone=x",  "--unset", "GONE"};
    for (const Row& row : rows) {
        args.push_back("--query");
        args.push_back(row.query);
    }
    RunOptions options;
    options.env = {"KPXIWORKDIR=env", "INENV=e\\n v", "A:B=colon", "ABC=env"};
    RunResult run = Run(args, options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), std::size(rows)) << run.out;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(lines[i], rows[i].line) << "row " << i << ": --query " << rows[i].query;
    }
}

TEST_F(Kpxrun, BlockIsLaidDownAndDumpedByteForByte) {
    const std::string golden = "PATH2=C:\\TMP\0K=\x01\xff\0Lower=x\0\0"s;
    const std::string full(1000000, 'x');
    struct Row {
        std::string block; // laid down with --block
        std::vector<std::string> args;
        std::string dump;
    };
    const Row rows[] = {
        {golden, {}, golden},
        // Names are stored upper-cased; the entry set last stands first.
        {golden, {"--set", "c=3", "--unset", "k"}, "C=3\0PATH2=C:\\TMP\0Lower=x\0\0"s},
        {"", {}, "\0\0"s}, // an empty file leaves the empty block
        // No end mark inside the committed pages: the pages are dumped, the rest of the
        // last page zeroed behind the block's bytes.
        {std::string(4096, 'x'), {}, std::string(4096, 'x')},
        {std::string(4095, 'x'), {}, std::string(4095, 'x') + "\0"s},
        {std::string(4097, 'x'), {}, std::string(4097, 'x') + "\0\0"s}, // the zeroes end it
        {full, {}, full}, // the largest block there is
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        std::vector<std::string> args = {"--block", Fixture("block", row.block), "--dump",
                                         dir_.File("dump")};
        args.insert(args.end(), row.args.begin(), row.args.end());
        RunResult run = Run(args);
        EXPECT_EQ(run.exitCode, 0) << "row " << i << ": " << run.err;
        const std::string dump = ReadFile(dir_.File("dump"));
        EXPECT_EQ(dump.size(), row.dump.size()) << "row " << i;
        EXPECT_TRUE(dump == row.dump) << "row " << i;
    }
}

TEST_F(Kpxrun, BlockReadsBackThroughTheLibrary) {
    // Lower-case names written by another program are never found: "Lower" stays unseen.
    RunResult run = Run({"--block", Fixture("block", "PATH2=C:\\TMP\0K=\x01\xff\0Lower=x\0\0"s),
                         "--query", "path2", "--query", "k", "--query", "lower"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "1 7 C:\\\\TMP\\x00\n1 3 \\x01\\xFF\\x00\n0 0 \n");
}

TEST_F(Kpxrun, BlockLaidOverALargerOneLeavesNothingBehind) {
    // The outer kpxrun holds a pool with two pages of entries; the inner one lays a short
    // block over it: nothing of the old entries may follow the new block.
    const std::string big = "A=" + std::string(6000, 'a') + "\0B=2\0\0"s;
    RunResult run = Run({"--block", Fixture("big", big), "--", ProgramPath("kpxrun"), "--block",
                         Fixture("small", "C=3"), "--query", "b", "--dump", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "0 0 \nC=3\0\0"s);
}

// A pool whose last change never ended (its writer was killed) is named as such by a set and
// by --dump, and reads as no pool; --block lays it anew, and then all works again.
TEST_F(Kpxrun, BrokenPoolIsNamedAndMendedByABlock) {
    ScopedEnv shm("TOVIX_SHM_DIR", PoolFolder().c_str());
    ASSERT_EQ(SetInstallVar("A", "1"), 1); // this process holds the pool
    ASSERT_TRUE(KillPoolWriterMidChange("A=A=1\0\0"s));
    const std::string cause = PoolFile() + ": a change was interrupted (its writer died)\n";
    RunResult run = Run({"--set", "B=2", "--query", "a"});
    EXPECT_EQ(run.exitCode, 125);
    EXPECT_EQ(run.out, "0 0 \n");
    EXPECT_EQ(run.err, "kpxrun: --set B failed: " + cause);
    run = Run({"--dump", "-"});
    EXPECT_EQ(run.exitCode, 125);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kpxrun: --dump: " + cause);
    run = Run({"--block", Fixture("block", "C=3\0\0"s), "--set", "B=2", "--query", "a", "--query",
               "b", "--dump", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "0 0 \n1 2 2\\x00\nB=2\0C=3\0\0"s);
}

TEST_F(Kpxrun, PoolLivesWhileProgramRunsAndEndsWithKpxrun) {
    RunResult during = Run({"--set", "Foo=bar", "--", ProgramPath("kpxrun"), "--query", "FOO"});
    EXPECT_EQ(during.exitCode, 0) << during.err;
    EXPECT_EQ(during.out, "1 4 bar\\x00\n");

    RunResult after = Run({"--query", "foo"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out, "0 0 \n");
    EXPECT_TRUE(PoolFolderEmpty());
}

TEST_F(Kpxrun, FailedSetSkipsProgramAndTheRestStillRuns) {
    // A block of 999,990 bytes: B=0123456789 (13 bytes) would pass 1,000,000, C=1 (4) not.
    const std::string nearlyFull = "A=" + std::string(999986, 'x') + "\0\0"s;
    RunResult run = Run({"--block", Fixture("block", nearlyFull), "--set", "b=0123456789", "--set",
                         "c=1", "--query", "c", "--query", "b", "--dump", dir_.File("dump"), "--",
                         "sh", "-c", "echo started"});
    EXPECT_EQ(run.exitCode, 125);
    EXPECT_EQ(run.out, "1 2 1\\x00\n0 0 \n"); // no "started"
    EXPECT_EQ(run.err.rfind("kpxrun: --set b failed: the block would exceed 1000000 bytes\n", 0),
              0u)
        << run.err;
    EXPECT_TRUE(ReadFile(dir_.File("dump")) == "C=1\0"s + nearlyFull);
}

// A set that fails says why, on one line: what the block shows, or the system's own word
// on the pool's file.
TEST_F(Kpxrun, FailedSetNamesItsCause) {
    const std::string pool = PoolFile();
    const std::string big = "A=" + std::string(6000, 'x');
    // A private tmpfs over the pool folder, of the given size, seen by kpxrun alone.
    const auto tmpfs = [](const char* size) {
        return std::string("mount -t tmpfs -o size=") + size +
               " tmpfs \"$POOL\" && exec \"$0\" \"$@\"";
    };
    const bool canMount =
        geteuid() == 0 && RunProgram({"/usr/bin/unshare", "-m", "true"}).exitCode == 0;
    struct Row {
        std::string script; // run kpxrun under it; "" runs it plainly
        std::vector<std::string> args;
        std::vector<std::string> says; // each contained in the message
        bool mounts = false;
    };
    const Row rows[] = {
        {"",
         {"--block", Fixture("nomark", std::string(4096, 'x')), "--set", "A=1"},
         {"kpxrun: --set A failed: the pool block has no end mark"}},
        {"",
         {"--block", Fixture("nomark", std::string(4096, 'x')), "--unset", "A"},
         {"kpxrun: --unset A failed: the pool block has no end mark"}},
        // One descriptor for the pool that kpxrun holds, none for the library's own access
        // (whatever the test runner left open is closed first).
        {"for f in /proc/$$/fd/*; do n=${f##*/}; if ((n > 2)); then eval \"exec $n>&-\"; fi; "
         "done; ulimit -n 4 && exec \"$0\" \"$@\"",
         {"--set", "A=1"},
         {"kpxrun: --set A failed: ", pool, ": Too many open files"}},
        // kpxrun stays alive past the file size limit and hears of it as an error.
        {"trap '' XFSZ && ulimit -f 8 && exec \"$0\" \"$@\"",
         {"--set", big},
         {"kpxrun: --set A failed: ", pool, "posix_fallocate: File too large"}},
        {"exec /usr/bin/unshare -m /bin/sh -c '" + tmpfs("8k") + "' \"$0\" \"$@\"",
         {"--set", big},
         {"kpxrun: --set A failed: committing 8192 bytes of " + pool +
          ": posix_fallocate: No space left on device"},
         true},
        {"exec /usr/bin/unshare -m /bin/sh -c '" + tmpfs("4k") + "' \"$0\" \"$@\"",
         {"--set", "A=1"},
         {"kpxrun: --set A failed: the pool has no committed page (committing 4096 bytes of " +
          pool + ": posix_fallocate: No space left on device)"},
         true},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        if (row.mounts && !canMount) {
            continue; // a file system of our own needs root and mount namespaces
        }
        RunResult run = row.script.empty() ? Run(row.args) : RunUnder(row.script, row.args);
        EXPECT_EQ(run.exitCode, 125) << "row " << i << ": " << run.err;
        EXPECT_EQ(run.out, "") << "row " << i;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "row " << i << ": " << run.err;
        for (const std::string& part : row.says) {
            EXPECT_NE(run.err.find(part), std::string::npos) << "row " << i << ": " << run.err;
        }
    }
}

TEST_F(Kpxrun, ExitStatusFollowsProgram) {
    const std::string plain = Fixture("plain", "#!/bin/sh\nexit 0\n"); // not executable
    struct Row {
        std::vector<std::string> program; // after "--"; empty: no PROGRAM
        int status;
        const char* err; // the start of stderr
    };
    const Row rows[] = {
        {{}, 0, ""},
        {{"sh", "-c", "exit 0"}, 0, ""},
        {{"sh", "-c", "exit 3"}, 3, ""},
        {{"/bin/sh", "-c", "exit 255"}, 255, ""},
        {{"sh", "-c", "kill -TERM $$"}, 128 + 15, ""},
        {{plain}, 126, "kpxrun: "},
        {{dir_.path}, 126, "kpxrun: "},
        {{"tovix-no-such-program"}, 127, "kpxrun: tovix-no-such-program: posix_spawnp: "},
        {{dir_.File("missing")}, 127, "kpxrun: "},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        std::vector<std::string> args = {"--set", "A=1"};
        if (!rows[i].program.empty()) {
            args.push_back("--");
            args.insert(args.end(), rows[i].program.begin(), rows[i].program.end());
        }
        RunResult run = Run(args);
        EXPECT_EQ(run.exitCode, rows[i].status) << "row " << i << ": " << run.err;
        EXPECT_EQ(run.err.rfind(rows[i].err, 0), 0u) << "row " << i << ": " << run.err;
    }
}

TEST_F(Kpxrun, OwnErrorsExit125WithOneLine) {
    const std::string over = Fixture("over", std::string(1000001, 'x'));
    const std::string good = Fixture("good", "A=1\0\0"s);
    struct Row {
        std::vector<std::string> args;
        const char* err; // contained in the message
    };
    const Row rows[] = {
        {{"--set", "A"}, "NAME=VALUE"},
        {{"--set", "=x"}, "NAME=VALUE"},
        {{"--set"}, "--set needs an argument"},
        {{"--unset", ""}, "name"},
        {{"--query", ":3"}, "name"},
        {{"--query", "A:1000001"}, "SIZE"},
        {{"--bogus"}, "--bogus"},
        {{"stray", "--set", "A=1"}, "stray"},
        {{"--set", "A=1", "--"}, "PROGRAM"},
        {{"--block", good, "--block", good}, "once"},
        {{"--dump", "-", "--dump", "-"}, "once"},
        {{"--block", dir_.File("missing"), "--", "sh", "-c", "echo started"},
         "open: No such file or directory"},
        {{"--block", dir_.path}, "read: Is a directory"},
        {{"--block", over, "--", "sh", "-c", "echo started"}, "1000000"},
        {{"--set", "A=1", "--dump", dir_.File("no/such/folder")},
         "open: No such file or directory"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        RunResult run = Run(rows[i].args);
        EXPECT_EQ(run.exitCode, 125) << "row " << i;
        EXPECT_EQ(run.out, "") << "row " << i;
        EXPECT_EQ(run.err.rfind("kpxrun: ", 0), 0u) << "row " << i << ": " << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "row " << i << ": " << run.err;
        EXPECT_NE(run.err.find(rows[i].err), std::string::npos) << "row " << i << ": " << run.err;
    }
    EXPECT_TRUE(PoolFolderEmpty());
}

TEST_F(Kpxrun, HelpPrintsUsage) {
    RunResult run = Run({"--set", "A=1", "--help", "--bogus"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("Usage: kpxrun [--block FILE]", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
}

TEST_F(Kpxrun, OutputComesInOrderAndProgramInheritsDirectoryAndEnvironment) {
    RunOptions options;
    options.cwd = dir_.path;
    options.env = {"KPXRUN_TEST=inherited"};
    RunResult run = Run({"--dump", "-", "--query", "a", "--set", "a=1", "--", "sh", "-c",
                         "echo \"$KPXRUN_TEST\"; pwd"},
                        options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out == "1 2 1\\x00\ninherited\n" + dir_.path + "\nA=1\0\0"s) << run.out;
}

} // namespace
