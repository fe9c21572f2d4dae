#include "scripted_stdin.h"

#include <cstdio>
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
}
