// A stand-in installer host for the launcher's tests. Wherever it is copied, it writes
// record.txt beside its own file (so the folder it lies in shows which copy was executed):
//   exe=<the file executed>  argc=<count>  argv<i>=<each argument>  cwd=<working directory>
//   probe=<FAKEHOST_PROBE, or "(unset)">  met=<yes|no> (only with FAKEHOST_MEET)
// With FAKEHOST_MEET naming a folder, it first waits there for a second host: each one
// leaves a file and waits (30 s at most) until two are there, so "met=yes" in both records
// proves that both ran at the same time. It prints nothing and always exits with 7.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool MeetSecondHost(const fs::path& folder) {
    std::ofstream(folder / std::to_string(getpid())) << "here";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        auto entries = fs::directory_iterator(folder, error);
        if (!error && std::distance(entries, fs::directory_iterator()) >= 2) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    std::ofstream record(exe.parent_path() / "record.txt");
    record << "exe=" << exe.string() << "\n";
    record << "argc=" << argc << "\n";
    for (int i = 0; i < argc; ++i) {
        record << "argv" << i << "=" << argv[i] << "\n";
    }
    record << "cwd=" << fs::current_path(error).string() << "\n";
    const char* probe = std::getenv("FAKEHOST_PROBE");
    record << "probe=" << (probe != nullptr ? probe : "(unset)") << "\n";
    if (const char* meet = std::getenv("FAKEHOST_MEET"); meet != nullptr) {
        record.flush();
        record << "met=" << (MeetSecondHost(meet) ? "yes" : "no") << "\n";
    }
    return 7;
}
