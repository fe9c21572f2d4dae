#include "replace.h"

#include "ending_signals_posix.h"
#include "rewrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links as the system itself follows in one path.
constexpr int MAX_LINKS = 40;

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
// need not exist yet: writing through a dangling link creates it. The links
// are read as text, so what this finds must be checked against the file.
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

// Whether the folder takes a new file, and whether one without a name,
// learnt without leaving anything there: an unnamed file, or a named one
// made and removed at once, and never in a folder that keeps its names.
void look_at_folder(Target *t) {
    FileFacts &facts = t->facts;
    if (!folder_of(t->path, t->folder_path, sizeof t->folder_path)) {
        facts.folder_error = errno;
        return;
    }
    t->folder_fd = above_standard(open(t->folder_path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (t->folder_fd < 0) {
        facts.folder_error = errno;
        return;
    }
    struct statx status;
    if (statx(t->folder_fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &status) == 0) {
        // A folder removed while the program is in it takes no file, which
        // the system tells as EPERM.
        if (status.stx_nlink == 0) {
            facts.folder_error = ENOENT;
            return;
        }
        facts.folder_append_only = (status.stx_attributes & STATX_ATTR_APPEND) != 0;
    }
    int probe = openat(t->folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0) {
        close(probe);
        facts.unnamed_files = true;
        return;
    }
    if (!unnamed_file_unsupported(errno)) {
        facts.folder_error = errno;
        return;
    }
    if (facts.folder_append_only)
        return;
    if (probe_named_file(t->folder_fd, t->folder_path) != 0)
        facts.folder_error = errno;
}

// Which file t->status describes, to know it again at the end.
void note_identity(Target *t) {
    t->facts.type = t->status.st_mode & S_IFMT;
    t->facts.device = t->status.st_dev;
    t->facts.inode = t->status.st_ino;
    t->facts.links = t->status.st_nlink;
}

// What name leads to now, followed by the kernel through every link. An
// existing file is opened for writing, so that what cannot be written is
// known before any work, and read too where it may be, so that its old
// bytes can be kept.
bool gather(const char *name, Target *t) {
    *t = {};
    t->file_fd = -1;
    t->folder_fd = -1;
    FileFacts &facts = t->facts;
    if (stat(name, &t->status) != 0) {
        if (errno != ENOENT)
            return false;
        if (!resolve(name, t))
            return false;
        look_at_folder(t);
        return true;
    }
    facts.exists = true;
    note_identity(t);
    if (facts.type == S_IFDIR)
        return true;
    bool regular = facts.type == S_IFREG;
    int fd = -1;
    if (regular) {
        fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        facts.readable = fd >= 0;
    }
    if (fd < 0 && (!regular || errno == EACCES))
        fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    t->file_fd = above_standard(fd);
    if (t->file_fd < 0) {
        facts.open_error = errno;
        return true;
    }
    // The file opened, which the name may no longer lead to.
    if (fstat(t->file_fd, &t->status) != 0)
        return false;
    note_identity(t);
    facts.size = t->status.st_size;
    if (facts.type != S_IFREG)
        return true;
    struct stat named;
    facts.named_by_path = resolve(name, t) && stat(t->path, &named) == 0 &&
                          named.st_dev == t->status.st_dev && named.st_ino == t->status.st_ino;
    if (facts.named_by_path)
        look_at_folder(t);
    return true;
}

void release(Target *t) {
    if (t->file_fd >= 0)
        close_keeping_errno(t->file_fd);
    if (t->folder_fd >= 0)
        close_keeping_errno(t->folder_fd);
    t->file_fd = -1;
    t->folder_fd = -1;
}

// The name leads to the file it led to at the beginning, as it was then.
bool still_the_same(const FileFacts &then, const FileFacts &now) {
    if (then.exists != now.exists || then.open_error != now.open_error)
        return false;
    return !then.exists || (then.type == now.type && then.device == now.device &&
                            then.inode == now.inode && then.links == now.links);
}

int follow(Road road, int refusal, Target *t, const char *content, size_t size) {
    switch (road) {
    case ROAD_NEW_FILE:
        return new_file_commit(t, content, size);
    case ROAD_IN_PLACE:
        return in_place_commit(t, content, size);
    case ROAD_STREAM:
        return stream_commit(t, content, size);
    default:
        errno = refusal;
        return -1;
    }
}

// A write beyond the file size limit, held back during the commit, only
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

} // namespace

Plan choose_plan(const FileFacts &facts) {
    if (!facts.exists) {
        if (facts.folder_error != 0)
            return {ROAD_REFUSED, ROAD_NONE, facts.folder_error};
        // A named new file could be neither renamed nor removed there.
        if (facts.folder_append_only && !facts.unnamed_files)
            return {ROAD_REFUSED, ROAD_NONE, EPERM};
        return {ROAD_NEW_FILE, ROAD_NONE, 0};
    }
    if (facts.type == S_IFDIR)
        return {ROAD_REFUSED, ROAD_NONE, EISDIR};
    if (facts.open_error != 0)
        return {ROAD_REFUSED, ROAD_NONE, facts.open_error};
    if (facts.type != S_IFREG)
        return {ROAD_STREAM, ROAD_NONE, 0}; // renaming over a pipe or device would destroy it
    bool fits_in_place = facts.size <= static_cast<off_t>(MAX_IN_PLACE_SIZE);
    // A new file cannot carry a second name, nor take the place of a file
    // whose folder is unknown or keeps its names.
    bool new_file_may_stand_in = facts.links == 1 && facts.named_by_path &&
                                 !facts.folder_append_only && facts.folder_error == 0;
    if (new_file_may_stand_in)
        return {ROAD_NEW_FILE, fits_in_place ? ROAD_IN_PLACE : ROAD_REFUSED, EFBIG};
    if (fits_in_place)
        return {ROAD_IN_PLACE, ROAD_NONE, 0};
    return {ROAD_REFUSED, ROAD_NONE, EFBIG};
}

size_t write_fully(int fd, const char *content, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, content + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

int above_standard(int fd) {
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close_keeping_errno(fd);
    return moved;
}

void close_keeping_errno(int fd) {
    int saved = errno;
    close(fd);
    errno = saved;
}

int replacement_begin(const char *name, Replacement *r) {
    *r = {};
    if (!copy(r->name, sizeof r->name, name))
        return -1;
    Target t;
    // A probe with a name is removed at once; no signal comes in between.
    sigset_t previous;
    hold_ending_signals(&previous);
    bool gathered = gather(name, &t);
    release_ending_signals(&previous);
    release(&t);
    if (!gathered)
        return -1;
    r->facts = t.facts;
    r->plan = choose_plan(t.facts);
    if (r->plan.first == ROAD_REFUSED) {
        errno = r->plan.error;
        return -1;
    }
    return 0;
}

int replacement_commit(Replacement *r, const char *content, size_t size) {
    sigset_t previous;
    hold_ending_signals(&previous);
    Target t;
    int result = -1;
    if (gather(r->name, &t)) {
        // Removed, replaced or linked again during the run: the table goes
        // where the name leads now.
        Plan plan = still_the_same(r->facts, t.facts) ? r->plan : choose_plan(t.facts);
        result = follow(plan.first, plan.error, &t, content, size);
        if (result != 0 && plan.fallback != ROAD_NONE)
            result = follow(plan.fallback, plan.error, &t, content, size);
    }
    release(&t);
    forget_file_size_signal();
    release_ending_signals(&previous);
    return result;
}

void report_replacement_error(const char *name) {
    perror(name);
}
