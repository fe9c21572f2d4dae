// Folders and files for tests, on every system.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A fresh folder, removed with all it holds at the end of the test.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path;
    std::string file(const std::string &name) const {
        return (std::filesystem::path(path) / name).string();
    }
    std::vector<std::string> names() const; // sorted
};

// Works in `folder` for the lifetime of the object.
class InFolder {
  public:
    explicit InFolder(const std::string &folder);
    ~InFolder();

  private:
    std::filesystem::path previous_;
};

// The names of what folder holds, sorted.
std::vector<std::string> names_in(const std::string &folder);
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);
