// The manual pages: each passes groff's man macros with every warning on and gives none,
// each page that only points to another points to one that is there, and kpxrun's page
// describes exactly the options `kpxrun --help` lists.
#include "testenv.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kManDir = TOVIX_MAN_DIR;

// The items of a comma-separated list.
std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> items;
    std::stringstream stream(list);
    std::string item;
    while (std::getline(stream, item, ',')) {
        items.push_back(item);
    }
    return items;
}

TEST(ManPages, PassTheMacrosWithoutWarning) {
    const std::vector<std::string> pages = Split(TOVIX_MAN_PAGES);
    ASSERT_EQ(pages.size(), 6u);
    for (const std::string& page : pages) {
        // -t: tables through tbl; -ww: every warning; CHECKSTYLE: the macros' own checks.
        const RunResult lint = RunProgram(
            {TOVIX_GROFF, "-t", "-man", "-ww", "-z", "-rCHECKSTYLE=3", kManDir + "/" + page});
        EXPECT_EQ(lint.exitCode, 0) << page;
        EXPECT_EQ(lint.err, "") << page;
        // An empty page passes the macros too: each names itself and has its sections.
        const std::string text = ReadFile(kManDir + "/" + page);
        for (const char* part : {".TH ", "\n.SH NAME\n", "\n.SH SYNOPSIS\n", "\n.SH DESCRIPTION\n",
                                 "\n.SH SEE ALSO\n"}) {
            EXPECT_NE(text.find(part), std::string::npos) << page << " lacks " << part;
        }
    }
}

TEST(ManPages, EachCallFindsTheLibraryPage) {
    const std::vector<std::string> links = Split(TOVIX_MAN_LINKS);
    ASSERT_EQ(links.size(), 6u);
    for (const std::string& link : links) {
        EXPECT_EQ(ReadFile(kManDir + "/" + link), ".so man3/tovixvars.3\n") << link;
        // The page lists the call under NAME, so a search by name finds it too.
        const std::string name = link.substr(0, link.find('.'));
        const std::string page = ReadFile(kManDir + "/tovixvars.3");
        const std::string names = page.substr(0, page.find(".SH SYNOPSIS"));
        EXPECT_NE(names.find(name), std::string::npos) << name;
    }
}

// The options `kpxrun --help` lists, one per line that starts with two blanks and "--".
std::set<std::string> HelpOptions(const std::string& help) {
    std::set<std::string> options;
    const std::regex line(R"(^  (--[a-z][a-z-]*))");
    std::istringstream stream(help);
    std::string text;
    while (std::getline(stream, text)) {
        std::smatch match;
        if (std::regex_search(text, match, line)) {
            options.insert(match[1]);
        }
    }
    return options;
}

// The options the page's OPTIONS section describes, one per tagged paragraph.
std::set<std::string> PageOptions(const std::string& page) {
    std::set<std::string> options;
    const std::string::size_type start = page.find("\n.SH OPTIONS\n");
    const std::string::size_type end = page.find("\n.SH ", start + 1);
    std::istringstream stream(page.substr(start, end - start));
    const std::regex tag(R"(^\.BI? (--[a-z][a-z-]*))");
    const std::regex escapedHyphen(R"(\\-)");
    std::string text;
    bool tagLine = false;
    while (std::getline(stream, text)) {
        text = std::regex_replace(text, escapedHyphen, "-");
        std::smatch match;
        if (tagLine && std::regex_search(text, match, tag)) {
            options.insert(match[1]);
        }
        tagLine = text == ".TP";
    }
    return options;
}

TEST(ManPages, KpxrunPageAndHelpListTheSameOptions) {
    const RunResult help = RunProgram({ProgramPath("kpxrun"), "--help"});
    ASSERT_EQ(help.exitCode, 0);
    const std::set<std::string> helpOptions = HelpOptions(help.out);
    const std::set<std::string> pageOptions = PageOptions(ReadFile(kManDir + "/kpxrun.1"));
    ASSERT_GE(helpOptions.size(), 6u) << help.out;
    for (const std::string& option : helpOptions) {
        EXPECT_EQ(pageOptions.count(option), 1u) << option << " is in --help, not in the page";
    }
    for (const std::string& option : pageOptions) {
        if (helpOptions.count(option) == 0) {
            ADD_FAILURE() << option << " is in the page, not in --help";
        }
    }
}

} // namespace
