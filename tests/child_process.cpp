/*
 * Forks a program with its three standard streams on pipes and drives it from a single poll loop,
 * which feeds input, collects both outputs and fires the scripted events as the text they wait for
 * appears. The loop ends when both output pipes reach end of file; only then is the child waited
 * for and its status stored for the ChildResult checks. The remaining helpers make small or full
 * filesystems for tests that need a write to fail.
 */
#include "child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

bool ChildResult::exited(int code) const {
    return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == code;
}

// The deadline kill is itself a SIGKILL, so without the timed_out test a hung program would pass
// as killed_by(SIGKILL).
bool ChildResult::killed_by(int sig) const {
    return !timed_out && WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == sig;
}

bool running_as_root() {
    return geteuid() == 0;
}

namespace {

// Once descriptor 2 is the pipe, the message ends up in the result's err. _exit, unlike exit, does
// not flush stdio buffers or run exit handlers copied from the parent.
[[noreturn]] void child_fail(const char *what) {
    dprintf(2, "child set-up: %s: %s\n", what, strerror(errno));
    _exit(127);
}

} // namespace

ChildResult run_child(const std::string &program, const std::vector<std::string> &args,
                      const ChildOptions &options) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must not keep in[1]: while it held a write end of its own standard input, it
        // would never read end of file there.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        if (options.close_stdout) {
            close(1);
        } else if (!options.stdout_file.empty()) {
            int file = open(options.stdout_file.c_str(),
                            O_WRONLY | (options.append_stdout ? O_APPEND : 0));
            if (file < 0 || dup2(file, 1) != 1)
                child_fail("standard output");
            close(file);
        }
        rlimit no_core = {0, 0}; // a signal that dumps core leaves no file
        setrlimit(RLIMIT_CORE, &no_core);
        setsid();                 // no controlling terminal
        signal(SIGPIPE, SIG_DFL); // as a shell starts a program
        if (options.ignored_signal != 0)
            signal(options.ignored_signal, SIG_IGN);
        if (!options.dir.empty() && chdir(options.dir.c_str()) != 0)
            child_fail("chdir");
        if (options.umask >= 0)
            umask(static_cast<mode_t>(options.umask));
        if (options.file_size_limit >= 0) {
            if (options.ignore_sigxfsz)
                signal(SIGXFSZ, SIG_IGN);
            rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                            static_cast<rlim_t>(options.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                child_fail("setrlimit");
        }
        if (options.unprivileged && geteuid() == 0) {
            // The group goes first, because after setuid the process no longer has the privilege
            // to change it.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                child_fail("setuid");
        }
        // The pointers borrow from program and args, which outlive the call to execv; the closing
        // nullptr marks the end of the list.
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails, since on success it does not return.
        child_fail("exec");
    }
    // The parent drops the child's ends. If it kept out[1] or err[1], its reads would never see
    // end of file and the loop below would not finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A child may exit without reading its input; the write then fails with EPIPE instead of
    // killing the test. The setting outlasts this call, which is why the child resets SIGPIPE to
    // its default.
    signal(SIGPIPE, SIG_IGN);

    ChildResult result{};
    std::string input = options.input;
    size_t written = 0;
    int in_fd = in[1];
    // With an action to run, standard input stays open until it has run, and
    // with answers until the last is given.
    bool acted = !options.action;
    // answered_up_to is the offset just past the last prompt answered, so a prompt that is asked
    // twice needs a second occurrence: a 7-character prompt found at 40 moves the next search to
    // 47.
    size_t answers_given = 0, answered_up_to = 0;
    auto all_given = [&] { return acted && answers_given == options.answers.size(); };
    if (input.empty() && all_given()) {
        close(in_fd);
        in_fd = -1;
    }
    bool signalled = options.signal == 0;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.deadline_ms);
    std::chrono::steady_clock::time_point signal_time;
    bool signal_text_seen = false;
    bool stop_seen = !options.while_stopped;
    int open_outputs = 2;
    while (open_outputs > 0) {
        bool input_left = in_fd >= 0 && written < input.size();
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        if (!signalled && !signal_text_seen &&
            result.out.find(options.signal_after) != std::string::npos) {
            signal_text_seen = true;
            signal_time = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(options.signal_after_ms);
        }
        // A stopped child writes nothing: its stop is looked for meanwhile.
        int timeout_ms = !stop_seen ? 20 : signal_text_seen && !signalled ? 1 : 100;
        // Standard input is polled only while bytes are waiting to be sent; an idle pipe with room
        // is always writable and would make the loop spin.
        if (poll(fds, input_left ? 3 : 2, timeout_ms) < 0 && errno != EINTR)
            break;
        if (!result.timed_out && std::chrono::steady_clock::now() >= deadline) {
            // The loop goes on after the kill, so output already in the pipes is still collected;
            // timed_out also keeps the kill from being repeated.
            result.timed_out = true;
            kill(pid, SIGKILL);
        }
        int status;
        if (!stop_seen && waitpid(pid, &status, WUNTRACED | WNOHANG) == pid && WIFSTOPPED(status)) {
            stop_seen = true;
            // All it wrote before it stopped is in the pipe by now.
            for (pollfd o = {out[0], POLLIN, 0}; poll(&o, 1, 0) > 0 && (o.revents & POLLIN);) {
                char buffer[4096];
                ssize_t n = read(out[0], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                result.out.append(buffer, static_cast<size_t>(n));
            }
            result.out_when_stopped = result.out;
            // The callback finishes before SIGCONT is sent, so the child resumes with the
            // callback's changes already in place.
            options.while_stopped();
            kill(pid, SIGCONT);
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up counts as readable: the read returns what is left in the pipe and then 0,
            // which closes that stream. Its descriptor becomes -1, which poll ignores.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                (i == 0 ? out[0] : err[0]) = -1;
                --open_outputs;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
        }
        if (input_left && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in_fd, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            // A failed write means nobody reads the input any more, so the rest of it is
            // abandoned.
            if (n <= 0 || (written == input.size() && all_given())) {
                close(in_fd);
                in_fd = -1;
            }
        }
        // One read can bring several prompts, so each one found in order is answered now; the
        // answers join input and are written on a later pass.
        while (answers_given < options.answers.size()) {
            const auto &[prompt, answer] = options.answers[answers_given];
            size_t at = result.out.find(prompt, answered_up_to);
            if (at == std::string::npos)
                break;
            answered_up_to = at + prompt.size();
            input += answer;
            ++answers_given;
        }
        // The action runs in the test's own process, and the loop stands still until it returns.
        if (!acted && result.out.find(options.act_after) != std::string::npos) {
            options.action();
            acted = true;
        }
        // The write branch closes the pipe only after a write. When the action was the last thing
        // awaited and no input is left, this is where the child gets its end of file.
        if (in_fd >= 0 && written == input.size() && all_given()) {
            close(in_fd);
            in_fd = -1;
        }
        if (!signalled && signal_text_seen && std::chrono::steady_clock::now() >= signal_time) {
            kill(pid, options.signal);
            signalled = true;
        }
    }
    // Still open when the child closed its outputs before all the input or answers were delivered.
    if (in_fd >= 0)
        close(in_fd);
    waitpid(pid, &result.wait_status, 0);
    return result;
}

bool mount_small_tmpfs(const std::string &dir, int files) {
    std::string options = "size=64k,mode=0777";
    // With files at 0 the option is left out, and the filesystem keeps its default limit on the
    // number of files.
    if (files != 0)
        options += ",nr_inodes=" + std::to_string(files);
    return running_as_root() && mount("kruv-test", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

bool write_file_if_room(const std::string &path) {
    // O_EXCL makes an existing name fail too, so true means that a new file was created; callers
    // need a fresh name each time.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

void fill_filesystem(const std::string &dir) {
    int filler = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    char block[4096] = {};
    // A short write still counts as progress; the loop stops only when a write takes nothing or
    // fails, so the last partial room is used as well.
    while (write(filler, block, sizeof block) > 0) {
    }
    close(filler);
}
