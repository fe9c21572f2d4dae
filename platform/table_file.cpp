// frim.cpu's whole road, at the start and at the end, over the calls each
// system gives (file_calls.h).
#include "table_file.h"

#include "file_calls.h"
#include "signals.h"

#include <cstdio>
#include <cstring>

namespace {

// One byte more than a table may have, to tell a file too large.
char old_bytes[MAX_TABLE_FILE_SIZE + 1];

int read_old_bytes(FileRef file, size_t *size) {
    size_t have = 0, got = 0;
    do {
        if (int error = read_at(file, old_bytes + have, sizeof old_bytes - have, have, &got))
            return error;
        have += got;
    } while (got != 0 && have < sizeof old_bytes);
    *size = have;
    return have > MAX_TABLE_FILE_SIZE ? FILE_TOO_LARGE : 0;
}

// Overwrites the file's bytes with content, cuts it to that length at once
// and syncs it. Where the old bytes could be read (keep_old), a failure puts
// them back, and a file grown too large to keep is left alone.
int rewrite_in_place(FileRef file, bool keep_old, const char *content, size_t size) {
    size_t old_size = 0;
    if (keep_old) {
        int error = read_old_bytes(file, &old_size);
        if (error != 0)
            return error;
    }
    size_t written = 0;
    int error = write_at(file, content, size, 0, &written);
    // Cut at once, so that a reader meets the new content with the old tail
    // only for the time between two calls; the sync comes after both.
    bool cut = false;
    if (error == 0) {
        error = truncate_to(file, size);
        cut = error == 0;
    }
    if (error == 0)
        error = sync_file(file);
    if (error == 0 || !keep_old)
        return error;

    // Only what changed is put back: less to write where a limit or a full
    // disk made the new content fail.
    bool length_changed = cut || written > old_size;
    size_t put_back = 0;
    write_at(file, old_bytes, length_changed ? old_size : written, 0, &put_back);
    if (length_changed)
        truncate_to(file, old_size);
    sync_file(file);
    return error;
}

// Where the name leads: the file there, open, or the path where a new one
// would be made; and the folder it lies in.
struct Destination {
    FileRef file;
    bool readable, stream;
    char path[PATH_ROOM];
    char folder[PATH_ROOM];
};

int find_destination(const char *name, Destination *to) {
    to->file = NO_FILE;
    to->readable = to->stream = false;
    int error = open_existing(name, &to->file, &to->readable, &to->stream);
    if (error == 0)
        snprintf(to->path, sizeof to->path, "%s", name);
    else if (error == NOT_FOUND)
        error = new_file_path(name, to->path, sizeof to->path);
    if (error == 0)
        folder_of(to->path, to->folder, sizeof to->folder);
    return error;
}

// Zeros as many as a table may have, for the probe of a new one.
const char zeros[MAX_TABLE_FILE_SIZE] = {};

// Asks the folder for what a new table will take: a file made beside it
// under a name as long as its own, given the table's bytes and synced
// while its name stands, then removed. The filesystem counts it as it
// will count the table: the entry in the folder, a file, its blocks, and
// the blocks and files it keeps for some (root, resuid, quotas). NOT_ASKED
// where that name is another file's. The ending signals wait for the
// removal; SIGKILL meanwhile leaves the probe, empty or of zeros.
int probe_folder(const char *path, size_t size) {
    char probe[PATH_ROOM];
    size_t length = strlen(path);
    if (length == 0 || length >= sizeof probe)
        return NOT_ASKED;
    memcpy(probe, path, length + 1);
    probe[length - 1] = probe[length - 1] == '~' ? '#' : '~';
    HeldSignals previous;
    hold_signals(&previous);
    FileRef file = NO_FILE;
    int error = create_new(probe, &file);
    if (error == 0) {
        size_t written = 0;
        error = write_at(file, zeros, size < sizeof zeros ? size : sizeof zeros, 0, &written);
        if (error == 0)
            error = sync_file(file);
        remove_file(file, probe);
        close_file(file);
    } else if (error == ALREADY_THERE) {
        error = NOT_ASKED;
    }
    release_signals(&previous);
    return error;
}

// Where the system cannot be asked, the room is reckoned: what the table
// needs beyond the blocks the file holds already, all of it where every
// change takes new blocks.
int reckon_room(const Space &space, size_t size) {
    uint64_t block = space.block != 0 ? space.block : 1;
    uint64_t needed = (size + block - 1) / block * block;
    if (!space.copy_on_write)
        needed = needed > space.kept ? needed - space.kept : 0;
    return needed > space.free ? NO_ROOM : 0;
}

// What the end will need: a file that is a table, a size the process may
// write, and room for it. An old table is written over in the blocks it
// holds, and only what lies beyond them is asked for: a filesystem may
// count more for a reservation than for a write (XFS does), and refuse a
// rewrite it would take.
int check_room(const Destination &to, size_t size) {
    Space space;
    if (int error = space_for(to.file, to.folder, &space); error != 0)
        return error;
    if (space.length > MAX_TABLE_FILE_SIZE || size > space.size_limit)
        return FILE_TOO_LARGE;
    int error = 0;
    if (to.file == NO_FILE)
        error = probe_folder(to.path, size);
    else if (space.copy_on_write)
        error = NOT_ASKED; // the blocks a file holds say nothing there
    else if (space.kept < size)
        error = reserve_room(to.file, space.kept, size);
    return error == NOT_ASKED ? reckon_room(space, size) : error;
}

// A pipe's reader may never read: its write is not held, so that a signal
// still ends the program there.
int write_stream(FileRef stream, const char *content, size_t size) {
    size_t written;
    int error = write_at(stream, content, size, AT_POSITION, &written);
    if (int closed = close_file(stream); closed != 0 && error == 0)
        error = closed;
    return error;
}

// A new table is made only where no file has the name (ALREADY_THERE when
// another program made one meanwhile), and removed if a step fails, while
// its lock still keeps another run from meeting it. Nothing ends the
// program inside the write; SIGKILL, End task or a power cut there may
// leave part of it.
int write_where_name_leads(TableFile *table, const char *content, size_t size) {
    Destination to;
    int error = find_destination(table->name, &to);
    if (error == 0 && to.stream)
        return write_stream(to.file, content, size);
    if (error != 0)
        return error;
    bool created = to.file == NO_FILE;
    HeldSignals previous;
    hold_signals(&previous);
    if (created)
        error = create_new(to.path, &to.file);
    if (error == 0) {
        error = try_lock(to.file);
        if (error == 0)
            error = rewrite_in_place(to.file, !created && to.readable, content, size);
        // Another program that holds the lock opened the new file too, and
        // writes it.
        if (created && error != 0 && error != HELD && remove_file(to.file, to.path) != 0) {
            truncate_to(to.file, 0);
            table->left_empty = true;
        }
        // Written and synced, the table is whole: a close that fails then
        // changes nothing of it.
        close_file(to.file);
        if (created && error == 0)
            sync_folder(to.folder);
    }
    release_signals(&previous);
    return error;
}

} // namespace

int open_table_file(const char *name, size_t size, TableFile *table) {
    *table = {name, NO_FILE, false};
    Destination to;
    int error = find_destination(name, &to);
    if (error != 0)
        return error;
    if (to.stream) {
        table->stream = to.file;
        return 0;
    }
    error = check_room(to, size);
    if (to.file == NO_FILE)
        return error;
    if (error == 0)
        error = try_lock(to.file);
    close_file(to.file);
    return error;
}

int write_table_file(TableFile *table, const char *content, size_t size) {
    if (FileRef stream = table->stream; stream != NO_FILE) {
        table->stream = NO_FILE;
        return write_stream(stream, content, size);
    }
    int error = write_where_name_leads(table, content, size);
    if (error == ALREADY_THERE)
        error = write_where_name_leads(table, content, size);
    return error;
}

bool table_file_held(int error) {
    return error == HELD;
}
