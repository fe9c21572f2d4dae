#include "replace.h"

#include "interrupt_posix.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char target_name[PATH_MAX];
char temp_name[PATH_MAX + 8];

// The replacement keeps the permissions of the file it replaces; a new file
// gets those that creating it with fopen would give.
bool writable_mode(const char *name, mode_t *mode) {
    int existing = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (existing >= 0) {
        struct stat status;
        bool known = fstat(existing, &status) == 0;
        int saved = errno;
        close(existing);
        errno = saved;
        if (known)
            *mode = status.st_mode & 07777;
        return known;
    }
    if (errno != ENOENT)
        return false;
    mode_t mask = umask(0);
    umask(mask);
    *mode = 0666 & ~mask;
    return true;
}

void discard(int fd) {
    int saved = errno;
    if (fd >= 0)
        close(fd);
    unlink(temp_name);
    set_pending_temp_file(nullptr);
    errno = saved;
}

} // namespace

FILE *replacement_begin(const char *name) {
    if (strlen(name) >= sizeof target_name) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    mode_t mode;
    if (!writable_mode(name, &mode))
        return nullptr;
    strcpy(target_name, name);
    snprintf(temp_name, sizeof temp_name, "%s.XXXXXX", name);

    sigset_t previous;
    block_interrupts(&previous);
    int fd = mkostemp(temp_name, O_CLOEXEC);
    int saved = errno;
    if (fd >= 0)
        set_pending_temp_file(temp_name);
    restore_interrupts(&previous);
    if (fd < 0) {
        errno = saved;
        return nullptr;
    }

    if (fchmod(fd, mode) != 0) {
        discard(fd);
        return nullptr;
    }
    FILE *file = fdopen(fd, "wb");
    if (file == nullptr)
        discard(fd);
    return file;
}

int replacement_commit(FILE *file) {
    errno = 0;
    bool failed = fflush(file) != 0 || ferror(file) != 0 || fsync(fileno(file)) != 0;
    int saved = errno != 0 ? errno : EIO;
    if (fclose(file) != 0 && !failed) {
        failed = true;
        saved = errno;
    }
    if (!failed) {
        sigset_t previous;
        block_interrupts(&previous);
        if (rename(temp_name, target_name) == 0) {
            set_pending_temp_file(nullptr);
        } else {
            failed = true;
            saved = errno;
        }
        restore_interrupts(&previous);
    }
    if (failed) {
        errno = saved;
        discard(-1);
        return -1;
    }
    // Make the rename itself durable; the new content is already synced.
    int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return 0;
}
