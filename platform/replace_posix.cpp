#include "replace.h"

#include "ending_signals_posix.h"
#include "replace_posix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// As many links as the system itself follows in one path.
constexpr int MAX_LINKS = 40;

Replacement current;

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
bool resolve(const char *name, Replacement *r) {
    char *target = r->target_path;
    if (!copy(target, sizeof r->target_path, name))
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
            if (!copy(target, sizeof r->target_path, link))
                return false;
            continue;
        }
        char folder[PATH_MAX];
        if (!folder_of(target, folder, sizeof folder))
            return false;
        int written = snprintf(target, sizeof r->target_path, "%s/%s", folder, link);
        if (written < 0 || static_cast<size_t>(written) >= sizeof r->target_path) {
            errno = ENAMETOOLONG;
            return false;
        }
    }
    return folder_of(target, r->folder_path, sizeof r->folder_path);
}

// An SELinux label is the one attribute that a new file gets of its own.
bool has_extended_attributes(int fd) {
    static char names[4096];
    ssize_t length = flistxattr(fd, names, sizeof names);
    if (length < 0)
        return errno == ERANGE;
    for (const char *name = names; name < names + length; name += strlen(name) + 1)
        if (strcmp(name, "security.selinux") != 0)
            return true;
    return false;
}

// What the file that name leads to is, followed by the kernel through every
// link; an existing file is kept open for writing from here on, so that
// what cannot be written is known before any work, and the file written at
// the end is the one looked at now.
bool gather_facts(const char *name, Replacement *r) {
    FileFacts &facts = r->facts;
    if (stat(name, &r->status) != 0) {
        if (errno != ENOENT)
            return false;
        return resolve(name, r);
    }
    facts.exists = true;
    facts.type = r->status.st_mode & S_IFMT;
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
    r->file_fd = above_standard(fd);
    if (r->file_fd < 0) {
        facts.open_error = errno;
        return true;
    }
    if (fstat(r->file_fd, &r->status) != 0)
        return false;
    facts.type = r->status.st_mode & S_IFMT;
    if (facts.type != S_IFREG)
        return true;
    uid_t user = geteuid();
    facts.links = r->status.st_nlink;
    facts.size = r->status.st_size;
    facts.foreign_owner = user != 0 && r->status.st_uid != user;
    facts.foreign_group =
        user != 0 && r->status.st_gid != getegid() && !group_member(r->status.st_gid);
    facts.extended_attributes = has_extended_attributes(r->file_fd);
    struct stat named;
    facts.named_by_path = resolve(name, r) && stat(r->target_path, &named) == 0 &&
                          named.st_dev == r->status.st_dev && named.st_ino == r->status.st_ino;
    return true;
}

bool may_write_in_place(const FileFacts &facts) {
    return facts.exists && facts.type == S_IFREG && facts.open_error == 0 &&
           facts.size <= MAX_IN_PLACE_SIZE;
}

void finish(Replacement *r) {
    if (r->file_fd >= 0)
        close_keeping_errno(r->file_fd);
    r->file_fd = -1;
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

RoadChoice choose_road(const FileFacts &facts) {
    if (!facts.exists)
        return {ROAD_RENAME, 0};
    if (facts.type == S_IFDIR)
        return {ROAD_REFUSED, EISDIR};
    if (facts.open_error != 0)
        return {ROAD_REFUSED, facts.open_error};
    if (facts.type != S_IFREG)
        return {ROAD_STREAM, 0}; // renaming over a pipe or device would destroy it
    bool new_file_keeps_all = facts.links == 1 && !facts.foreign_owner && !facts.foreign_group &&
                              !facts.extended_attributes && facts.named_by_path;
    if (new_file_keeps_all)
        return {ROAD_RENAME, 0};
    if (!may_write_in_place(facts))
        return {ROAD_REFUSED, EFBIG};
    return {ROAD_IN_PLACE, 0};
}

size_t write_fully(int fd, const char *content, size_t size, off_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t n =
            offset < 0 ? write(fd, content + done, size - done)
                       : pwrite(fd, content + done, size - done, offset + static_cast<off_t>(done));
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

int replacement_begin(const char *name) {
    Replacement *r = &current;
    *r = {};
    r->file_fd = -1;
    r->temp_fd = -1;
    if (!gather_facts(name, r)) {
        finish(r);
        return -1;
    }
    RoadChoice choice = choose_road(r->facts);
    r->road = choice.road;
    if (choice.road == ROAD_REFUSED) {
        finish(r);
        errno = choice.error;
        return -1;
    }
    if (choice.road != ROAD_RENAME || rename_road_begin(r) == 0)
        return 0;
    // A folder that takes no new file, or a name with no room for the new
    // file's: the table itself may still be written.
    if (may_write_in_place(r->facts)) {
        r->road = ROAD_IN_PLACE;
        return 0;
    }
    if (r->facts.exists)
        errno = EFBIG;
    finish(r);
    return -1;
}

int replacement_commit(const char *content, size_t size) {
    Replacement *r = &current;
    if (r->road == ROAD_STREAM) {
        int result = stream_commit(r, content, size);
        finish(r);
        return result;
    }
    sigset_t previous;
    hold_ending_signals(&previous);
    int result;
    if (r->road == ROAD_IN_PLACE) {
        result = in_place_commit(r, content, size);
    } else {
        result = rename_road_commit(r, content, size);
        // No room for a new file, a mount point, a name too long: the table
        // itself can still take the content.
        if (result != 0 && may_write_in_place(r->facts))
            result = in_place_commit(r, content, size);
    }
    forget_file_size_signal();
    release_ending_signals(&previous);
    finish(r);
    return result;
}
