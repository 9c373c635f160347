// The profile reader over a profile file whose bytes are the input.
//
// The file is opened by path and also serves as the user profile behind the null handle;
// a few application and key names are looked up, from a table and from the input's first
// "[application]" and "key=" texts, each into areas of several sizes (heap blocks of
// exactly their size). Every answer must be the same whichever way the file was read and
// whatever the area's size, must end with a NUL inside the area, and a found value must
// stand in the input behind its key and "=". Whatever the input holds, an application
// added after it must still be found.
#include "profile.h"

#include "fuzz_support.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

const char kFile[] = "profile.ini";
const char kAppendedFile[] = "appended.ini";
// An application that the fuzzed text is followed by.
const char kAppended[] = "\n[FuzzApp]\nFuzzKey=value\n";
// A value never holds a line feed, so this default tells "absent" from any stored value.
const char kAbsent[] = "\n";

const std::pair<const char*, const char*> kNames[] = {
    {"Varentis", "Client"},
    {"Varentis", "Server"},
    {"KPXINST_A_B_C", "ApplicationName"},
    {"KPXINST_A_B_C", "FilePath"},
    {"KPXINST_A_B_C", "WorkPath"},
    {"", ""},
};

const std::uint32_t kSizes[] = {0, 1, 5, 256};

// The application of the input's first "[" up to "]", and the key of the first line after
// it up to "="; empty when the input has no such text.
std::pair<std::string, std::string> NamesFromInput(std::string_view text) {
    std::size_t open = text.find('[');
    std::size_t close = open == std::string_view::npos ? open : text.find(']', open);
    if (close == std::string_view::npos) {
        return {};
    }
    // A name is a text: it ends at a NUL.
    std::string application(text.substr(open + 1, close - open - 1));
    application.resize(std::strlen(application.c_str()));
    std::size_t start = text.find('\n', close);
    std::size_t equals = start == std::string_view::npos ? start : text.find('=', start);
    std::string key;
    if (equals != std::string_view::npos) {
        key = std::string(text.substr(start + 1, equals - start - 1));
        key.resize(std::strlen(key.c_str()));
    }
    return {application, key};
}

// One lookup into an area of `size` bytes; gives the text in the area and the full length.
std::string Query(ProfileHandle profile, bool user, const std::string& application,
                  const std::string& key, std::uint32_t size, std::uint32_t* length) {
    auto area = std::make_unique<char[]>(size == 0 ? 1 : size);
    char* target = size == 0 ? nullptr : area.get();
    *length = user ? ProfileQueryUserText(application.c_str(), key.c_str(), kAbsent, target, size)
                   : ProfileQueryText(profile, application.c_str(), key.c_str(), kAbsent, target,
                                      size);
    if (size == 0) {
        return std::string();
    }
    const std::uint32_t kept = *length < size ? *length : size - 1;
    FUZZ_CHECK(area[kept] == '\0');
    return std::string(area.get(), kept);
}

void Check(ProfileHandle profile, std::string_view input, const std::string& application,
           const std::string& key) {
    std::uint32_t length = 0;
    // No value is longer than the file.
    const std::uint32_t roomy = static_cast<std::uint32_t>(input.size()) + 2;
    const std::string whole = Query(profile, false, application, key, roomy, &length);
    FUZZ_CHECK(whole.size() == length);
    for (std::uint32_t size : kSizes) {
        for (bool user : {false, true}) {
            std::uint32_t got = 0;
            const std::string cut = Query(profile, user, application, key, size, &got);
            FUZZ_CHECK(got == length);
            FUZZ_CHECK(whole.compare(0, cut.size(), cut) == 0);
        }
    }
    if (whole != kAbsent) {
        FUZZ_CHECK(input.find(key + "=" + whole) != std::string_view::npos);
        FUZZ_CHECK(whole.find('\n') == std::string::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::AbsolutePaths(argc, argv);
    static const char* const kFiles[] = {kFile, kAppendedFile, nullptr};
    fuzz::EnterScratchFolder(kFiles);
    // The null handle reads the same file as the user profile, and no system profile.
    setenv("TOVIX_USER_PROFILE", (fuzz::ScratchFolder() + "/" + kFile).c_str(), 1);
    setenv("TOVIX_SYSTEM_PROFILE", (fuzz::ScratchFolder() + "/absent.ini").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::WriteInput(kFile, data, size);
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const ProfileHandle profile = ProfileOpen(kFile);
    FUZZ_CHECK(profile != kProfileBoth);
    for (const auto& [application, key] : kNames) {
        Check(profile, input, application, key);
    }
    const auto [application, key] = NamesFromInput(input);
    Check(profile, input, application, key);
    FUZZ_CHECK(ProfileClose(profile) == 0);

    // A closed handle reads as an empty profile.
    std::uint32_t length = 0;
    FUZZ_CHECK(Query(profile, false, application, key, 8, &length) == kAbsent);

    // No line of the input keeps the lines after it from being read.
    if (input.find("FuzzKey") == std::string_view::npos) {
        std::string appended(input);
        appended += kAppended;
        fuzz::WriteInput(kAppendedFile, reinterpret_cast<const std::uint8_t*>(appended.data()),
                         appended.size());
        const ProfileHandle more = ProfileOpen(kAppendedFile);
        FUZZ_CHECK(Query(more, false, "FuzzApp", "FuzzKey", 8, &length) == "value");
        ProfileClose(more);
    }
    return 0;
}
