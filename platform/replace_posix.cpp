#include "replace.h"

#include "interrupt_posix.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// As many links as the system itself follows in one path.
constexpr int MAX_LINKS = 40;
// A table is sixteen short lines; a larger file is something else and is
// not copied before it is overwritten.
constexpr size_t BACKUP_SIZE = 8192;

enum Method {
    UNNAMED_FILE, // made without a name, named only once complete
    NAMED_FILE,   // where the filesystem cannot make an unnamed one
    IN_PLACE,     // a folder that takes no new file, or a pipe or device
};

Method method;
char target_path[PATH_MAX];
char folder_path[PATH_MAX];
char temp_path[PATH_MAX + 8];
int temp_fd = -1;
bool target_exists;
bool target_regular;
struct stat target_status;
char backup[BACKUP_SIZE];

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

// Follows name through symbolic links to the file they finally name, which
// need not exist yet: writing through a dangling link creates it.
bool resolve(const char *name) {
    if (!copy(target_path, sizeof target_path, name))
        return false;
    for (int links = 0;; ++links) {
        struct stat status;
        if (lstat(target_path, &status) != 0) {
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
        ssize_t length = readlink(target_path, link, sizeof link - 1);
        if (length < 0)
            return false;
        link[length] = '\0';
        if (link[0] == '/') {
            if (!copy(target_path, sizeof target_path, link))
                return false;
            continue;
        }
        char folder[PATH_MAX];
        if (!folder_of(target_path, folder, sizeof folder))
            return false;
        int written = snprintf(target_path, sizeof target_path, "%s/%s", folder, link);
        if (written < 0 || static_cast<size_t>(written) >= sizeof target_path) {
            errno = ENAMETOOLONG;
            return false;
        }
    }
    return folder_of(target_path, folder_path, sizeof folder_path);
}

// A descriptor that cannot be taken for standard input, output or error.
int above_standard(int fd) {
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int saved = errno;
    close(fd);
    errno = saved;
    return moved;
}

bool write_all(int fd, const char *content, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, content, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        content += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The new table gets the old one's owner, group and mode where the process
// may give them; a new file the mode that creating it with fopen would give.
bool take_attributes(int fd) {
    mode_t mode;
    if (target_exists) {
        if (fchown(fd, target_status.st_uid, target_status.st_gid) != 0)
            (void)!fchown(fd, static_cast<uid_t>(-1), target_status.st_gid);
        mode = target_status.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // Filesystems without Unix permissions refuse them; the table then has
    // the permissions the filesystem gives.
    return fchmod(fd, mode) == 0 || errno == EPERM;
}

void discard_named() {
    int saved = errno;
    unlink(temp_path);
    set_pending_temp_file(nullptr);
    errno = saved;
}

void close_keeping_errno(int fd) {
    int saved = errno;
    close(fd);
    errno = saved;
}

// A unique name beside the target for the complete unnamed file.
void next_temp_name(unsigned attempt) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                        (static_cast<unsigned long>(getpid()) << 12) ^ (attempt * 2654435761u);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    char suffix[7];
    for (char &c : suffix) {
        c = letters[mix % 62];
        mix /= 62;
    }
    suffix[6] = '\0';
    snprintf(temp_path, sizeof temp_path, "%s.%s", target_path, suffix);
}

bool link_unnamed(int fd) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        next_temp_name(attempt);
        if (linkat(AT_FDCWD, self, AT_FDCWD, temp_path, AT_SYMLINK_FOLLOW) == 0)
            return true;
        // Without /proc, only a privileged process can name the file.
        if (errno == ENOENT && linkat(fd, "", AT_FDCWD, temp_path, AT_EMPTY_PATH) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Gives the complete file a name, then puts it in the target's place.
bool move_into_place(int fd) {
    sigset_t previous;
    block_interrupts(&previous);
    bool named = fd < 0 || link_unnamed(fd);
    if (named && fd >= 0)
        set_pending_temp_file(temp_path);
    bool moved = named && rename(temp_path, target_path) == 0;
    if (named && !moved)
        discard_named();
    if (moved)
        set_pending_temp_file(nullptr);
    restore_interrupts(&previous);
    return moved;
}

void sync_folder() {
    int folder = open(folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

int commit_new_file(const char *content, size_t size) {
    int fd = temp_fd;
    temp_fd = -1;
    bool written = take_attributes(fd) && write_all(fd, content, size) && fsync(fd) == 0;
    if (!written) {
        close_keeping_errno(fd);
        if (method == NAMED_FILE)
            discard_named();
        return -1;
    }
    if (method == NAMED_FILE) {
        if (close(fd) != 0) {
            discard_named();
            return -1;
        }
        if (!move_into_place(-1))
            return -1;
    } else {
        bool moved = move_into_place(fd);
        close_keeping_errno(fd);
        if (!moved)
            return -1;
    }
    sync_folder();
    return 0;
}

// The whole file becomes content; a pipe or device just takes the bytes.
bool rewrite(int fd, const char *content, size_t size) {
    if (!target_regular)
        return write_all(fd, content, size);
    return lseek(fd, 0, SEEK_SET) == 0 && ftruncate(fd, 0) == 0 && write_all(fd, content, size) &&
           fsync(fd) == 0;
}

// The old content is at risk only for the moment of the write, with the
// signals that would end the program held back.
int commit_in_place(const char *content, size_t size) {
    ssize_t kept = -1;
    if (target_regular) {
        int old = open(target_path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (old >= 0) {
            kept = read(old, backup, sizeof backup);
            char more;
            if (kept == static_cast<ssize_t>(sizeof backup) && read(old, &more, 1) != 0)
                kept = -1;
            close(old);
        }
    }
    int fd = above_standard(open(target_path, O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (fd < 0)
        return -1;
    sigset_t previous;
    block_interrupts(&previous);
    bool written = rewrite(fd, content, size);
    if (!written && kept >= 0) {
        int saved = errno;
        rewrite(fd, backup, static_cast<size_t>(kept));
        errno = saved;
    }
    restore_interrupts(&previous);
    if (!written) {
        close_keeping_errno(fd);
        return -1;
    }
    return close(fd);
}

} // namespace

int replacement_begin(const char *name) {
    if (!resolve(name))
        return -1;
    target_exists = stat(target_path, &target_status) == 0;
    if (!target_exists && errno != ENOENT)
        return -1;
    target_regular = !target_exists || S_ISREG(target_status.st_mode);
    if (target_exists) {
        if (S_ISDIR(target_status.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        if (faccessat(AT_FDCWD, target_path, W_OK, AT_EACCESS) != 0)
            return -1;
        if (!target_regular) {
            // Renaming over a pipe or a device would destroy it; written into,
            // as opening it would.
            method = IN_PLACE;
            return 0;
        }
    }

    temp_fd = above_standard(open(folder_path, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (temp_fd >= 0) {
        method = UNNAMED_FILE;
        return 0;
    }
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        // No unnamed files here: a named one, removed if a signal ends the run.
        if (snprintf(temp_path, sizeof temp_path, "%s.XXXXXX", target_path) >=
            static_cast<int>(sizeof temp_path)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        sigset_t previous;
        block_interrupts(&previous);
        temp_fd = above_standard(mkostemp(temp_path, O_CLOEXEC));
        int saved = errno;
        if (temp_fd >= 0)
            set_pending_temp_file(temp_path);
        restore_interrupts(&previous);
        errno = saved;
        if (temp_fd >= 0) {
            method = NAMED_FILE;
            return 0;
        }
    }
    if (target_exists && (errno == EACCES || errno == EPERM)) {
        method = IN_PLACE;
        return 0;
    }
    return -1;
}

int replacement_commit(const char *content, size_t size) {
    if (method == IN_PLACE)
        return commit_in_place(content, size);
    if (commit_new_file(content, size) == 0)
        return 0;
    // A sticky folder keeps others from replacing a table they may write.
    if (target_exists && (errno == EPERM || errno == EACCES) &&
        faccessat(AT_FDCWD, target_path, W_OK, AT_EACCESS) == 0)
        return commit_in_place(content, size);
    return -1;
}
