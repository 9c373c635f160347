#include "testenv.h"

#include "instvar.h"
#include "sharedmem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

extern char** environ;

TempDir::TempDir() {
    char pattern[] = "/tmp/tovix-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::string TempDir::File(const std::string& name) const {
    return path + "/" + name;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) {
        old_ = old;
    }
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (had_) {
        setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

RunResult RunChildTest(const std::string& test, const std::vector<std::string>& env) {
    RunOptions options;
    options.env = env;
    options.env.push_back("TOVIX_TEST_CHILD=1");
    return RunProgram({"/proc/self/exe", "--gtest_filter=" + test}, options);
}

void ExpectChildPasses(const std::string& test, const std::vector<std::string>& env) {
    RunResult child = RunChildTest(test, env);
    EXPECT_EQ(child.exitCode, 0) << child.out;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out;
    EXPECT_EQ(child.err, "");
}

std::string ProgramPath(const std::string& name) {
    return std::string(TOVIX_BIN_DIR) + "/" + name;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool PathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    int out[2], err[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (const std::string& entry : options.env) {
            std::string::size_type eq = entry.find('=');
            if (eq == std::string::npos) {
                unsetenv(entry.c_str());
            } else {
                setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
            }
        }
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
            _exit(124);
        }
        if (options.fileSizeLimit >= 0) {
            struct rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                                   static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        signal(SIGPIPE, SIG_DFL);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!options.input.empty()) {
        signal(SIGPIPE, SIG_IGN);
        ssize_t ignored = write(in[1], options.input.data(), options.input.size());
        (void)ignored;
    }
    close(in[1]);
    RunResult result;
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buffer[4096];
                ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    sinks[i]->append(buffer, static_cast<size_t>(got));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
    std::map<std::string, std::string> vars;
    for (char** p = environ; *p != nullptr; ++p) {
        const std::string entry = *p;
        vars[entry.substr(0, entry.find('='))] = entry;
    }
    for (const std::string& change : changes) {
        const auto eq = change.find('=');
        if (eq == std::string::npos) {
            vars.erase(change);
        } else {
            vars[change.substr(0, eq)] = change;
        }
    }
    std::vector<std::string> entries;
    for (const auto& [name, entry] : vars) {
        entries.push_back(entry);
    }
    return entries;
}

std::vector<std::string> ProcessesMarked(const std::string& entry) {
    std::vector<std::string> marked;
    std::error_code error;
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            pid == std::to_string(getpid())) {
            continue;
        }
        const std::string environment = ReadFile(process.path() / "environ");
        std::string::size_type start = 0;
        while (start < environment.size()) {
            std::string::size_type end = environment.find('\0', start);
            end = end == std::string::npos ? environment.size() : end;
            if (environment.compare(start, end - start, entry) == 0) {
                std::string command = ReadFile(process.path() / "cmdline");
                for (char& c : command) {
                    c = c == '\0' ? ' ' : c;
                }
                marked.push_back(pid + " " + command);
                break;
            }
            start = end + 1;
        }
    }
    return marked;
}

std::string UniqueMark() {
    static int count = 0;
    return "TOVIX_TEST_MARK=" + std::to_string(getpid()) + "-" + std::to_string(++count);
}

const char* const kMediumFolders[10] = {"En_US", "Fr_FR", "De_DE", "Es_ES", "Ja_JP",
                                        "It_IT", "Zh_CN", "Ko_KR", "Pt_BR", "Zh_TW"};

void LayFakeHostMedium(const std::string& dir) {
    for (const char* folder : kMediumFolders) {
        const fs::path host = fs::path(dir) / "TOVIX" / folder / "install.exe";
        fs::create_directories(host.parent_path());
        fs::copy_file(TOVIX_FAKEHOST, host);
    }
}

std::vector<std::string> StartedHosts(const std::string& dir) {
    std::vector<std::string> started;
    for (const char* folder : kMediumFolders) {
        if (fs::exists(fs::path(dir) / "TOVIX" / folder / "record.txt")) {
            started.push_back(folder);
        }
    }
    return started;
}

std::string SampleRunOutput(const std::string& target) {
    const std::string say = "install.exe (Es_ES): ";
    return say + "installing onto T: (" + target + "), unattended: YES\n" + say +
           "VNFSYSCK ended with exit code 1\n" + say +
           "VNCOMPCK Client NoUpdate ended with exit code 1\n" + say +
           "VNCFGMIG ended with exit code 0\n" + say +
           "the error log T:\\VARENTIS\\install.log holds:\n"
           "    The client component is already registered on this computer. Remove it before "
           "you install the client again, or choose Cancel to stop the installation. \n";
}

void LayClientNoticeDue(const TempDir& folder, const std::string& fixture) {
    WriteFile(folder.File("vncompck.txt"),
              ReadFile(std::string(TOVIX_FIXTURE_DIR) + "/notice/" + fixture));
    WriteFile(folder.File("user.ini"), "[Varentis]\nClient=C:\\VNT\n");
}

std::vector<std::string> PinnedFontEnvironment() {
    return {"FONTCONFIG_FILE=" TOVIX_FONTS_CONF,
            // Folders and a root that would change what the configuration's paths name.
            "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT",
            // A desktop's platform theme brings the desktop's font and size.
            "QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
            // A forced DPI or scale changes the pixels of every font.
            "QT_FONT_DPI", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
            "QT_ENABLE_HIGHDPI_SCALING", "QT_USE_PHYSICAL_DPI"};
}

namespace {

void PinFonts() {
    // The machine's own configuration, kept for the children with everything else.
    const char* machine = getenv("FONTCONFIG_FILE");
    setenv("TOVIX_TEST_MACHINE_FONTCONFIG", machine != nullptr ? machine : "", 1);
    for (const std::string& entry : PinnedFontEnvironment()) {
        const std::string::size_type eq = entry.find('=');
        if (eq == std::string::npos) {
            unsetenv(entry.c_str());
        } else {
            setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
    }
}

} // namespace

std::string MachineFontConfigFile() {
    const char* file = getenv("TOVIX_TEST_MACHINE_FONTCONFIG");
    return file != nullptr ? file : "";
}

namespace {

// The machine's font configuration as a test may use it: the machine's own file (the one
// FONTCONFIG_FILE named, else the default), with a cache folder of the test process's own
// put first, where fontconfig writes whatever cache it makes. The machine's caches are
// read, never written.
std::string MachineFontsWithOwnCache(const std::string& folder) {
    const std::string machine = getenv("TOVIX_TEST_MACHINE_FONTCONFIG") != nullptr &&
                                        *getenv("TOVIX_TEST_MACHINE_FONTCONFIG") != '\0'
                                    ? getenv("TOVIX_TEST_MACHINE_FONTCONFIG")
                                    : "/etc/fonts/fonts.conf";
    const std::string file = folder + "/machine-fonts.conf";
    WriteFile(file,
              "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
              "<fontconfig>\n  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n"
              "  <include ignore_missing=\"yes\">" +
                  machine + "</include>\n</fontconfig>\n");
    return file;
}

} // namespace

namespace {

// The processes whose parent is this one, as /proc tells it.
std::vector<pid_t> ChildrenOfOurs() {
    std::vector<pid_t> children;
    const std::string self = std::to_string(getpid());
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // "pid (comm) state ppid ...": comm may hold anything but ends at the last ')'.
        const std::string stat = ReadFile(entry.path() / "stat");
        const std::string::size_type close = stat.rfind(')');
        std::istringstream rest(close == std::string::npos ? "" : stat.substr(close + 1));
        std::string state, parent;
        if (rest >> state >> parent && parent == self) {
            children.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return children;
}

std::string CommandOf(pid_t pid) {
    std::string line = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : line) {
        c = c == '\0' ? ' ' : c;
    }
    return line;
}

// Ends what is left of what this test process started, and fails when anything was left
// running: every helper a test starts (servers, buses, compositors, window managers, the
// programs) must have ended with the test. As a subreaper the process is the parent of
// every orphan of its own making, daemons that detach themselves included, so all of
// them are found among its children; the dead are collected quietly.
void EndWhatIsLeft() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::vector<std::string> left;
    for (;;) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        const std::vector<pid_t> children = ChildrenOfOurs();
        if (children.empty()) {
            break;
        }
        if (std::chrono::steady_clock::now() < deadline) {
            usleep(20000); // some are on their way out: a bus that ends with its session
            continue;
        }
        for (pid_t child : children) {
            left.push_back(std::to_string(child) + " " + CommandOf(child));
            kill(child, SIGKILL);
        }
        while (waitpid(-1, nullptr, 0) > 0) {
        }
    }
    for (const std::string& process : left) {
        ADD_FAILURE() << "left running by the tests of this process (ended now): " << process;
    }
}

// Points the machine-wide state of every test process into a throwaway root.
class IsolatedMachine : public ::testing::Environment {
  public:
    void SetUp() override {
        // A child launched by a test (RunChildTest) shares its parent's machine, and its
        // fonts (which the parent may have set for it).
        if (getenv("TOVIX_TEST_CHILD") != nullptr) {
            return;
        }
        // Orphans of the tests' processes come to this one, which ends them at the latest
        // when it ends (and ctest, killing a test on its timeout, kills its children).
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        char pattern[] = "/dev/shm/tovix-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        root_ = pattern;
        PinFonts();
        // The machine's fonts, for the tests that want them, with a cache of our own.
        setenv("TOVIX_TEST_MACHINE_FONTCONFIG", MachineFontsWithOwnCache(root_).c_str(), 1);
        // Whatever a program or library keeps in the user's folders (caches, settings,
        // an X authority file) goes to folders of this process's own, and so do the named
        // objects (the launcher's guard) that live in the runtime folder: nothing is shared
        // with another test, or another suite on the machine.
        for (const auto& [variable, folder] : {std::pair<const char*, const char*>{"HOME", "/home"},
                                               {"XDG_CACHE_HOME", "/cache"},
                                               {"XDG_CONFIG_HOME", "/config"},
                                               {"XDG_DATA_HOME", "/data"},
                                               {"XDG_STATE_HOME", "/state"},
                                               {"XDG_RUNTIME_DIR", "/runtime"}}) {
            const std::string path = root_ + folder;
            mkdir(path.c_str(), 0700);
            setenv(variable, path.c_str(), 1);
        }
        setenv("TOVIX_SHM_DIR", root_.c_str(), 1);
        setenv("TOVIX_USER_PROFILE", (root_ + "/user.ini").c_str(), 1);
        setenv("TOVIX_SYSTEM_PROFILE", (root_ + "/system.ini").c_str(), 1);
        // No session or accessibility bus, whatever the machine's session has: a test that
        // needs one starts its own.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("AT_SPI_BUS_ADDRESS");
        for (const char* name : {"TOVIX_DRIVES", "TOVIX_DRIVE_FS", "KPXIWORKDIR", "VNTWORKPATH",
                                 "KPXIBOOTDRIVE", "KPXIOWNER", "KPXIDISABLE", "KPXINIFILENAME",
                                 "KPXIACTION", "KPXINONINTERACT", "KPXIERRORLOG", "KPXIFILEDIR"}) {
            unsetenv(name);
        }
    }
    void TearDown() override {
        if (root_.empty()) {
            return;
        }
        EndWhatIsLeft();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

  private:
    std::string root_;
};

const ::testing::Environment* const kIsolated =
    ::testing::AddGlobalTestEnvironment(new IsolatedMachine);

} // namespace

bool KillPoolWriterMidChange(const std::string& bytes, unsigned keptAside) {
    std::fflush(nullptr);
    const pid_t writer = fork();
    if (writer == 0) {
        char name[kPoolNameArea];
        FormPoolName(name);
        void* base = nullptr;
        if (ShmOpen(name, kShmRead | kShmWrite, &base) != 0 || ShmLockChanges(base) != 0 ||
            QueryPoolExtent(static_cast<unsigned char*>(base)) < bytes.size()) {
            _exit(1);
        }
        ShmMarkChanging(base, keptAside);
        std::memcpy(base, bytes.data(), bytes.size());
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    while (waitpid(writer, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

uid_t UnusedUid(uid_t from) {
    uid_t uid = from;
    while (getpwuid(uid) != nullptr || getpwuid(uid + 1) != nullptr || getgrgid(uid) != nullptr) {
        uid += 2;
    }
    return uid;
}

const char* OddName(Odd odd) {
    switch (odd) {
    case Odd::Fifo:
        return "a FIFO";
    case Odd::Folder:
        return "a folder";
    case Odd::LinkToOurFile:
        return "a link to a private file of ours";
    case Odd::LinkToFolder:
        return "a link to a folder";
    case Odd::OthersFile:
        return "another user's file";
    case Odd::Device:
        return "a device";
    case Odd::OpenFile:
        return "a file of ours open to others";
    }
    return "?";
}

bool MakeOdd(Odd odd, const std::string& path, const std::string& scratch) {
    switch (odd) {
    case Odd::Fifo:
        return mkfifo(path.c_str(), 0600) == 0;
    case Odd::Folder:
        return mkdir(path.c_str(), 0700) == 0;
    case Odd::LinkToOurFile:
        WriteFile(scratch + "/target", "kept");
        chmod((scratch + "/target").c_str(), 0600);
        return symlink((scratch + "/target").c_str(), path.c_str()) == 0;
    case Odd::LinkToFolder:
        return symlink(scratch.c_str(), path.c_str()) == 0;
    case Odd::OthersFile:
        if (geteuid() != 0) {
            return false;
        }
        WriteFile(path, "");
        return chmod(path.c_str(), 0600) == 0 &&
               chown(path.c_str(), UnusedUid(61000), UnusedUid(61000)) == 0;
    case Odd::Device:
        return geteuid() == 0 && mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    case Odd::OpenFile:
        WriteFile(path, "");
        return chmod(path.c_str(), 0644) == 0;
    }
    return false;
}

PrivateDir::PrivateDir() {
    chmod(path.c_str(), 0700);
}
