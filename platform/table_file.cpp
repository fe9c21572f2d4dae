// frim.cpu's whole road, at the start and at the end, over the calls each
// system gives (file_calls.h).
#include "table_file.h"

#include "file_calls.h"
#include "signals.h"

namespace {

char old_bytes[MAX_TABLE_FILE_SIZE];

int read_old_bytes(FileRef file, size_t *size) {
    size_t have = 0;
    for (;;) {
        size_t got = 0;
        char beyond;
        bool full = have == sizeof old_bytes;
        int error = full ? read_at(file, &beyond, 1, have, &got)
                         : read_at(file, old_bytes + have, sizeof old_bytes - have, have, &got);
        if (error != 0)
            return error;
        if (got == 0)
            break;
        if (full)
            return FILE_TOO_LARGE;
        have += got;
    }
    *size = have;
    return 0;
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

// What the end will need: a file that is a table, a size the process may
// write, a new file where one is made, and room beyond what the file holds
// already, all of it where every change takes new blocks.
int check_space(FileRef file, const char *path, size_t size) {
    Space space;
    if (int error = space_for(file, path, &space); error != 0)
        return error;
    if (space.length > MAX_TABLE_FILE_SIZE || size > space.size_limit)
        return FILE_TOO_LARGE;
    if (file == NO_FILE && !space.file_left)
        return NO_ROOM;
    uint64_t block = space.block != 0 ? space.block : 1;
    uint64_t needed = (size + block - 1) / block * block;
    if (!space.copy_on_write)
        needed = needed > space.held ? needed - space.held : 0;
    return needed > space.free ? NO_ROOM : 0;
}

int write_stream(FileRef stream, const char *content, size_t size) {
    size_t written;
    int error = write_at(stream, content, size, AT_POSITION, &written);
    if (int closed = close_file(stream); closed != 0 && error == 0)
        error = closed;
    return error;
}

// The name is looked at again: removed, replaced or linked again during
// the run, the table goes where it leads now. A new table is made only
// where no file has the name (ALREADY_THERE when another program made one
// meanwhile), and removed if a step fails. Nothing ends the program inside
// the write; SIGKILL, End task or a power cut there may leave part of it.
int write_where_name_leads(const char *name, const char *content, size_t size) {
    FileRef file = NO_FILE;
    bool readable = false, stream = false;
    int error = open_existing(name, &file, &readable, &stream);
    if (error == 0 && stream)
        return write_stream(file, content, size);
    char path[PATH_ROOM];
    if (error == NOT_FOUND)
        error = new_file_path(name, path, sizeof path);
    if (error != 0)
        return error;
    bool created = file == NO_FILE;
    HeldSignals previous;
    hold_signals(&previous);
    if (created)
        error = create_new(path, &file);
    if (error == 0) {
        error = try_lock(file);
        if (error == 0)
            error = rewrite_in_place(file, !created && readable, content, size);
        // Written and synced, the table is whole: a close that fails then
        // changes nothing of it.
        close_file(file);
        // Another program that holds the lock opened the new file too, and
        // writes it.
        if (created && error != 0 && !table_file_held(error))
            remove_file(path);
        else if (created && error == 0)
            sync_folder(path);
    }
    release_signals(&previous);
    return error;
}

} // namespace

int open_table_file(const char *name, size_t size, TableFile *table) {
    *table = {name, NO_FILE};
    FileRef file = NO_FILE;
    bool readable = false, stream = false;
    int error = open_existing(name, &file, &readable, &stream);
    if (error == NOT_FOUND) {
        char path[PATH_ROOM];
        error = new_file_path(name, path, sizeof path);
        if (error == 0)
            error = check_folder(path);
        return error != 0 ? error : check_space(NO_FILE, path, size);
    }
    if (error != 0)
        return error;
    if (stream) {
        table->stream = file;
        return 0;
    }
    error = check_space(file, name, size);
    if (error == 0)
        error = try_lock(file);
    close_file(file);
    return error;
}

int write_table_file(TableFile *table, const char *content, size_t size) {
    if (table->stream != NO_FILE) {
        FileRef stream = table->stream;
        table->stream = NO_FILE;
        return write_stream(stream, content, size);
    }
    int error = write_where_name_leads(table->name, content, size);
    if (error == ALREADY_THERE)
        error = write_where_name_leads(table->name, content, size);
    return error;
}
