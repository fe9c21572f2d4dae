#include "scripted_stdin.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

void script_stdin(const std::string &input) {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("kruv-test-stdin-" + std::to_string(std::random_device()())))
                                        .string();
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << input;
    }
    if (freopen(path.c_str(), "rb", stdin) == nullptr)
        throw std::runtime_error("freopen");
    // Standard input keeps the file open: on POSIX systems its name goes at
    // once; Windows keeps the name of an open file, so it goes at the end.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    static bool removal_at_exit = false;
    if (!removal_at_exit) {
        removal_at_exit = true;
        atexit([] {
            fclose(stdin);
            std::error_code at_exit;
            std::filesystem::remove(path, at_exit);
        });
    }
}
