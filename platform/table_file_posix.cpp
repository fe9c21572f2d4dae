// The writer's calls on Linux. Every handler of the program restarts the
// calls it interrupts.
#include "file_calls.h"
#include "table_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

// A lock has no error of its own; "busy" tells a player more than EAGAIN's
// "temporarily unavailable".
const int NOT_FOUND = ENOENT, ALREADY_THERE = EEXIST, FILE_TOO_LARGE = EFBIG, NO_ROOM = ENOSPC,
          HELD = EBUSY, NOT_ASKED = EOPNOTSUPP;

namespace {

bool copies_on_write(const struct statfs &fs) {
    const long btrfs = 0x9123683E, zfs = 0x2fc12fc1, bcachefs = 0xca451a4e, nilfs = 0x3434;
    return fs.f_type == btrfs || fs.f_type == zfs || fs.f_type == bcachefs || fs.f_type == nilfs;
}

} // namespace

int open_existing(const char *name, FileRef *file, bool *readable, bool *stream) {
    struct stat status;
    if (stat(name, &status) != 0)
        return errno;
    int fd = -1;
    if (S_ISREG(status.st_mode))
        fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    *readable = fd >= 0;
    if (fd < 0 && (!S_ISREG(status.st_mode) || errno == EACCES))
        fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    if (fstat(fd, &status) != 0) {
        int error = errno;
        close(fd);
        return error;
    }
    *stream = !S_ISREG(status.st_mode);
    *file = fd;
    return 0;
}

void folder_of(const char *path, char *folder, size_t room) {
    const char *slash = strrchr(path, '/');
    if (slash == nullptr) {
        snprintf(folder, room, ".");
    } else {
        int length = slash == path ? 1 : static_cast<int>(slash - path);
        snprintf(folder, room, "%.*s", length, path);
    }
}

int new_file_path(const char *name, char *path, size_t room) {
    if (snprintf(path, room, "%s", name) >= static_cast<int>(room))
        return ENAMETOOLONG;
    for (int links = 0; links < 40; ++links) {
        struct stat status;
        if (lstat(path, &status) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(status.st_mode))
            return 0;
        char target[PATH_ROOM];
        ssize_t length = readlink(path, target, sizeof target - 1);
        if (length < 0)
            return errno;
        target[length] = '\0';
        char folder[PATH_ROOM];
        folder_of(path, folder, sizeof folder);
        int made = target[0] == '/' ? snprintf(path, room, "%s", target)
                                    : snprintf(path, room, "%s/%s", folder, target);
        if (made >= static_cast<int>(room))
            return ENAMETOOLONG;
    }
    return ELOOP;
}

// Blocks given beyond the end change nothing a reader sees; the write
// uses them.
int reserve_room(FileRef file, uint64_t from, uint64_t to) {
    int reserved = fallocate(static_cast<int>(file), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                             static_cast<off_t>(to - from));
    return reserved == 0 ? 0 : errno;
}

// Made as any new file is made there, 0666 through the umask or the
// folder's default ACL.
int create_new(const char *path, FileRef *file) {
    int fd = openat(AT_FDCWD, path, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    *file = fd;
    return 0;
}

// lockf, fcntl and flock locks all count. Where the filesystem has no
// locks, there is nothing to wait for. The close lets the lock go.
int try_lock(FileRef file) {
    int fd = static_cast<int>(file);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &whole) != 0 && (errno == EAGAIN || errno == EACCES))
        return HELD;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return HELD;
    return 0;
}

int close_file(FileRef file) {
    return close(static_cast<int>(file)) == 0 ? 0 : errno;
}

int remove_file(FileRef, const char *path) {
    return unlink(path) == 0 ? 0 : errno;
}

void sync_folder(const char *folder) {
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

int read_at(FileRef file, char *buffer, size_t size, uint64_t offset, size_t *got) {
    ssize_t n = pread(static_cast<int>(file), buffer, size, static_cast<off_t>(offset));
    *got = n > 0 ? static_cast<size_t>(n) : 0;
    return n >= 0 ? 0 : errno;
}

int write_at(FileRef file, const char *content, size_t size, uint64_t offset, size_t *written) {
    int fd = static_cast<int>(file);
    size_t done = 0;
    int error = 0;
    while (done < size) {
        ssize_t n = offset == AT_POSITION ? write(fd, content + done, size - done)
                                          : pwrite(fd, content + done, size - done,
                                                   static_cast<off_t>(offset + done));
        if (n <= 0) {
            error = n == 0 ? EIO : errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    *written = done;
    return error;
}

int truncate_to(FileRef file, uint64_t length) {
    return ftruncate(static_cast<int>(file), static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int sync_file(FileRef file) {
    return fsync(static_cast<int>(file)) == 0 ? 0 : errno;
}

// Some filesystems (FUSE) tell no sizes at all: no room is refused there.
// A file holds whole blocks up to its first hole, the end of its data
// where it has none. Root may take the blocks kept for root; the user or
// group a filesystem names for them (resuid, resgid) is not known here.
int space_for(FileRef file, const char *folder, Space *space) {
    *space = {0, 0, UINT64_MAX, 1, false, UINT64_MAX};
    struct statfs fs;
    struct stat status;
    int fd = static_cast<int>(file);
    if (file != NO_FILE ? fstat(fd, &status) != 0 || fstatfs(fd, &fs) != 0
                        : statfs(folder, &fs) != 0)
        return errno;
    uint64_t block = static_cast<uint64_t>(fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize);
    if (block == 0)
        block = 1;
    if (file != NO_FILE) {
        space->length = static_cast<uint64_t>(status.st_size);
        off_t hole = lseek(fd, 0, SEEK_HOLE);
        uint64_t data = hole > 0 ? static_cast<uint64_t>(hole) : 0;
        space->kept = (data + block - 1) / block * block;
    }
    if (fs.f_blocks != 0) {
        space->block = block;
        space->free = (geteuid() == 0 ? fs.f_bfree : fs.f_bavail) * block;
    }
    space->copy_on_write = copies_on_write(fs);
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        space->size_limit = limit.rlim_cur;
    return 0;
}
