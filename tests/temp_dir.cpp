/*
 * Gives tests a scratch folder that cleans up after itself, a scoped change of working folder, and
 * whole-file reads and writes that keep bytes as they are.
 */
#include "temp_dir.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device random;
    for (;;) {
        fs::path candidate = fs::temp_directory_path() / ("kruv-test-" + std::to_string(random()));
        // False means the name is taken: the loop draws another number. Other failures throw.
        if (fs::create_directory(candidate)) {
            path = candidate.string();
            break;
        }
    }
    // Reachable by an unprivileged child where the system has permissions.
    fs::permissions(path, fs::perms::all);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Rights are added to each entry before the increment opens it, so a folder a test had locked
    // can still be entered and emptied.
    for (auto it = fs::recursive_directory_iterator(path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
}

std::vector<std::string> TempDir::names() const {
    return names_in(path);
}

std::vector<std::string> names_in(const std::string &folder) {
    std::vector<std::string> found;
    for (const auto &entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    // Directory iteration has no set order.
    std::sort(found.begin(), found.end());
    return found;
}

// The old folder is saved before the change, so nested objects unwind correctly.
InFolder::InFolder(const std::string &folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
}

InFolder::~InFolder() {
    fs::current_path(previous_);
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // A missing or empty file gives an empty string.
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string &path, const std::string &content) {
    // The temporary stream closes here, so the content is written out before returning.
    std::ofstream(path, std::ios::binary) << content;
}
