// Test support: the files below a folder as one value, to lay out before a program runs and
// to compare with what it left.
#pragma once

#include <map>
#include <string>

// Relative path -> content, or kEmptyDir for an empty folder.
using FileTree = std::map<std::string, std::string>;

inline constexpr const char* kEmptyDir = "<dir>";

// Lays `tree` below `root`, making the folders on the way.
void LayTree(const std::string& root, const FileTree& tree);

// The files below `root`, and its empty folders.
FileTree ReadTree(const std::string& root);
