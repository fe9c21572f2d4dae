// The new content goes to a new file in the table's folder, which takes the
// table's place once it is complete and has been given, and checked to
// have, all the old file had: owner, group, mode, extended attributes (ACLs
// and labels among them) and the flags a user sets with chattr. Where the
// filesystem can, the new file has no name until then; otherwise it is
// named only now, with the ending signals held, and removed on failure.
#include "ending_signals_posix.h"
#include "replace_posix.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr unsigned NAME_ATTEMPTS = 100;
// "frim.cpu." and six letters: short and of one length, whatever the name
// of the file it stands in for.
constexpr size_t TEMP_NAME_SIZE = 16;

// The flags a user sets with chattr and a new file does not inherit; not
// those the filesystem keeps for itself (extents, inline data).
constexpr unsigned USER_FLAGS = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                                FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL |
                                FS_NOCOMP_FL | FS_PROJINHERIT_FL;

// For the ending signals' cleanup, which removes the named new file by
// this path until it is in place or gone.
char pending_path[PATH_MAX + TEMP_NAME_SIZE];
volatile sig_atomic_t temp_pending;

void remove_pending_temp() {
    if (temp_pending)
        unlink(pending_path);
}

// Called with the ending signals held.
void arm_temp_removal(bool armed) {
    static bool cleanup_added = false;
    if (!cleanup_added) {
        add_ending_cleanup(remove_pending_temp);
        cleanup_added = true;
    }
    temp_pending = armed;
}

void next_temp_name(char *name, unsigned attempt) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                        (static_cast<unsigned long>(getpid()) << 12) ^ (attempt * 2654435761u);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    memcpy(name, "frim.cpu.", 9);
    for (int i = 9; i < 15; ++i) {
        name[i] = letters[mix % 62];
        mix /= 62;
    }
    name[15] = '\0';
}

// Names the file by `make` under a fresh temporary name, with its removal
// armed before the name exists. Called with the ending signals held.
template <typename Make> bool name_temp(const char *folder_path, char *name, Make make) {
    for (unsigned attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        next_temp_name(name, attempt);
        int written = snprintf(pending_path, sizeof pending_path, "%s/%s", folder_path, name);
        if (written < 0 || static_cast<size_t>(written) >= sizeof pending_path) {
            errno = ENAMETOOLONG;
            return false;
        }
        arm_temp_removal(true);
        if (make(name))
            return true;
        arm_temp_removal(false);
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void drop_temp(int folder_fd, const char *name) {
    int saved = errno;
    unlinkat(folder_fd, name, 0);
    arm_temp_removal(false);
    errno = saved;
}

bool flags_unsupported(int error) {
    return error == ENOTTY || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

// The chattr flags of a file; none where the filesystem keeps none.
bool flags_of(int fd, unsigned *flags) {
    int value = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &value) != 0) {
        if (!flags_unsupported(errno))
            return false;
        value = 0;
    }
    *flags = static_cast<unsigned>(value) & USER_FLAGS;
    return true;
}

// Set before the content is written: some (no copy on write) take effect
// only on an empty file.
bool give_flags(int old_fd, int fd) {
    unsigned old_flags, new_flags;
    if (!flags_of(old_fd, &old_flags) || !flags_of(fd, &new_flags))
        return false;
    if (old_flags == new_flags)
        return true;
    int all = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &all) != 0)
        return false;
    all = static_cast<int>((static_cast<unsigned>(all) & ~USER_FLAGS) | old_flags);
    return ioctl(fd, FS_IOC_SETFLAGS, &all) == 0;
}

struct Attributes {
    char names[XATTR_LIST_MAX];
    size_t length;
};
Attributes old_attributes, new_attributes;
char old_value[XATTR_SIZE_MAX], new_value[XATTR_SIZE_MAX];

// A filesystem without extended attributes has none to lose; any other
// failure to list them means they cannot be known to be kept.
bool list_attributes(int fd, Attributes *a) {
    ssize_t length = flistxattr(fd, a->names, sizeof a->names);
    if (length < 0) {
        if (errno != ENOTSUP)
            return false;
        length = 0;
    }
    a->length = static_cast<size_t>(length);
    return true;
}

bool listed(const Attributes &a, const char *name) {
    for (const char *n = a.names; n < a.names + a.length; n += strlen(n) + 1)
        if (strcmp(n, name) == 0)
            return true;
    return false;
}

// Whether the new file's value of name differs from the old one's, which
// is left in old_value (its size in *old_size). False when a value cannot
// be read.
bool compare_value(int old_fd, int fd, const char *name, bool *differs, size_t *old_size) {
    ssize_t old_length = fgetxattr(old_fd, name, old_value, sizeof old_value);
    if (old_length < 0)
        return false;
    ssize_t new_length = fgetxattr(fd, name, new_value, sizeof new_value);
    if (new_length < 0 && errno != ENODATA)
        return false;
    *old_size = static_cast<size_t>(old_length);
    *differs = new_length != old_length || memcmp(old_value, new_value, *old_size) != 0;
    return true;
}

// What the folder gave the new file (its default ACL, say) and the old one
// did not have goes; what the old one had is given.
bool give_attributes(int old_fd, int fd) {
    if (!list_attributes(old_fd, &old_attributes) || !list_attributes(fd, &new_attributes))
        return false;
    const Attributes &gained = new_attributes;
    for (const char *n = gained.names; n < gained.names + gained.length; n += strlen(n) + 1)
        if (!listed(old_attributes, n) && fremovexattr(fd, n) != 0)
            return false;
    const Attributes &kept = old_attributes;
    for (const char *n = kept.names; n < kept.names + kept.length; n += strlen(n) + 1) {
        bool differs;
        size_t value_size;
        if (!compare_value(old_fd, fd, n, &differs, &value_size))
            return false;
        if (differs && fsetxattr(fd, n, old_value, value_size, 0) != 0)
            return false;
    }
    return true;
}

bool same_attributes(int old_fd, int fd) {
    if (!list_attributes(old_fd, &old_attributes) || !list_attributes(fd, &new_attributes))
        return false;
    size_t old_count = 0, new_count = 0;
    for (const char *n = new_attributes.names; n < new_attributes.names + new_attributes.length;
         n += strlen(n) + 1)
        ++new_count;
    const Attributes &kept = old_attributes;
    for (const char *n = kept.names; n < kept.names + kept.length; n += strlen(n) + 1) {
        bool differs;
        size_t value_size;
        if (!listed(new_attributes, n) || !compare_value(old_fd, fd, n, &differs, &value_size) ||
            differs)
            return false;
        ++old_count;
    }
    return old_count == new_count;
}

// Gives the new file all the old one has, then checks that it has it: no
// privilege is assumed, and anything not kept means the old file must be
// written in place instead.
bool make_twin(const Target *t, int fd) {
    const struct stat &old = t->status;
    struct stat mine;
    if (fstat(fd, &mine) != 0)
        return false;
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    if (!give_attributes(t->file_fd, fd))
        return false;
    // After the ACL, which the mode's group bits mirror.
    if (fstat(fd, &mine) != 0)
        return false;
    if ((mine.st_mode & 07777) != (old.st_mode & 07777) && fchmod(fd, old.st_mode & 07777) != 0)
        return false;

    unsigned old_flags, new_flags;
    if (fstat(fd, &mine) != 0 || !flags_of(t->file_fd, &old_flags) || !flags_of(fd, &new_flags))
        return false;
    bool twin = mine.st_uid == old.st_uid && mine.st_gid == old.st_gid &&
                (mine.st_mode & 07777) == (old.st_mode & 07777) && old_flags == new_flags &&
                same_attributes(t->file_fd, fd);
    if (!twin)
        errno = EPERM;
    return twin;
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

} // namespace

int probe_named_file(int folder_fd, const char *folder_path) {
    char name[TEMP_NAME_SIZE];
    int fd = -1;
    bool made = name_temp(folder_path, name, [&](const char *n) {
        fd = openat(folder_fd, n, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        return fd >= 0;
    });
    if (!made)
        return -1;
    close(fd);
    int result = unlinkat(folder_fd, name, 0);
    arm_temp_removal(false);
    return result;
}

// Called with the ending signals held.
int new_file_commit(Target *t, const char *content, size_t size) {
    char temp[TEMP_NAME_SIZE] = "";
    bool named = false;
    // Made as fopen would make it: 0666 through the umask or the folder's
    // default ACL.
    int fd = -1;
    if (t->facts.unnamed_files) {
        fd = openat(t->folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    } else {
        named = name_temp(t->folder_path, temp, [&](const char *n) {
            fd = openat(t->folder_fd, n, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            return fd >= 0;
        });
    }
    fd = above_standard(fd);
    bool exists = t->facts.exists;
    bool done = fd >= 0 && (!exists || give_flags(t->file_fd, fd)) &&
                write_fully(fd, content, size) == size && (!exists || make_twin(t, fd)) &&
                fsync(fd) == 0;
    if (done && t->facts.unnamed_files) {
        // A new table goes under its name directly; an old one is replaced
        // by a rename, which needs a name to rename.
        if (!exists) {
            done = link_unnamed(fd, t->folder_fd, t->base);
        } else {
            named = name_temp(t->folder_path, temp,
                              [&](const char *n) { return link_unnamed(fd, t->folder_fd, n); });
            done = named;
        }
    }
    if (done && named)
        done = renameat(t->folder_fd, temp, t->folder_fd, t->base) == 0;
    if (named && !done)
        drop_temp(t->folder_fd, temp);
    else if (named)
        arm_temp_removal(false);
    if (fd >= 0)
        close_keeping_errno(fd);
    if (done)
        sync_folder(t->folder_fd); // the content is synced and in place
    return done ? 0 : -1;
}
