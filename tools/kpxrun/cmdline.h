// kpxrun's command line: the options read into one plain record, before anything is done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One --set or --unset, in the order given.
struct VarChange {
    std::string name;
    std::string value;
    bool remove = false; // --unset: value is unused
};

// One --query: the name as given (the library upper-cases it) and the value area's size.
struct VarQuery {
    std::string name;
    std::uint32_t size = 0;
};

struct HostCommand {
    bool help = false;
    bool probeDisplay = false; // --probe-display: that question alone, nothing else done
    bool hasBlock = false;
    std::string blockFile;
    std::vector<VarChange> changes;
    std::vector<VarQuery> queries;
    bool hasDump = false;
    std::string dumpFile;             // "-" for stdout
    std::vector<std::string> program; // PROGRAM and its arguments; empty: none
};

// The value area a query gets when no SIZE is given, and the largest SIZE taken.
inline constexpr std::uint32_t kDefaultQuerySize = 255;
inline constexpr std::uint32_t kMaxQuerySize = 1000000;

// Reads argv[1..argc-1] into *command. Returns true, or false with a one-line reason in
// *error (without the "kpxrun: " lead) for a usage error. --help anywhere before "--"
// sets command->help and ends the reading; --probe-display is taken only on its own.
bool ParseHostCommand(int argc, const char* const* argv, HostCommand* command, std::string* error);

// Splits a --query argument: NAME:SIZE when the text after the last ':' is non-empty and
// all decimal digits, else the whole argument is the name and SIZE is the default.
// Returns false (with *error) when SIZE is above kMaxQuerySize or the name is empty.
bool ParseQuery(const std::string& argument, VarQuery* query, std::string* error);

// The usage text printed by --help.
extern const char kHostUsage[];
