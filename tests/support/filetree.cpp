/*
 * Turns a FileTree map into files and folders below a root, and reads one back in the same form,
 * so a test can lay out input, run a program and compare what it left. Entries equal to kEmptyDir
 * stand for empty folders both ways; a folder that holds anything is implied by its files and has
 * no entry of its own.
 */
#include "filetree.h"

#include "testenv.h"

#include <filesystem>

namespace fs = std::filesystem;

void LayTree(const std::string& root, const FileTree& tree) {
    for (const auto& [path, content] : tree) {
        const fs::path full = fs::path(root) / path;
        // A kEmptyDir value makes a folder, never a file.
        if (content == kEmptyDir) {
            fs::create_directories(full);
        } else {
            fs::create_directories(full.parent_path());
            WriteFile(full.string(), content);
        }
    }
}

FileTree ReadTree(const std::string& root) {
    FileTree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        if (it->is_directory()) {
            // Only empty folders get an entry, so a tree laid by LayTree reads back the same.
            if (fs::is_empty(it->path())) {
                tree[relative] = kEmptyDir;
            }
        } else {
            tree[relative] = ReadFile(it->path().string());
        }
    }
    return tree;
}
