// Running a built program as a child process, as a user would from a shell
// with no terminal.
#pragma once

#include "temp_dir.h"

#include <functional>
#include <string>
#include <vector>

struct ChildOptions {
    std::string dir;   // the working folder
    std::string input; // all of standard input
    // Run as an unprivileged user (nobody) when the test runs as root, so that
    // permissions are enforced.
    bool unprivileged = false;
    long file_size_limit = -1;  // RLIMIT_FSIZE in bytes
    bool ignore_sigxfsz = true; // with the limit: writes beyond it fail instead
    // Standard output: a pipe read into the result, unless it goes to
    // this file or is closed.
    std::string stdout_file;
    bool append_stdout = false; // the file opened as `>>` opens it
    bool close_stdout = false;
    int umask = -1;         // the process's umask, when not -1
    int ignored_signal = 0; // started with this signal ignored, as nohup does
    // Send `signal` `signal_after_ms` after standard output first contains
    // `signal_after`.
    std::string signal_after;
    int signal = 0;
    int signal_after_ms = 0;
    // Run while the child is stopped, the first time it stops; the child is
    // continued afterwards.
    std::function<void()> while_stopped = nullptr;
    // Run once standard output contains `act_after`; standard input stays
    // open until then.
    std::string act_after;
    std::function<void()> action = nullptr;
    // Each answer goes to standard input only once standard output shows its
    // prompt, after the previous answer's: a person at a prompt.
    std::vector<std::pair<std::string, std::string>> answers;
    // A child still running then is killed, so that a program that hangs
    // fails its test at once.
    int deadline_ms = 30000;
};

struct ChildResult {
    int wait_status;
    std::string out;
    std::string err;
    std::string out_when_stopped; // what standard output held at the first stop
    bool timed_out = false;       // killed at the deadline
    bool exited(int code) const;
    bool killed_by(int sig) const;
};

ChildResult run_child(const std::string &program, const std::vector<std::string> &args,
                      const ChildOptions &options);

bool running_as_root();

// A tmpfs of 64 KiB mounted on `dir` (root only; false otherwise), with at
// most `files` files where not 0, and a filler file that takes all its
// room, for a filesystem with no room left.
bool mount_small_tmpfs(const std::string &dir, int files = 0);
void fill_filesystem(const std::string &dir);
// Makes an empty file; false where the filesystem has no file left.
bool write_file_if_room(const std::string &path);
