#include "replace.h"

#include "rewrite.h"
#include "signals.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const int FILE_TOO_LARGE = EFBIG;

namespace {

// As many links as the system itself follows in one path.
constexpr int MAX_LINKS = 40;

// What the name leads to at one moment, with what it holds open.
struct Target {
    FileFacts facts;
    int fd;        // the existing file or stream, open for writing
    bool readable; // opened for reading too, so that its old bytes can be kept
    mode_t mode;
    // For a new file: where the name's links lead, and its folder.
    char path[PATH_MAX];
    const char *base; // the last component, in path
    char folder_path[PATH_MAX];
    int folder_fd;
};

void close_keeping_errno(int fd) {
    int saved = errno;
    close(fd);
    errno = saved;
}

// A descriptor that cannot be taken for standard input, output or error:
// fd itself, or a copy above them with fd closed.
int above_standard(int fd) {
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close_keeping_errno(fd);
    return moved;
}

bool copy(char *to, size_t size, const char *from) {
    if (strlen(from) >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    strcpy(to, from);
    return true;
}

// The folder part of path, "." when it has none.
bool folder_of(const char *path, char *folder, size_t size) {
    const char *slash = strrchr(path, '/');
    if (slash == nullptr)
        return copy(folder, size, ".");
    size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(folder, path, length);
    folder[length] = '\0';
    return true;
}

// Follows name through symbolic links to the path they finally name, which
// does not exist yet: writing through a dangling link creates it.
bool resolve(const char *name, Target *t) {
    char *target = t->path;
    if (!copy(target, sizeof t->path, name))
        return false;
    for (int links = 0;; ++links) {
        struct stat status;
        if (lstat(target, &status) != 0) {
            if (errno != ENOENT)
                return false;
            break;
        }
        if (!S_ISLNK(status.st_mode))
            break;
        if (links == MAX_LINKS) {
            errno = ELOOP;
            return false;
        }
        char link[PATH_MAX];
        ssize_t length = readlink(target, link, sizeof link - 1);
        if (length < 0)
            return false;
        link[length] = '\0';
        if (link[0] == '/') {
            if (!copy(target, sizeof t->path, link))
                return false;
            continue;
        }
        char folder[PATH_MAX];
        if (!folder_of(target, folder, sizeof folder))
            return false;
        int written = snprintf(target, sizeof t->path, "%s/%s", folder, link);
        if (written < 0 || static_cast<size_t>(written) >= sizeof t->path) {
            errno = ENAMETOOLONG;
            return false;
        }
    }
    const char *slash = strrchr(target, '/');
    t->base = slash == nullptr ? target : slash + 1;
    return true;
}

bool unnamed_file_unsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Whether a new file can be made in the folder, learnt without leaving
// anything there: an unnamed file made and dropped where the filesystem has
// them, the folder's permissions otherwise.
int folder_error(Target *t) {
    if (!folder_of(t->path, t->folder_path, sizeof t->folder_path))
        return errno;
    t->folder_fd = above_standard(open(t->folder_path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (t->folder_fd < 0)
        return errno;
    struct statx status;
    bool append_only = false;
    if (statx(t->folder_fd, "", AT_EMPTY_PATH, STATX_NLINK, &status) == 0) {
        // A folder removed while the program is in it takes no file.
        if (status.stx_nlink == 0)
            return ENOENT;
        append_only = (status.stx_attributes & STATX_ATTR_APPEND) != 0;
    }
    int probe = openat(t->folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0) {
        close(probe);
        return 0;
    }
    if (!unnamed_file_unsupported(errno))
        return errno;
    // A named new file could be neither renamed nor removed there.
    if (append_only)
        return EPERM;
    return faccessat(AT_FDCWD, t->folder_path, W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// Standard output or error when they write to this very file, so that the
// table follows what they wrote instead of overwriting it.
int own_output(const struct stat &file) {
    for (int fd = STDOUT_FILENO; fd <= STDERR_FILENO; ++fd) {
        struct stat status;
        if (fstat(fd, &status) == 0 && status.st_dev == file.st_dev && status.st_ino == file.st_ino)
            return fd;
    }
    return -1;
}

// What name leads to now, followed by the kernel through every link. An
// existing file is opened for writing, so that what cannot be written is
// known before any work, and for reading too where it may be, so that its
// old bytes can be kept. Opening a pipe waits for its reader.
void gather(const char *name, Target *t) {
    *t = {};
    t->fd = -1;
    t->folder_fd = -1;
    FileFacts &facts = t->facts;
    struct stat status;
    if (stat(name, &status) != 0) {
        if (errno != ENOENT)
            facts.error = errno;
        else if (!resolve(name, t))
            facts.error = errno;
        else
            facts.error = folder_error(t);
        return;
    }
    facts.exists = true;
    int own = own_output(status);
    if (own >= 0) {
        facts.stream = true;
        t->fd = fcntl(own, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        facts.error = t->fd < 0 ? errno : 0;
        return;
    }
    bool regular = S_ISREG(status.st_mode);
    int fd = -1;
    if (regular) {
        fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        t->readable = fd >= 0;
    }
    if (fd < 0 && (!regular || errno == EACCES))
        fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    t->fd = above_standard(fd);
    if (t->fd < 0 || fstat(t->fd, &status) != 0) {
        facts.error = errno;
        return;
    }
    t->mode = status.st_mode;
    facts.stream = !S_ISREG(status.st_mode);
    facts.size = static_cast<uint64_t>(status.st_size);
}

void release(Target *t) {
    if (t->fd >= 0)
        close_keeping_errno(t->fd);
    if (t->folder_fd >= 0)
        close_keeping_errno(t->folder_fd);
    t->fd = -1;
    t->folder_fd = -1;
}

int write_whole(int fd, const char *content, size_t size) {
    size_t written;
    int error = write_at(fd, content, size, 0, &written);
    return error != 0 ? error : sync_file(fd);
}

void sync_folder(int folder_fd) {
    int folder = openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

bool link_unnamed(int fd, int folder_fd, const char *name) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, folder_fd, name, AT_SYMLINK_FOLLOW) == 0 ||
           // Without /proc, only a privileged process can name the file.
           (errno == ENOENT && linkat(fd, "", folder_fd, name, AT_EMPTY_PATH) == 0);
}

// Named where nothing is: EEXIST when another file took the name meanwhile.
int name_without_replacing(const char *temp, const Target *t) {
    if (renameat2(AT_FDCWD, temp, t->folder_fd, t->base, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A filesystem without that rename (NFS): a second name, the first removed.
    if (linkat(AT_FDCWD, temp, t->folder_fd, t->base, 0) != 0)
        return errno;
    unlink(temp);
    return 0;
}

// Where the filesystem has no unnamed files, the new file has a name of its
// own from the start, and no access for anyone else until it is complete,
// so that nobody can hold it open meanwhile; then it gets the mode any new
// file gets. A kill with the ending signals held, SIGKILL, may leave it.
int write_named_new_file(const Target *t, const char *content, size_t size) {
    char temp[PATH_MAX];
    int length = snprintf(temp, sizeof temp, "%s/frim.cpu.XXXXXX", t->folder_path);
    if (length < 0 || static_cast<size_t>(length) >= sizeof temp)
        return ENAMETOOLONG;
    int fd = above_standard(mkostemp(temp, O_CLOEXEC));
    if (fd < 0)
        return errno;
    int error = write_whole(fd, content, size);
    if (error == 0) {
        mode_t mask = umask(0);
        umask(mask);
        // A filesystem with modes of its own (vfat) keeps them.
        fchmod(fd, 0666 & ~mask);
        error = name_without_replacing(temp, t);
    }
    if (error != 0)
        unlink(temp);
    close(fd);
    return error;
}

// Made as fopen would make it, 0666 through the umask or the folder's
// default ACL, without a name until it is complete.
int write_new_file(const Target *t, const char *content, size_t size) {
    int fd = openat(t->folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    int error = 0;
    if (fd < 0 && unnamed_file_unsupported(errno)) {
        error = write_named_new_file(t, content, size);
    } else {
        fd = above_standard(fd);
        if (fd < 0)
            return errno;
        error = write_whole(fd, content, size);
        if (error == 0 && !link_unnamed(fd, t->folder_fd, t->base))
            error = errno;
        close(fd);
    }
    if (error == 0)
        sync_folder(t->folder_fd);
    return error;
}

int write_in_place(const Target *t, const char *content, size_t size) {
    int error = rewrite_in_place(t->fd, t->readable, content, size);
    // A write clears setuid and setgid; the file's owner may set them again.
    struct stat after;
    if ((t->mode & (S_ISUID | S_ISGID)) != 0 && fstat(t->fd, &after) == 0 &&
        (after.st_mode & 07777) != (t->mode & 07777))
        fchmod(t->fd, t->mode & 07777);
    return error;
}

// Not with the ending signals held: a pipe may wait for its reader.
int write_stream(int fd, const char *content, size_t size) {
    size_t written;
    int error = write_at(fd, content, size, AT_POSITION, &written);
    if (close(fd) != 0 && error == 0)
        error = errno;
    return error;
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

int write_by_plan(Target *t, const Plan &plan, const char *content, size_t size) {
    if (plan.road == ROAD_REFUSED)
        return plan.error;
    if (plan.road == ROAD_STREAM) {
        int fd = t->fd;
        t->fd = -1;
        return write_stream(fd, content, size);
    }
    // Nothing ends the program between the file's first changed byte and
    // its last.
    HeldSignals previous;
    hold_ending_signals(&previous);
    int error = plan.road == ROAD_IN_PLACE ? write_in_place(t, content, size)
                                           : write_new_file(t, content, size);
    forget_file_size_signal();
    release_ending_signals(&previous);
    return error;
}

int fail_with(int error) {
    errno = error;
    return -1;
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

int replacement_begin(const char *name, Replacement *r) {
    *r = {};
    r->stream_fd = -1;
    if (!copy(r->name, sizeof r->name, name))
        return -1;
    Target t;
    gather(name, &t);
    Plan plan = choose_plan(t.facts);
    if (plan.road == ROAD_STREAM) {
        r->stream_fd = t.fd;
        t.fd = -1;
    }
    release(&t);
    return plan.road == ROAD_REFUSED ? fail_with(plan.error) : 0;
}

int replacement_commit(Replacement *r, const char *content, size_t size) {
    if (r->stream_fd >= 0) {
        int fd = r->stream_fd;
        r->stream_fd = -1;
        int error = write_stream(fd, content, size);
        return error == 0 ? 0 : fail_with(error);
    }
    // The name is looked at again: removed, replaced or linked again during
    // the run, the table goes where it leads now. A new file whose name
    // another took in the meantime writes that one over.
    for (int attempt = 0;; ++attempt) {
        Target t;
        gather(r->name, &t);
        Plan plan = choose_plan(t.facts);
        int error = write_by_plan(&t, plan, content, size);
        release(&t);
        if (error == 0)
            return 0;
        if (error != EEXIST || plan.road != ROAD_NEW_FILE || attempt > 0)
            return fail_with(error);
    }
}

void report_replacement_error(const char *name) {
    perror(name);
}
