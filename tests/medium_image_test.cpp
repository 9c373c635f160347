// The sample medium as it ships, beside the one the build lays out in <build>/medium: laid
// out by `cmake --install`, and burnt into its disc image and mounted read-only. Each holds
// the same files, and on each install -le runs the whole chain unattended, as the demo does;
// the mounted image is left exactly as it was. The image also carries a SHA256SUMS of the
// medium's files, and is the same to the byte whenever and from wherever it is made.
#include "testenv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One line per entry below `root`, sorted: the path, then "d" for a folder, or "x" or "-"
// (whether its owner may run it), the size and a hash of the content for a file. The entry
// `leaveOut` (a path below `root`) is left out.
std::string Listing(const std::string& root, const std::string& leaveOut = "") {
    std::set<std::string> lines;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = fs::relative(entry.path(), root).string();
        if (path == leaveOut) {
            continue;
        }
        if (entry.is_directory()) {
            lines.insert(path + " d");
            continue;
        }
        const bool runs = (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
        const std::string content = ReadFile(entry.path().string());
        char hash[32];
        std::snprintf(hash, sizeof hash, "%zx", std::hash<std::string>{}(content));
        lines.insert(path + (runs ? " x " : " - ") + std::to_string(content.size()) + " " + hash);
    }
    std::string listing;
    for (const std::string& line : lines) {
        listing += line + "\n";
    }
    return listing;
}

// A program of the system, found on PATH or in the usual folders; empty when there is none.
std::string FindTool(const std::string& name) {
    std::string folders = getenv("PATH") != nullptr ? getenv("PATH") : "";
    folders += ":/usr/bin:/bin:/usr/sbin:/sbin";
    std::stringstream list(folders);
    std::string folder;
    while (std::getline(list, folder, ':')) {
        const std::string path = folder + "/" + name;
        if (!folder.empty() && access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return "";
}

// The mount of `mountPoint` as /proc/self/mountinfo lists it: its options and file-system
// type ("ro,nosuid,... fuse.fuseiso"); empty when nothing is mounted there.
std::string MountOf(const std::string& mountPoint) {
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, options;
        fields >> id >> parent >> device >> root >> point >> options;
        if (point != mountPoint) {
            continue;
        }
        std::string field, type;
        while (fields >> field && field != "-") {
        }
        fields >> type;
        return options + " " + type;
    }
    return "";
}

// The disc image mounted read-only at a folder of its own by fuseiso, run in the foreground
// as a child of this process so that it ends with the scope, and with this process if the
// test dies. `problem` is empty when the image is mounted, else it says why not; `skip` is
// set when the reason lies in this machine (no fuseiso, no FUSE), not in the image.
class FuseIsoMount {
  public:
    FuseIsoMount(const std::string& image, const std::string& mountPoint) : point_(mountPoint) {
        const std::string fuseiso = FindTool("fuseiso");
        if (fuseiso.empty()) {
            problem = "fuseiso is not installed (scripts/setup.sh installs it)";
            skip = true;
            return;
        }
        const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fuse < 0) {
            problem = std::string("FUSE is not available here: /dev/fuse: ") + strerror(errno);
            skip = true;
            return;
        }
        close(fuse);
        // -n: no record of the mount in the home folder; -f: stay in the foreground.
        const std::vector<std::string> argv = {fuseiso, "-n", image, point_, "-f", "-o", "ro"};
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) {
                _exit(125);
            }
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execv(args[0], args.data());
            _exit(127);
        }
        if (pid_ < 0) {
            problem = "fork failed";
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (MountOf(point_).empty()) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                problem = "fuseiso ended before the image was mounted (status " +
                          std::to_string(status) + ")";
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                problem = "the image was not mounted within 20 s";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Unmounts and waits for fuseiso; a fuseiso that does not end is ended, and a mount it
    // leaves behind is detached.
    ~FuseIsoMount() {
        if (pid_ <= 0) {
            return;
        }
        const std::string fusermount = FindTool("fusermount");
        if (!fusermount.empty() && !MountOf(point_).empty()) {
            RunProgram({fusermount, "-u", point_});
        }
        if (!Reap(std::chrono::seconds(5))) {
            kill(pid_, SIGTERM);
            if (!Reap(std::chrono::seconds(5))) {
                kill(pid_, SIGKILL);
                Reap(std::chrono::seconds(5));
            }
        }
        if (!MountOf(point_).empty()) {
            const std::string umount = FindTool("umount");
            if (!umount.empty()) {
                RunProgram({umount, "-l", point_});
            }
        }
    }

    FuseIsoMount(const FuseIsoMount&) = delete;
    FuseIsoMount& operator=(const FuseIsoMount&) = delete;

    std::string problem;
    bool skip = false;

  private:
    bool Reap(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) != pid_) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::string point_;
    pid_t pid_ = -1;
};

// Runs install -le in the root of `medium` (drive E) as the demo does without a display: the
// Spanish sample host installs onto a fresh drive T with an earlier installation, whose
// client is registered, and runs the three exits. Checks what the run gives.
void ExpectWholeChainRuns(const std::string& medium, const std::string& what) {
    TempDir target;
    fs::create_directories(target.path + "/OLD/WORK");
    WriteFile(target.path + "/OLD/WORK/vnt.ini", "earlier\r\n");
    const std::string profile = target.File("user.ini");
    WriteFile(profile, "[Varentis]\r\nClient=T:\\OLD\r\n");
    RunOptions options;
    options.cwd = medium;
    options.env = {"DISPLAY",
                   "WAYLAND_DISPLAY",
                   "QT_QPA_PLATFORM",
                   "TOVIX_DRIVES=E=" + medium,
                   "VARENTIS_TARGET=" + target.path,
                   "TOVIX_USER_PROFILE=" + profile,
                   "TOVIX_DRIVE_FS=T=EXT4"};
    const RunResult result = RunProgram({medium + "/install", "-le"}, options);
    EXPECT_EQ(result.exitCode, 0) << what;
    EXPECT_EQ(result.err, "") << what;
    EXPECT_EQ(result.out, SampleRunOutput(target.path)) << what;
    EXPECT_EQ(ReadFile(target.path + "/VARENTIS/WORK/vnt.ini"), "earlier\r\n") << what;
    EXPECT_FALSE(PathExists(target.path + "/VARENTIS/WORK/vnt.smp")) << what;
    EXPECT_FALSE(PathExists(target.path + "/OLD/WORK/vnt.ini")) << what;
}

const std::string kBuiltMedium = std::string(TOVIX_BUILD_DIR) + "/medium";

// `cmake --install` lays out the whole medium, file for file as the build does, and the
// chain runs on it.
TEST(ShippedMedium, InstalledByCMakeRuns) {
    TempDir prefix;
    const RunResult install =
        RunProgram({TOVIX_CMAKE_COMMAND, "--install", TOVIX_BUILD_DIR, "--prefix", prefix.path});
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    EXPECT_EQ(install.err, "");
    EXPECT_EQ(Listing(prefix.path), Listing(kBuiltMedium));
    ExpectWholeChainRuns(prefix.path, "installed medium");
}

// The disc image, mounted read-only, holds the same medium; the chain runs on it, and the
// medium is unchanged afterwards.
TEST(ShippedMedium, DiscImageRunsMountedReadOnly) {
    if (std::string(TOVIX_MEDIUM_IMAGE).empty()) {
        GTEST_SKIP() << "no disc image: xorrisofs was not found when the build was configured "
                        "(scripts/setup.sh installs xorriso)";
    }
    ASSERT_TRUE(PathExists(TOVIX_MEDIUM_IMAGE)) << TOVIX_MEDIUM_IMAGE;
    TempDir mountPoint;
    FuseIsoMount mount(TOVIX_MEDIUM_IMAGE, mountPoint.path);
    if (mount.skip) {
        GTEST_SKIP() << mount.problem;
    }
    ASSERT_EQ(mount.problem, "");
    const std::string state = MountOf(mountPoint.path);
    EXPECT_EQ(state.rfind("ro,", 0), 0u) << state;
    // Proof that the mount refuses writes, so that a run that writes would fail.
    const int probe = open(mountPoint.File("probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const int error = errno;
    EXPECT_EQ(probe, -1);
    EXPECT_EQ(error, EROFS);

    const std::string before = Listing(mountPoint.path);
    EXPECT_EQ(Listing(mountPoint.path, "SHA256SUMS"), Listing(kBuiltMedium));
    ExpectWholeChainRuns(mountPoint.path, "mounted disc image");
    EXPECT_EQ(Listing(mountPoint.path), before);
}

// The image's SHA256SUMS names every file of the medium and checks out in the mounted image,
// and every entry of the image carries the image's time.
TEST(ShippedMedium, DiscImageCarriesItsChecksumsAndOneTime) {
    if (std::string(TOVIX_MEDIUM_IMAGE).empty()) {
        GTEST_SKIP() << "no disc image: xorrisofs was not found when the build was configured";
    }
    TempDir mountPoint;
    FuseIsoMount mount(TOVIX_MEDIUM_IMAGE, mountPoint.path);
    if (mount.skip) {
        GTEST_SKIP() << mount.problem;
    }
    ASSERT_EQ(mount.problem, "");

    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kBuiltMedium)) {
        if (!entry.is_directory()) {
            files.insert(fs::relative(entry.path(), kBuiltMedium).string());
        }
    }
    std::set<std::string> listed;
    std::istringstream sums(ReadFile(mountPoint.File("SHA256SUMS")));
    std::string line;
    while (std::getline(sums, line)) {
        ASSERT_GT(line.size(), 66u) << line;
        listed.insert(line.substr(66));
    }
    EXPECT_EQ(listed, files);
    RunOptions inImage;
    inImage.cwd = mountPoint.path;
    const RunResult check = RunProgram(
        {FindTool("sha256sum"), "--check", "--strict", "--quiet", "SHA256SUMS"}, inImage);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

    const long epoch = std::stol(ReadFile(TOVIX_MEDIUM_EPOCH_FILE));
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(mountPoint.path)) {
        struct stat status {};
        ASSERT_EQ(lstat(entry.path().c_str(), &status), 0) << entry.path();
        EXPECT_EQ(status.st_mtime, epoch) << entry.path();
    }
}

// Runs the image's own script as the build does, over `medium` into `image`, at `epoch`.
RunResult MakeImage(const std::string& medium, const std::string& image, long epoch) {
    return RunProgram({TOVIX_CMAKE_COMMAND, "-DXORRISOFS=" TOVIX_XORRISOFS, "-DMEDIUM=" + medium,
                       "-DIMAGE=" + image, "-DEPOCH=" + std::to_string(epoch), "-P",
                       TOVIX_IMAGE_SCRIPT});
}

// The image depends on the medium's content and the image's time alone: made again later,
// from a copy of the medium in another folder whose files have other time stamps, inodes
// and write bits, it is the same to the byte; at another time it differs.
TEST(ShippedMedium, DiscImageIsReproducible) {
    if (std::string(TOVIX_MEDIUM_IMAGE).empty()) {
        GTEST_SKIP() << "no disc image: xorrisofs was not found when the build was configured";
    }
    TempDir work;
    const std::string copy = work.File("medium");
    fs::copy(kBuiltMedium, copy, fs::copy_options::recursive);
    const auto then = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(copy)) {
        fs::permissions(entry.path(), fs::perms::group_write, fs::perm_options::add);
        fs::last_write_time(entry.path(), then);
    }
    const long epoch = std::stol(ReadFile(TOVIX_MEDIUM_EPOCH_FILE));

    const RunResult again = MakeImage(copy, work.File("again.iso"), epoch);
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, "");
    const std::string built = ReadFile(TOVIX_MEDIUM_IMAGE);
    EXPECT_TRUE(ReadFile(work.File("again.iso")) == built) << "the image made again differs";
    EXPECT_FALSE(PathExists(work.File("again.iso.SHA256SUMS"))) << "the sums are left behind";

    const RunResult later = MakeImage(copy, work.File("later.iso"), epoch + 1);
    ASSERT_EQ(later.exitCode, 0) << later.out << later.err;
    EXPECT_FALSE(ReadFile(work.File("later.iso")) == built) << "the image's time is not used";
}

} // namespace
