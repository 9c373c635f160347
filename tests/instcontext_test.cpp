// The context queries built on the pool: the owner window, the disable flag and the
// installed products of the catalogue.
#include "instvar.h"
#include "pooltest.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Every byte of the text adds its code minus '0' after multiplying by ten, with the sum kept in 32
// bits. For "12a": 1, then 12, then 12*10 + ('a' - 48 = 49) = 169.
TEST_F(PoolTest, OwnerWindowFromDecimalText) {
    struct Row {
        const char* value;
        std::uint32_t handle;
    };
    const Row rows[] = {
        {nullptr, 0},
        {"", 0},
        {"1234", 1234},
        {"12a", 169},
        {"-", 4294967293u},                                        // a minus sign adds 45 - 48
        {"-1", 4294967267u},                                       // then -3 * 10 + 1
        {"4294967296", 0},                                         // wraps around
        {"0000000000000000000000000000000000000000000000042", 42}, // 49 characters: whole
        {"00000000000000000000000000000000000000000000000042", 0}, // 50: too long, none
    };
    // The counter labels each row's failures, because Row carries no name.
    int row = 0;
    for (const Row& owner : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        // The variable takes the row's value, nullptr included, while QueryOwnerWindow runs.
        ScopedEnv env("KPXIOWNER", owner.value);
        EXPECT_EQ(QueryOwnerWindow(), owner.handle);
    }
    // With the pool holding 77 and the environment holding 99, the query returns the pool's value.
    ASSERT_EQ(SetInstallVar("KPXIOWNER", "77"), 1);
    ScopedEnv env("KPXIOWNER", "99");
    EXPECT_EQ(QueryOwnerWindow(), 77u); // the pool wins here too
}

// Only "yes" in any letter case returns 1 and stores "TRUE". Anything else, a trailing space or an
// extra letter included, returns 0 and stores "FALSE".
TEST_F(PoolTest, DisableFlagFromYesOrNo) {
    struct Row {
        const char* answer;
        std::int32_t result;
        const char* stored;
    };
    const Row rows[] = {
        {"yes", 1, "TRUE"},   {"YES", 1, "TRUE"}, {"yEs", 1, "TRUE"}, {"no", 0, "FALSE"},
        {"YES ", 0, "FALSE"}, {"Y", 0, "FALSE"},  {"", 0, "FALSE"},   {"yess", 0, "FALSE"},
    };
    int row = 0;
    for (const Row& flag : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        EXPECT_EQ(SetDisableFlag(flag.answer), flag.result);
        // A 16-byte area holds both "TRUE" and "FALSE" with their terminators.
        char area[16];
        std::uint32_t size = 16;
        EXPECT_EQ(QueryInstallVar("KPXIDISABLE", area, &size), 1);
        EXPECT_STREQ(area, flag.stored);
    }
    // Removing the variable first shows that a null answer returns 0 and stores nothing, since the
    // query that follows finds no KPXIDISABLE.
    ASSERT_EQ(SetInstallVar("KPXIDISABLE", nullptr), 1);
    EXPECT_EQ(SetDisableFlag(nullptr), 0);
    char area[16];
    std::uint32_t size = 16;
    EXPECT_EQ(QueryInstallVar("KPXIDISABLE", area, &size), 0);
}

// The catalogue mixes LF and CRLF line ends. L has a 129-character FilePath and a 128-character
// WorkPath, and E has an empty FilePath.
class CatalogueTest : public PoolTest {
  protected:
    CatalogueTest() {
        WriteFile(folder_.File("catalogue.ini"),
                  "[KPXINST_A_B_C]\nApplicationName=a\nFilePath=C:\\A\n"
                  "[KPXINST_P_Q_R]\r\nApplicationName=P\r\nWorkPath=D:\\P\\WORK\r\n"
                  "[KPXINST_L_Q_R]\nApplicationName=L\nFilePath=" +
                      std::string(129, 'f') + "\nWorkPath=" + std::string(128, 'w') +
                      "\n"
                      "[KPXINST_E_Q_R]\nApplicationName=E\nFilePath=\nWorkPath=W\n");
    }
};

// Both fields start as "old-file" and "old-work", so any field the lookup does not fill keeps that
// text. In the P row, the CRLF section still supplies WorkPath while the absent FilePath stays as
// it was.
TEST_F(CatalogueTest, ProductLookup) {
    struct Row {
        const char* product;
        const char* part2;
        const char* part3;
        std::int32_t result;
        std::string filePath;
        std::string workPath;
    };
    const Row rows[] = {
        {"A", "B", "C", 0, "old-file", "old-work"}, // "ApplicationName" is a lower-case a
        {"P", "Q", "R", 1, "old-file", "D:\\P\\WORK"},
        {"L", "Q", "R", 1, "old-file", std::string(128, 'w')}, // 129 characters: no fit
        {"E", "Q", "R", 1, "old-file", "W"},                   // empty: the field stays
        {"X", "Q", "R", 0, "old-file", "old-work"},
        {"P", "q", "R", 0, "old-file", "old-work"}, // application names are case-sensitive
    };
    // KPXINIFILENAME points the lookup at the catalogue written by the fixture.
    ScopedEnv ini("KPXINIFILENAME", folder_.File("catalogue.ini").c_str());
    int row = 0;
    for (const Row& lookup : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        ProductPaths paths;
        std::strcpy(paths.FilePath, "old-file");
        std::strcpy(paths.WorkPath, "old-work");
        EXPECT_EQ(QueryInstalledProduct(lookup.product, lookup.part2, lookup.part3, &paths),
                  lookup.result);
        EXPECT_EQ(paths.FilePath, lookup.filePath);
        EXPECT_EQ(paths.WorkPath, lookup.workPath);
    }
}

// The 0xCC fill shows that a failed lookup writes nothing, not even a terminator.
TEST_F(CatalogueTest, CaseOfApplicationNameCounts) {
    ScopedEnv ini("KPXINIFILENAME", folder_.File("catalogue.ini").c_str());
    ProductPaths paths;
    std::memset(&paths, 0xCC, sizeof paths);
    EXPECT_EQ(QueryInstalledProduct("A", "B", "C", &paths), 0);
    EXPECT_EQ(static_cast<unsigned char>(paths.FilePath[0]), 0xCC);
    EXPECT_EQ(QueryInstalledProduct("a", "B", "C", &paths), 0); // the application is KPXINST_a_B_C
}

// Each null part, and a null destination, returns 0 even though section P_Q_R exists. A
// 250-character part also returns 0.
TEST_F(CatalogueTest, NullPartsAndOverlongNames) {
    ScopedEnv ini("KPXINIFILENAME", folder_.File("catalogue.ini").c_str());
    ProductPaths paths = {};
    EXPECT_EQ(QueryInstalledProduct(nullptr, "Q", "R", &paths), 0);
    EXPECT_EQ(QueryInstalledProduct("P", nullptr, "R", &paths), 0);
    EXPECT_EQ(QueryInstalledProduct("P", "Q", nullptr, &paths), 0);
    EXPECT_EQ(QueryInstalledProduct("P", "Q", "R", nullptr), 0); // found, but nowhere to put it
    const std::string longPart(250, 'Q');
    EXPECT_EQ(QueryInstalledProduct("P", longPart.c_str(), "R", &paths), 0);
}

// No KPXINIFILENAME is set here, so the lookup reads the file named by TOVIX_USER_PROFILE.
TEST_F(CatalogueTest, WithoutCatalogueTheUserProfileAnswers) {
    WriteFile(getenv("TOVIX_USER_PROFILE"), "[KPXINST_U_V_W]\nApplicationName=U\nFilePath=F\n");
    ProductPaths paths = {};
    EXPECT_EQ(QueryInstalledProduct("U", "V", "W", &paths), 1);
    EXPECT_STREQ(paths.FilePath, "F");
    // A catalogue name too long to arrive whole counts as absent, too.
    const std::string longName(300, 'n');
    // With the 300-character name set, the profile still answers, exactly as when no catalogue is
    // named.
    ScopedEnv ini("KPXINIFILENAME", longName.c_str());
    EXPECT_EQ(QueryInstalledProduct("U", "V", "W", &paths), 1);
}

} // namespace
