// The new content goes to a file beside the one it replaces, which takes its
// place by rename once complete. Where the filesystem can, that file has no
// name until then, so that nothing is left behind whatever ends the program.
#include "ending_signals_posix.h"
#include "replace_posix.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

// A unique name beside the target.
void next_temp_name(Replacement *r, unsigned attempt) {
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
    snprintf(r->temp_path, sizeof r->temp_path, "%s.%s", r->target_path, suffix);
}

constexpr unsigned NAME_ATTEMPTS = 100;

// Where the filesystem has no unnamed files: a named one, removed if a
// signal ends the program before it is in place.
int make_named(Replacement *r) {
    sigset_t previous;
    hold_ending_signals(&previous);
    int fd = -1;
    for (unsigned attempt = 0; attempt < NAME_ATTEMPTS && fd < 0; ++attempt) {
        next_temp_name(r, attempt);
        fd = open(r->temp_path, O_CREAT | O_EXCL | O_WRONLY | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd >= 0) {
        r->temp_named = true;
        set_pending_temp_file(r->temp_path);
    }
    int saved = errno;
    release_ending_signals(&previous);
    errno = saved;
    return fd;
}

bool name_unnamed(Replacement *r) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", r->temp_fd);
    for (unsigned attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        next_temp_name(r, attempt);
        bool named =
            linkat(AT_FDCWD, self, AT_FDCWD, r->temp_path, AT_SYMLINK_FOLLOW) == 0 ||
            // Without /proc, only a privileged process can name the file.
            (errno == ENOENT && linkat(r->temp_fd, "", AT_FDCWD, r->temp_path, AT_EMPTY_PATH) == 0);
        if (named) {
            r->temp_named = true;
            set_pending_temp_file(r->temp_path);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// The old file's owner, group and mode, where the filesystem keeps them
// (FAT refuses them, and the table then has what the filesystem gives).
bool give_old_attributes(Replacement *r) {
    if (fchown(r->temp_fd, r->status.st_uid, r->status.st_gid) != 0)
        (void)!fchown(r->temp_fd, static_cast<uid_t>(-1), r->status.st_gid);
    return fchmod(r->temp_fd, r->status.st_mode & 07777) == 0 || errno == EPERM;
}

void sync_folder(const Replacement *r) {
    int folder = open(r->folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

} // namespace

int rename_road_begin(Replacement *r) {
    // Made as fopen would make it: 0666 through the umask or the folder's
    // default ACL.
    r->temp_fd = open(r->folder_path, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (r->temp_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        r->temp_fd = make_named(r);
    r->temp_fd = above_standard(r->temp_fd);
    if (r->temp_fd < 0) {
        rename_road_abandon(r); // a named file that could not be moved
        return -1;
    }
    return 0;
}

void rename_road_abandon(Replacement *r) {
    int saved = errno;
    if (r->temp_fd >= 0)
        close(r->temp_fd);
    r->temp_fd = -1;
    if (r->temp_named) {
        unlink(r->temp_path);
        set_pending_temp_file(nullptr);
        r->temp_named = false;
    }
    errno = saved;
}

// Called with the ending signals held, so that only a kill can come between
// naming the new file and its rename.
int rename_road_commit(Replacement *r, const char *content, size_t size) {
    bool complete = (!r->facts.exists || give_old_attributes(r)) &&
                    write_fully(r->temp_fd, content, size, -1) == size && fsync(r->temp_fd) == 0 &&
                    (r->temp_named || name_unnamed(r)) && rename(r->temp_path, r->target_path) == 0;
    if (!complete) {
        rename_road_abandon(r);
        return -1;
    }
    set_pending_temp_file(nullptr);
    r->temp_named = false;
    // The content is synced and in place: a failed close loses nothing.
    close(r->temp_fd);
    r->temp_fd = -1;
    sync_folder(r);
    return 0;
}
