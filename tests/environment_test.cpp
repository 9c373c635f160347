// The process environment: what a process sets for itself alone is not what it hands on.
#include "environment.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Walks the array until it reaches a null pointer, so the array must end with one.
std::vector<std::string> Entries(char* const* environment) {
    std::vector<std::string> entries;
    for (char* const* entry = environment; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

bool Holds(const std::vector<std::string>& entries, const std::string& entry) {
    for (const std::string& held : entries) {
        if (held == entry) {
            return true;
        }
    }
    return false;
}

// A value set for self changes what EnvironmentLookup returns but not what EnvironmentForChildren
// hands on. A variable that was absent stays absent, and one that was present keeps its earlier
// value, even after being set twice.
TEST(Environment, WhatIsSetForSelfAloneIsHandedOnAsItWas) {
    ScopedEnv absent("TOVIX_TEST_OWN_ABSENT", nullptr);
    ScopedEnv present("TOVIX_TEST_OWN_PRESENT", "before");
    ScopedEnv other("TOVIX_TEST_OTHER", "kept");
    ASSERT_EQ(EnvironmentSetForSelf("TOVIX_TEST_OWN_ABSENT", "mine"), 0);
    ASSERT_EQ(EnvironmentSetForSelf("TOVIX_TEST_OWN_PRESENT", "mine"), 0);
    ASSERT_EQ(EnvironmentSetForSelf("TOVIX_TEST_OWN_PRESENT", "mine again"), 0);
    EXPECT_STREQ(EnvironmentLookup("TOVIX_TEST_OWN_ABSENT"), "mine");
    EXPECT_STREQ(EnvironmentLookup("TOVIX_TEST_OWN_PRESENT"), "mine again");
    const std::vector<std::string> handed = Entries(EnvironmentForChildren());
    EXPECT_TRUE(Holds(handed, "TOVIX_TEST_OWN_PRESENT=before"));
    EXPECT_TRUE(Holds(handed, "TOVIX_TEST_OTHER=kept"));
    for (const std::string& entry : handed) {
        // rfind(prefix, 0) returns 0 only when the entry starts with the prefix, so no entry may
        // name the variable at all.
        EXPECT_NE(entry.rfind("TOVIX_TEST_OWN_ABSENT=", 0), 0u) << entry;
        EXPECT_NE(entry, "TOVIX_TEST_OWN_PRESENT=mine again");
    }
    // A null name, an empty name and a name containing '=' are each refused, and so is a null
    // value.
    for (const char* name : {static_cast<const char*>(nullptr), "", "A=B"}) {
        EXPECT_NE(EnvironmentSetForSelf(name, "x"), 0);
    }
    EXPECT_NE(EnvironmentSetForSelf("TOVIX_TEST_OTHER", nullptr), 0);
}

} // namespace
