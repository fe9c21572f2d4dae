#include "table_file.h"

#include "signals.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

const int FILE_TOO_LARGE = EFBIG;

namespace {

// As many links as the system itself follows in one path.
constexpr int MAX_LINKS = 40;

// Where a new table goes: the path the name's links finally lead to, which
// does not exist yet, and its folder.
struct NewPlace {
    char path[PATH_MAX];
    const char *base; // the last component, in path
    int folder_fd;
    bool append_only;
};

int copy(char *to, size_t size, const char *from) {
    if (strlen(from) >= size)
        return ENAMETOOLONG;
    strcpy(to, from);
    return 0;
}

// Follows name through symbolic links: writing through a dangling link
// makes the file it names.
int resolve(const char *name, NewPlace *place) {
    char *target = place->path;
    int error = copy(target, sizeof place->path, name);
    for (int links = 0; error == 0; ++links) {
        struct stat status;
        if (lstat(target, &status) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(status.st_mode))
            return 0;
        if (links == MAX_LINKS)
            return ELOOP;
        char link[PATH_MAX];
        ssize_t length = readlink(target, link, sizeof link - 1);
        if (length < 0)
            return errno;
        link[length] = '\0';
        if (link[0] == '/') {
            error = copy(target, sizeof place->path, link);
            continue;
        }
        // Relative to the folder of the link.
        char *end = strrchr(target, '/');
        size_t kept = end == nullptr ? 0 : static_cast<size_t>(end - target) + 1;
        if (kept + static_cast<size_t>(length) >= sizeof place->path)
            return ENAMETOOLONG;
        memcpy(target + kept, link, static_cast<size_t>(length) + 1);
    }
    return error;
}

int open_new_place(const char *name, NewPlace *place) {
    place->folder_fd = -1;
    place->append_only = false;
    int error = resolve(name, place);
    if (error != 0)
        return error;
    char *slash = strrchr(place->path, '/');
    place->base = slash == nullptr ? place->path : slash + 1;
    if (slash != nullptr)
        *slash = '\0';
    const char *folder = slash == nullptr ? "." : slash == place->path ? "/" : place->path;
    place->folder_fd = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (slash != nullptr)
        *slash = '/';
    if (place->folder_fd < 0)
        return errno;
    // A folder removed while the program is in it takes no file.
    struct statx status;
    if (statx(place->folder_fd, "", AT_EMPTY_PATH, STATX_NLINK, &status) == 0) {
        place->append_only = (status.stx_attributes & STATX_ATTR_APPEND) != 0;
        if (status.stx_nlink == 0)
            return ENOENT;
    }
    return 0;
}

bool no_unnamed_files(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

int open_unnamed(const NewPlace *place, mode_t mode) {
    return openat(place->folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

// Whether the end can make the new table, learnt without leaving anything
// behind: an unnamed file of that size made and dropped where the
// filesystem has them; elsewhere the folder's permissions and free space.
int check_new_place(const NewPlace *place, size_t size) {
    int probe = open_unnamed(place, 0600);
    if (probe >= 0) {
        int error = write_room(probe, size);
        close(probe);
        return error;
    }
    if (!no_unnamed_files(errno))
        return errno;
    // A table made at its own name could not be removed there should its
    // write fail.
    if (place->append_only)
        return EPERM;
    if (faccessat(place->folder_fd, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return errno;
    struct statvfs space;
    // Some filesystems (FUSE) tell no sizes at all.
    if (fstatvfs(place->folder_fd, &space) == 0 && space.f_blocks != 0 &&
        space.f_bavail * space.f_frsize < size)
        return ENOSPC;
    return 0;
}

// A write beyond the file size limit, held back during the write, only
// fails; its signal must not end the program afterwards.
void forget_file_size_signal() {
    sigset_t pending;
    if (sigpending(&pending) != 0 || !sigismember(&pending, SIGXFSZ))
        return;
    struct sigaction ignore = {}, previous;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    sigaction(SIGXFSZ, &previous, nullptr);
}

bool link_unnamed(int fd, const NewPlace *place) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, place->folder_fd, place->base, AT_SYMLINK_FOLLOW) == 0 ||
           // Without /proc, only a privileged process can name the file.
           (errno == ENOENT && linkat(fd, "", place->folder_fd, place->base, AT_EMPTY_PATH) == 0);
}

// Made as any new file is made there, 0666 through the umask or the
// folder's default ACL. EEXIST when another program took the name
// meanwhile.
int write_new(const NewPlace *place, const char *content, size_t size) {
    int error = 0;
    int fd = open_unnamed(place, 0666);
    if (fd >= 0) {
        // Nameless until it is whole: even SIGKILL leaves nothing.
        error = write_and_sync(fd, content, size);
        if (error == 0 && !link_unnamed(fd, place))
            error = errno;
        close(fd);
    } else if (no_unnamed_files(errno)) {
        // At its own name from the start; the ending signals are held, but
        // SIGKILL or a power cut inside the write may leave part of it.
        fd = openat(place->folder_fd, place->base,
                    O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0)
            return errno;
        error = write_and_sync(fd, content, size);
        if (close(fd) != 0 && error == 0)
            error = errno;
        if (error != 0)
            unlinkat(place->folder_fd, place->base, 0);
    } else {
        return errno;
    }
    if (error == 0) {
        int folder = openat(place->folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            fsync(folder);
            close(folder);
        }
    }
    return error;
}

// Another program writing the same table waits for this write to end, and
// this one for its. Where the filesystem has no such locks, no wait.
void lock_for_writing(int fd) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    while (fcntl(fd, F_OFD_SETLKW, &whole) != 0 && errno == EINTR) {
    }
}

int write_over(int fd, bool readable, const char *content, size_t size) {
    struct stat before;
    if (fstat(fd, &before) != 0)
        return errno;
    int error = rewrite_in_place(fd, readable, content, size);
    // A write clears setuid and setgid; the file's owner may set them again.
    struct stat after;
    if ((before.st_mode & (S_ISUID | S_ISGID)) != 0 && fstat(fd, &after) == 0 &&
        (after.st_mode & 07777) != (before.st_mode & 07777))
        fchmod(fd, before.st_mode & 07777);
    return error;
}

int write_stream(int fd, const char *content, size_t size) {
    size_t written;
    int error = write_at(fd, content, size, AT_POSITION, &written);
    if (close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// An existing file, opened for writing, and for reading too where it may
// be, so that its old bytes can be kept. Opening a pipe waits for its
// reader.
int open_existing(const char *name, const struct stat &status, bool *readable) {
    int fd = -1;
    if (S_ISREG(status.st_mode))
        fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    *readable = fd >= 0;
    if (fd < 0 && (!S_ISREG(status.st_mode) || errno == EACCES))
        fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return fd;
}

bool is_stream(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && !S_ISREG(status.st_mode);
}

// The name is looked at again at the end: removed, replaced or linked again
// during the run, the table goes where it leads now.
int write_where_name_leads(const char *name, const char *content, size_t size) {
    struct stat status;
    int fd = -1;
    bool readable = false;
    NewPlace place;
    place.folder_fd = -1;
    if (stat(name, &status) == 0) {
        fd = open_existing(name, status, &readable);
        if (fd < 0)
            return errno;
        if (is_stream(fd))
            return write_stream(fd, content, size);
        lock_for_writing(fd);
    } else if (errno != ENOENT) {
        return errno;
    } else if (int error = open_new_place(name, &place); error != 0) {
        if (place.folder_fd >= 0)
            close(place.folder_fd);
        return error;
    }
    // Nothing ends the program between the file's first changed byte and
    // its last.
    HeldSignals previous;
    hold_signals(&previous);
    int error =
        fd >= 0 ? write_over(fd, readable, content, size) : write_new(&place, content, size);
    forget_file_size_signal();
    release_signals(&previous);
    close(fd >= 0 ? fd : place.folder_fd);
    return error;
}

} // namespace

int read_at(FileRef file, char *buffer, size_t size, uint64_t offset, size_t *got) {
    for (;;) {
        ssize_t n = pread(static_cast<int>(file), buffer, size, static_cast<off_t>(offset));
        if (n >= 0) {
            *got = static_cast<size_t>(n);
            return 0;
        }
        if (errno != EINTR)
            return errno;
    }
}

int write_at(FileRef file, const char *content, size_t size, uint64_t offset, size_t *written) {
    int fd = static_cast<int>(file);
    size_t done = 0;
    int error = 0;
    while (done < size) {
        ssize_t n = offset == AT_POSITION ? write(fd, content + done, size - done)
                                          : pwrite(fd, content + done, size - done,
                                                   static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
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

int open_table_file(const char *name, size_t size, TableFile *file) {
    *file = {name, NO_FILE};
    struct stat status;
    if (stat(name, &status) != 0) {
        if (errno != ENOENT)
            return errno;
        NewPlace place;
        int error = open_new_place(name, &place);
        if (error == 0)
            error = check_new_place(&place, size);
        if (place.folder_fd >= 0)
            close(place.folder_fd);
        return error;
    }
    bool readable;
    int fd = open_existing(name, status, &readable);
    if (fd < 0)
        return errno;
    struct stat opened;
    int error = fstat(fd, &opened) != 0 ? errno : 0;
    if (error == 0 && !S_ISREG(opened.st_mode)) {
        file->stream = fd;
        return 0;
    }
    if (error == 0 && static_cast<uint64_t>(opened.st_size) > MAX_IN_PLACE_SIZE)
        error = FILE_TOO_LARGE;
    close(fd);
    return error;
}

int write_table_file(TableFile *file, const char *content, size_t size) {
    if (file->stream != NO_FILE) {
        int fd = static_cast<int>(file->stream);
        file->stream = NO_FILE;
        return write_stream(fd, content, size);
    }
    // A new table whose name another program took meanwhile writes that one
    // over.
    int error = write_where_name_leads(file->name, content, size);
    if (error == EEXIST)
        error = write_where_name_leads(file->name, content, size);
    return error;
}
