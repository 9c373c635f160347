// The integrator's kit as an integrator gets it: installed with `cmake --install --component
// kit` into a prefix of its own, and two exits of one's own built out of this tree against
// it (one in C through pkg-config and the shared library, one in C++ through the CMake
// package and the static archive), each run under kpxrun: they read what kpxrun published
// and set what kpxrun then dumps.
#include "testenv.h"

#include <tovix/vars.h>

#include "instvar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The public header's figures are the library's own.
static_assert(TOVIX_POOL_LIMIT == kPoolLimit);
static_assert(TOVIX_VALUE_SIZE == kExitValueLimit);
static_assert(TOVIX_VALUE_AREA == kExitValueLimit + 1);
static_assert(sizeof(ProductPaths) == 2 * TOVIX_PATH_FIELD);

namespace {

const std::string kFixtures = std::string(TOVIX_FIXTURE_DIR) + "/kit";

// Words of a command's output (pkg-config's flags), split at blanks.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    std::string word;
    while (stream >> word) {
        words.push_back(word);
    }
    return words;
}

// The files and links below `root`, as relative paths.
std::set<std::string> Names(const std::string& root) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory() || entry.is_symlink()) {
            names.insert(entry.path().lexically_relative(root).string());
        }
    }
    return names;
}

// A pool block: the entries, each with its NUL, and the closing NUL.
std::string Block(const std::vector<std::string>& entries) {
    std::string block;
    for (const std::string& entry : entries) {
        block += entry;
        block += '\0';
    }
    return block + '\0';
}

// The kit installed once for the suite, into a prefix of its own.
class Kit : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        prefix_ = new TempDir;
        const RunResult install = RunProgram({TOVIX_CMAKE_COMMAND, "--install", TOVIX_BUILD_DIR,
                                              "--component", "kit", "--prefix", prefix_->path});
        installError_ = install.exitCode == 0 ? "" : install.out + install.err;
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(installError_, ""); }

    static std::string Prefix() { return prefix_->path; }

    // Runs `exit` under kpxrun with `arguments` before `--`; the block kpxrun dumps last.
    static std::string RunUnderHost(const std::string& exit, std::vector<std::string> arguments,
                                    const RunOptions& options, const std::string& dumpFile) {
        std::vector<std::string> argv = {ProgramPath("kpxrun")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.insert(argv.end(), {"--dump", dumpFile, "--", exit});
        const RunResult run = RunProgram(argv, options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        return PathExists(dumpFile) ? ReadFile(dumpFile) : "";
    }

  private:
    static TempDir* prefix_;
    static std::string installError_;
};

TempDir* Kit::prefix_ = nullptr;
std::string Kit::installError_;

// The component holds the kit and nothing of the medium; the shared library carries its
// soname and needs no C++ runtime.
TEST_F(Kit, InstallsTheKitAlone) {
    std::set<std::string> names = Names(Prefix());
    std::set<std::string> perConfiguration;
    for (const std::string& name : names) {
        if (name.starts_with("lib/cmake/TovixVars/TovixVarsTargets-")) {
            perConfiguration.insert(name);
        }
    }
    EXPECT_EQ(perConfiguration.size(), 1u);
    for (const std::string& name : perConfiguration) {
        names.erase(name);
    }
    const std::set<std::string> expected = {
        "bin/kpxrun",
        "include/tovix/vars.h",
        "lib/libtovixvars.a",
        "lib/libtovixvars.so",
        "lib/libtovixvars.so.1",
        "lib/libtovixvars.so.1.0.0",
        "lib/pkgconfig/tovixvars.pc",
        "lib/cmake/TovixVars/TovixVarsConfig.cmake",
        "lib/cmake/TovixVars/TovixVarsConfigVersion.cmake",
        "lib/cmake/TovixVars/TovixVarsTargets.cmake",
        "share/man/man1/install.1tovix",
        "share/man/man1/kpxrun.1",
        "share/man/man3/ProductPaths.3",
        "share/man/man3/QueryInstallVar.3",
        "share/man/man3/QueryInstalledProduct.3",
        "share/man/man3/QueryOwnerWindow.3",
        "share/man/man3/SetDisableFlag.3",
        "share/man/man3/SetInstallVar.3",
        "share/man/man3/tovixvars.3",
        "share/man/man8/VNCFGMIG.8",
        "share/man/man8/VNCOMPCK.8",
        "share/man/man8/VNFSYSCK.8",
    };
    EXPECT_EQ(names, expected);
    EXPECT_EQ(fs::read_symlink(Prefix() + "/lib/libtovixvars.so.1"), "libtovixvars.so.1.0.0");

    const RunResult dynamic = RunProgram({TOVIX_READELF, "-d", Prefix() + "/lib/libtovixvars.so"});
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err;
    EXPECT_NE(dynamic.out.find("Library soname: [libtovixvars.so.1]"), std::string::npos)
        << dynamic.out;
    if (!TOVIX_KIT_SANITIZED) {
        EXPECT_EQ(dynamic.out.find("libstdc++"), std::string::npos) << dynamic.out;
    }

    // It exports the calls of the header alone, under the library's symbol version.
    const RunResult symbols = RunProgram({TOVIX_NM, "--dynamic", "--defined-only", "--format=posix",
                                          Prefix() + "/lib/libtovixvars.so"});
    ASSERT_EQ(symbols.exitCode, 0) << symbols.err;
    std::set<std::string> exported;
    std::istringstream lines(symbols.out);
    std::string name;
    std::string rest;
    while (lines >> name && std::getline(lines, rest)) {
        exported.insert(name);
    }
    const std::set<std::string> calls = {
        "QueryInstallVar@@TOVIXVARS_1",       "SetInstallVar@@TOVIXVARS_1",
        "QueryOwnerWindow@@TOVIXVARS_1",      "SetDisableFlag@@TOVIXVARS_1",
        "QueryInstalledProduct@@TOVIXVARS_1", "TOVIXVARS_1"};
    EXPECT_EQ(exported, calls);
}

// A C exit built as the README shows, `cc exit.c $(pkg-config --cflags --libs tovixvars)`,
// strict C99 with every warning an error, against the shared library.
TEST_F(Kit, CExitThroughPkgConfigRunsUnderTheHost) {
    TempDir work;
    RunOptions pkgConfig;
    pkgConfig.env = {"PKG_CONFIG_PATH=" + Prefix() + "/lib/pkgconfig", "PKG_CONFIG_LIBDIR"};
    const RunResult flags =
        RunProgram({TOVIX_PKG_CONFIG, "--cflags", "--libs", "tovixvars"}, pkgConfig);
    ASSERT_EQ(flags.exitCode, 0) << flags.err;
    const RunResult version =
        RunProgram({TOVIX_PKG_CONFIG, "--modversion", "tovixvars"}, pkgConfig);
    EXPECT_EQ(version.out, "1.0.0\n");

    std::vector<std::string> compile = {
        TOVIX_C_COMPILER,      "-std=c99", "-Wall",          "-Wextra", "-pedantic", "-Werror",
        kFixtures + "/exit.c", "-o",       work.File("exit")};
    for (const std::string& word : Words(TOVIX_KIT_FLAGS)) {
        compile.push_back(word);
    }
    for (const std::string& word : Words(flags.out)) {
        compile.push_back(word);
    }
    const RunResult built = RunProgram(compile);
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;

    RunOptions options;
    options.cwd = work.path;
    options.env = {"LD_LIBRARY_PATH=" + Prefix() + "/lib", "KITFROMENV=env"};
    const std::string block = RunUnderHost(
        work.File("exit"),
        {"--set", "KPXIWORKDIR=D:\\WORK", "--set", "KITGONE=soon", "--set", "KPXIOWNER=1234"},
        options, work.File("block"));
    EXPECT_EQ(block, Block({"KPXIDISABLE=TRUE", "KITANSWER=C saw D:\\WORK", "KPXIOWNER=1234",
                            "KPXIWORKDIR=D:\\WORK"}));
}

// A C++ exit built through find_package(TovixVars) with the static archive: it looks its
// product up in the catalogue the host names, and answers.
TEST_F(Kit, CxxExitThroughCMakePackageRunsUnderTheHost) {
    TempDir work;
    std::vector<std::string> configure = {TOVIX_CMAKE_COMMAND,
                                          "-S",
                                          kFixtures + "/cxx",
                                          "-B",
                                          work.File("build"),
                                          "-G",
                                          "Ninja",
                                          "-DCMAKE_MAKE_PROGRAM=" TOVIX_MAKE_PROGRAM,
                                          "-DCMAKE_CXX_COMPILER=" TOVIX_CXX_COMPILER,
                                          "-DCMAKE_PREFIX_PATH=" + Prefix(),
                                          "-DCMAKE_CXX_FLAGS=" TOVIX_KIT_FLAGS,
                                          "-DCMAKE_EXE_LINKER_FLAGS=" TOVIX_KIT_FLAGS};
    const RunResult configured = RunProgram(configure);
    ASSERT_EQ(configured.exitCode, 0) << configured.out << configured.err;
    const RunResult built = RunProgram({TOVIX_CMAKE_COMMAND, "--build", work.File("build")});
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;

    const std::string catalogue = kFixtures + "/catalogue.ini";
    RunOptions options;
    options.cwd = work.path;
    const std::string block =
        RunUnderHost(work.File("build/cxx_exit"), {"--set", "KPXINIFILENAME=" + catalogue}, options,
                     work.File("block"));
    EXPECT_EQ(block,
              Block({"KPXIDISABLE=FALSE", "KITANSWER=C++ saw D:\\VARENTIS and D:\\VARENTIS\\WORK",
                     "KPXINIFILENAME=" + catalogue}));
}

} // namespace
