/*
 * Puts the null device on each closed standard descriptor, going up from 0 so that lower ones are
 * already taken.
 */
#include "descriptors.h"

#include "console.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void open_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is this one.
        int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
        // Writes to the null device succeed, so the loss is recorded here.
        if (fd == STDOUT_FILENO)
            console_failed(EBADF);
    }
}
