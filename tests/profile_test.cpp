/*
 * Tests reading INI-style profiles through drive-letter paths: the fixture maps drive P to a
 * throwaway folder, so a test writes files there and opens them as "P:\...". ProfileOpen gives a
 * handle that ProfileQueryText reads an application's key through, with a fallback when the key is
 * absent. The same query through kProfileBoth (also what a failed open returns) looks in the user
 * profile, then the system profile, both named by environment variables and reread on every query.
 * The tests also cover where the user profile defaults to and how a value cut to a small area
 * still reports its full length.
 */
#include "profile.h"

#include "testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

namespace {

// The value of `key` through a roomy area (the returned length must match the text).
std::string Query(ProfileHandle profile, const char* application, const char* key,
                  const char* fallback = "<none>") {
    // Every byte starts as 0xCC, so the strlen check holds the returned length to exactly the text
    // the query wrote up to its terminator.
    char area[256];
    std::memset(area, 0xCC, sizeof area);
    std::uint32_t length = ProfileQueryText(profile, application, key, fallback, area, sizeof area);
    EXPECT_EQ(std::strlen(area), length) << application << "/" << key;
    return area;
}

// Drive P is a throwaway folder holding the profiles of a test.
class ProfileTest : public ::testing::Test {
  protected:
    // temp_ is declared before drives_, so it is built first and its path exists when drives_ maps
    // drive P to it; swapping the two declarations would map P from a path not yet made.
    ProfileTest() : drives_("TOVIX_DRIVES", ("P=" + temp_.path).c_str()) {}

    TempDir temp_;
    ScopedEnv drives_;
};

TEST_F(ProfileTest, ReadsApplicationsKeysAndValuesByteForByte) {
    // Cases in this text: text before any application, comments, CR LF endings, a repeated key, an
    // application repeated in lower case and again later, a line without '=', and a last line
    // ending in a bare CR.
    WriteFile(temp_.File("catalogue.ini"), "Top=before any application\n"
                                           "; a comment\r\n"
                                           "[Varentis]\r\n"
                                           "Client=C:\\vn client\r\n"
                                           "Path= a=b = c \t\r\n"
                                           "Empty=\n"
                                           "Client=second\n"
                                           "no equals sign\n"
                                           ";Hidden=1\n"
                                           "Cr=x\r\r\n"
                                           "\n"
                                           "[varentis]\n"
                                           "Client=lower\n"
                                           "[Other] \n"
                                           "Key=1\n"
                                           "[Varentis]\n"
                                           "Later=yes\n"
                                           "Client=third\n"
                                           "Last=no line end\r");
    // A lower-case drive letter and a ".." over a folder "sub" that does not exist in the temp
    // folder still reach the file.
    ProfileHandle profile = ProfileOpen("p:\\sub\\..\\catalogue.ini");
    ASSERT_NE(kProfileBoth, profile);
    struct Row {
        const char* application;
        const char* key;
        const char* value;
    };
    // Only the first of several "Client" lines counts. Names match case-sensitively, and a
    // repeated [Varentis] adds its keys to the first. Values keep leading spaces, '=' and a
    // trailing tab. Only the line end is dropped, so "x\r\r\n" reads as "x\r".
    const Row rows[] = {
        {"Varentis", "Client", "C:\\vn client"},
        {"Varentis", "Path", " a=b = c \t"},
        {"Varentis", "Empty", ""},
        {"Varentis", "Cr", "x\r"},
        {"Varentis", "client", "<none>"},
        {"Varentis", "no equals sign", "<none>"},
        {"Varentis", ";Hidden", "<none>"},
        {"Varentis", "Later", "yes"},
        {"Varentis", "Last", "no line end"},
        {"varentis", "Client", "lower"},
        {"Other", "Key", "1"},
        {"Other", "Client", "<none>"},
        {"", "Top", "<none>"},
        {"Missing", "Key", "<none>"},
    };
    int row = 0;
    for (const Row& r : rows) {
        ++row;
        EXPECT_EQ(r.value, Query(profile, r.application, r.key)) << "row " << row;
    }
    // With a null fallback a missing key reads as the empty text.
    EXPECT_EQ("", Query(profile, "Missing", "Key", nullptr));
    // A null application or key finds nothing, so the fallback comes back.
    EXPECT_EQ("<none>", Query(profile, nullptr, "Key"));
    EXPECT_EQ("<none>", Query(profile, "Varentis", nullptr));
    EXPECT_EQ(0, ProfileClose(profile));
    // A closed handle finds nothing.
    EXPECT_EQ("<none>", Query(profile, "Varentis", "Client"));
}

TEST_F(ProfileTest, OpenFailsToTheNullHandle) {
    ASSERT_EQ(0, mkdir(temp_.File("dir").c_str(), 0700));
    // A folder, an unmapped drive and an empty path all fail to the null handle, as a null path
    // does.
    for (const char* path : {"P:\\missing.ini", "P:\\dir", "Q:\\any.ini", ""}) {
        EXPECT_EQ(kProfileBoth, ProfileOpen(path)) << path;
    }
    EXPECT_EQ(kProfileBoth, ProfileOpen(nullptr));
    EXPECT_EQ(0, ProfileClose(kProfileBoth));
}

TEST_F(ProfileTest, NullHandleAsksTheUserThenTheSystem) {
    WriteFile(temp_.File("user.ini"), "[A]\nboth=user\nuser=only\n");
    WriteFile(temp_.File("system.ini"), "[A]\nboth=system\nsystem=only\n");
    ScopedEnv user("TOVIX_USER_PROFILE", temp_.File("user.ini").c_str());
    ScopedEnv system("TOVIX_SYSTEM_PROFILE", temp_.File("system.ini").c_str());
    struct Row {
        const char* key;
        const char* both; // through the null handle
        const char* user; // from the user profile alone
    };
    const Row rows[] = {
        {"both", "user", "user"},
        {"user", "only", "only"},
        {"system", "only", "<none>"},
        {"neither", "<none>", "<none>"},
    };
    int row = 0;
    for (const Row& r : rows) {
        ++row;
        char area[64];
        // Through the null handle, "both" comes from the user profile and "system" from the system
        // one. ProfileQueryUserText never looks at the system profile.
        EXPECT_EQ(r.both, Query(kProfileBoth, "A", r.key)) << "row " << row;
        ProfileQueryUserText("A", r.key, "<none>", area, sizeof area);
        EXPECT_EQ(std::string(r.user), area) << "row " << row;
    }
    // Read at every query: a change shows at once, a missing file reads as empty.
    WriteFile(temp_.File("user.ini"), "[A]\nboth=changed\n");
    EXPECT_EQ("changed", Query(kProfileBoth, "A", "both"));
    // Pointing the variable at a file that does not exist makes the user profile read as empty, so
    // the next query falls through to the system value.
    setenv("TOVIX_USER_PROFILE", temp_.File("gone.ini").c_str(), 1);
    EXPECT_EQ("system", Query(kProfileBoth, "A", "both"));
    setenv("TOVIX_SYSTEM_PROFILE", temp_.File("gone.ini").c_str(), 1);
    EXPECT_EQ("<none>", Query(kProfileBoth, "A", "both"));
}

TEST_F(ProfileTest, UserProfileDefaultsToTheConfigurationFolder) {
    ASSERT_EQ(0, mkdir(temp_.File("xdg").c_str(), 0700));
    ASSERT_EQ(0, mkdir(temp_.File("xdg/tovix").c_str(), 0700));
    WriteFile(temp_.File("xdg/tovix/user.ini"), "[A]\nk=xdg\n");
    ASSERT_EQ(0, mkdir(temp_.File(".config").c_str(), 0700));
    ASSERT_EQ(0, mkdir(temp_.File(".config/tovix").c_str(), 0700));
    WriteFile(temp_.File(".config/tovix/user.ini"), "[A]\nk=home\n");
    // With the user variable unset, the location comes from XDG_CONFIG_HOME or HOME.
    ScopedEnv user("TOVIX_USER_PROFILE", nullptr);
    ScopedEnv home("HOME", temp_.path.c_str());
    struct Row {
        const char* xdg; // XDG_CONFIG_HOME; null: unset
        const char* value;
    };
    const std::string xdg = temp_.File("xdg");
    // Only an absolute XDG_CONFIG_HOME is used (xdg/tovix/user.ini). Unset, empty or relative, it
    // falls back to HOME/.config/tovix/user.ini.
    const Row rows[] = {
        {xdg.c_str(), "xdg"},
        {nullptr, "home"},
        {"", "home"},
        {"relative/xdg", "home"},
    };
    int row = 0;
    for (const Row& r : rows) {
        ++row;
        ScopedEnv config("XDG_CONFIG_HOME", r.xdg);
        char area[16];
        ProfileQueryUserText("A", "k", "<none>", area, sizeof area);
        EXPECT_EQ(std::string(r.value), area) << "row " << row;
    }
}

TEST_F(ProfileTest, CutValuesGiveTheFullLength) {
    WriteFile(temp_.File("p.ini"), "[A]\nk=abcdef\n");
    ProfileHandle profile = ProfileOpen("P:\\p.ini");
    ASSERT_NE(kProfileBoth, profile);
    struct Row {
        const char* key;
        const char* fallback;
        std::uint32_t size;
        const char* text; // null: nothing written
        std::uint32_t length;
    };
    // For example, size 6 with "abcdef" writes "abcde" and a terminator yet returns 6. Size 0
    // writes nothing. A missing key with a null fallback returns 0.
    const Row rows[] = {
        {"k", nullptr, 10, "abcdef", 6},    {"k", nullptr, 7, "abcdef", 6},
        {"k", nullptr, 6, "abcde", 6},      {"k", nullptr, 1, "", 6},
        {"k", nullptr, 0, nullptr, 6},      {"x", "fallback", 9, "fallback", 8},
        {"x", "fallback", 8, "fallbac", 8}, {"x", "fallback", 0, nullptr, 8},
        {"x", nullptr, 1, "", 0},           {"x", nullptr, 0, nullptr, 0},
    };
    int row = 0;
    for (const Row& r : rows) {
        ++row;
        char area[16];
        std::memset(area, 0xCC, sizeof area);
        EXPECT_EQ(r.length, ProfileQueryText(profile, "A", r.key, r.fallback, area, r.size))
            << "row " << row;
        // The written count includes the terminator. Every byte past it must still be 0xCC, so
        // nothing was written beyond it.
        std::size_t written = r.text != nullptr ? std::strlen(r.text) + 1 : 0;
        if (r.text != nullptr) {
            EXPECT_STREQ(r.text, area) << "row " << row;
        }
        for (std::size_t i = written; i < sizeof area; ++i) {
            EXPECT_EQ('\xCC', area[i]) << "row " << row << ", byte " << i;
        }
    }
    // With no area at all, the query still returns the full length, 6.
    EXPECT_EQ(6u, ProfileQueryText(profile, "A", "k", nullptr, nullptr, 5));
    ProfileClose(profile);
}

} // namespace
