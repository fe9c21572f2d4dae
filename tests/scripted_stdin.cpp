#include "scripted_stdin.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

void script_stdin(const std::string &input) {
    char path[] = "/tmp/kruv-stdin-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        throw std::runtime_error("mkstemp");
    if (write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        throw std::runtime_error("write");
    close(fd);
    if (freopen(path, "r", stdin) == nullptr)
        throw std::runtime_error("freopen");
    unlink(path);
}
