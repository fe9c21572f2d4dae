#include "table_file.h"

#include "in_place.h"
#include "signals.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

const int FILE_TOO_LARGE = EFBIG;

namespace {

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

// Made as any new file is made there, 0666 through the umask or the
// folder's default ACL, only where no file has the name. A dangling link
// makes the file it names.
int create_new(const char *name, bool *created) {
    int fd = openat(AT_FDCWD, name, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    *created = fd >= 0;
    struct stat status;
    if (fd < 0 && errno == EEXIST && lstat(name, &status) == 0 && S_ISLNK(status.st_mode) &&
        stat(name, &status) != 0)
        fd = openat(AT_FDCWD, name, O_RDWR | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    return fd;
}

// What the table needs of the filesystem it goes to: room for its bytes
// and, for a new one, a file; and of the process, a file size limit that
// lets it be written. Some filesystems (FUSE) tell no sizes at all.
int check_room(const struct statvfs &space, bool new_file, size_t size) {
    if (space.f_blocks != 0 && space.f_bavail * space.f_frsize < size)
        return ENOSPC;
    if (new_file && space.f_files != 0 && space.f_favail == 0)
        return ENOSPC;
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < size)
        return EFBIG;
    return 0;
}

// A lock of any kind another program holds, as lockf, fcntl and flock
// take, is the caller's to wait for. Where the filesystem has no locks,
// there is nothing to wait for.
int lock_table(int fd) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &whole) != 0 && (errno == EAGAIN || errno == EACCES))
        return EAGAIN;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return EAGAIN;
    return 0;
}

int write_stream(int fd, const char *content, size_t size) {
    size_t written;
    int error = write_at(fd, content, size, AT_POSITION, &written);
    if (close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// A new table is made and synced with the ending signals held, and removed
// if a step fails; SIGKILL or a power cut inside the write may leave part
// of it.
int write_table(int fd, bool created, bool readable, const char *name, const char *content,
                size_t size) {
    int error = lock_table(fd);
    if (error == 0)
        error = rewrite_in_place(fd, readable, content, size);
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (!created)
        return error;
    // Another program that holds the lock opened the new file too, and
    // writes it.
    if (error != 0 && error != EAGAIN) {
        unlink(name);
    } else if (error == 0) {
        int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            fsync(folder);
            close(folder);
        }
    }
    return error;
}

// The name is looked at again at the end: removed, replaced or linked again
// during the run, the table goes where it leads now. EEXIST when another
// program made the file meanwhile.
int write_where_name_leads(const char *name, const char *content, size_t size) {
    struct stat status;
    bool readable = true, created = false;
    int fd = -1;
    HeldSignals previous;
    if (stat(name, &status) == 0) {
        fd = open_existing(name, status, &readable);
        if (fd < 0)
            return errno;
        if (fstat(fd, &status) == 0 && !S_ISREG(status.st_mode))
            return write_stream(fd, content, size);
        hold_signals(&previous);
    } else if (errno == ENOENT) {
        // Nothing ends the program between the new file's making and its
        // last byte.
        hold_signals(&previous);
        fd = create_new(name, &created);
    } else {
        return errno;
    }
    int error = fd < 0 ? errno : write_table(fd, created, readable, name, content, size);
    release_signals(&previous);
    return error;
}

} // namespace

// Every handler of the program restarts the calls it interrupts.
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

int open_table_file(const char *name, size_t size, TableFile *file) {
    *file = {name, -1};
    struct stat status;
    struct statvfs space;
    if (stat(name, &status) != 0) {
        if (errno != ENOENT)
            return errno;
        // Where the new table would be made, as the end will make it.
        if (faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) != 0 || statvfs(".", &space) != 0)
            return errno;
        return check_room(space, true, size);
    }
    bool readable;
    int fd = open_existing(name, status, &readable);
    if (fd < 0)
        return errno;
    int error = fstat(fd, &status) != 0 ? errno : 0;
    if (error == 0 && !S_ISREG(status.st_mode)) {
        file->stream = fd;
        return 0;
    }
    if (error == 0 && static_cast<uint64_t>(status.st_size) > MAX_IN_PLACE_SIZE)
        error = FILE_TOO_LARGE;
    if (error == 0)
        error = fstatvfs(fd, &space) != 0 ? errno : check_room(space, false, size);
    close(fd);
    return error;
}

int write_table_file(TableFile *file, const char *content, size_t size) {
    if (file->stream >= 0) {
        int fd = static_cast<int>(file->stream);
        file->stream = -1;
        return write_stream(fd, content, size);
    }
    int error = write_where_name_leads(file->name, content, size);
    if (error == EEXIST)
        error = write_where_name_leads(file->name, content, size);
    return error;
}

bool table_file_held(int error) {
    return error == EAGAIN;
}
