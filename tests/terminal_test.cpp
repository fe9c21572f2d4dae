// The program in a real terminal, typed at as a person would. A small shell
// in the terminal's session runs it as the foreground job, so that Ctrl-C
// and Ctrl-Z reach it as they do from a login shell.
#include "child_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const std::string kruv_scripted = KRUV_SCRIPTED_PATH;
const std::string kruv = KRUV_PATH;

const char page_prompt[] = "Premi un tasto per continuare ...";
const char doc_question[] = "(S/N) ";

volatile sig_atomic_t fg_asked;
volatile sig_atomic_t fg_only_asked;
volatile sig_atomic_t bg_asked;
volatile sig_atomic_t bg_exit_asked;

void on_fg(int) {
    fg_asked = 1;
}

void on_fg_only(int) {
    fg_only_asked = 1;
}

void on_bg(int) {
    bg_asked = 1;
}

void on_bg_exit(int) {
    bg_exit_asked = 1;
}

// A job-control shell of one job: when the job stops, the shell takes the
// terminal back, as a login shell does; SIGUSR1 is its fg, SIGURG the fg of
// a job already running in the background (bash 5.2 sends no SIGCONT
// then), SIGWINCH its bg, SIGUSR2 its bg followed by exit.
// What the job does with SIGHUP, as nohup leaves it or not.
enum class Hangup { ENDS_THE_JOB, IGNORED_BY_THE_JOB };

[[noreturn]] void run_as_shell(const std::string &dir, const std::string &program,
                               const char *argument, const char *term, Hangup hangup) {
    if (chdir(dir.c_str()) != 0)
        _exit(120);
    if (term != nullptr)
        setenv("TERM", term, 1);
    else
        unsetenv("TERM");
    rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(SIGTTOU, SIG_IGN);
    sigset_t watched, during_wait;
    sigemptyset(&watched);
    sigaddset(&watched, SIGUSR1);
    sigaddset(&watched, SIGUSR2);
    sigaddset(&watched, SIGWINCH);
    sigaddset(&watched, SIGURG);
    sigaddset(&watched, SIGCHLD);
    sigprocmask(SIG_BLOCK, &watched, &during_wait);
    struct sigaction fg = {};
    fg.sa_handler = on_fg;
    sigaction(SIGUSR1, &fg, nullptr);
    struct sigaction fg_only = {};
    fg_only.sa_handler = on_fg_only;
    sigaction(SIGURG, &fg_only, nullptr);
    struct sigaction bg = {};
    bg.sa_handler = on_bg;
    sigaction(SIGWINCH, &bg, nullptr);
    struct sigaction bg_exit = {};
    bg_exit.sa_handler = on_bg_exit;
    sigaction(SIGUSR2, &bg_exit, nullptr);
    struct sigaction child = {};
    child.sa_handler = [](int) {};
    sigaction(SIGCHLD, &child, nullptr);

    pid_t job = fork();
    if (job == 0) {
        sigprocmask(SIG_SETMASK, &during_wait, nullptr);
        signal(SIGUSR1, SIG_DFL);
        signal(SIGUSR2, SIG_DFL);
        signal(SIGWINCH, SIG_DFL);
        signal(SIGURG, SIG_DFL);
        signal(SIGCHLD, SIG_DFL);
        if (hangup == Hangup::IGNORED_BY_THE_JOB)
            signal(SIGHUP, SIG_IGN);
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpid());
        signal(SIGTTOU, SIG_DFL);
        execl(program.c_str(), program.c_str(), argument, static_cast<char *>(nullptr));
        _exit(121);
    }
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    dprintf(STDOUT_FILENO, "[job %d]\n", static_cast<int>(job));
    for (;;) {
        if (fg_asked) {
            fg_asked = 0;
            tcsetpgrp(STDIN_FILENO, job);
            kill(-job, SIGCONT);
        }
        if (fg_only_asked) {
            fg_only_asked = 0;
            tcsetpgrp(STDIN_FILENO, job);
        }
        if (bg_asked) {
            bg_asked = 0;
            kill(-job, SIGCONT);
        }
        if (bg_exit_asked) {
            kill(-job, SIGCONT);
            _exit(0);
        }
        int status;
        pid_t changed = waitpid(job, &status, WUNTRACED | WNOHANG);
        if (changed < 0)
            _exit(122);
        if (changed == 0) {
            sigsuspend(&during_wait);
            continue;
        }
        if (WIFSTOPPED(status)) {
            tcsetpgrp(STDIN_FILENO, getpgrp());
            dprintf(STDOUT_FILENO, "[stopped]\n");
            continue;
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
}

class Terminal {
  public:
    // The program with no argument, or with `argument`, in a terminal
    // that says it is `term` (nullptr: says nothing).
    explicit Terminal(const std::string &dir, const std::string &program = kruv_scripted,
                      const char *argument = nullptr, const char *term = "xterm-256color",
                      Hangup hangup = Hangup::ENDS_THE_JOB) {
        shell_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (shell_ == 0)
            run_as_shell(dir, program, argument, term, hangup);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        before_ = settings();
        EXPECT_TRUE(wait_for("]\r\n"));
        job_ = atoi(seen_.c_str() + seen_.find("[job ") + 5);
    }
    ~Terminal() {
        if (shell_ > 0) {
            kill(job_, SIGKILL);
            finish();
        } else if (job_ > 0 && kill(job_, SIGKILL) == 0) {
            waitpid(job_, nullptr, 0); // an orphan this process adopted
        }
        close(slave_);
        if (master_ >= 0)
            close(master_);
    }

    // Reads the terminal until `text` has appeared `count` times since `from`.
    bool wait_for(const std::string &text, int count = 1, int timeout_ms = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (occurrences(text) < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0 || !read_some(static_cast<int>(left)))
                return false;
        }
        return true;
    }
    int occurrences(const std::string &text) const {
        int n = 0;
        for (size_t at = seen_.find(text, mark_); at != std::string::npos;
             at = seen_.find(text, at + text.size()))
            ++n;
        return n;
    }
    // Reads whatever comes within `ms`.
    void settle(int ms) {
        while (read_some(ms)) {
        }
    }
    void mark() {
        mark_ = seen_.size();
    }
    std::string since_mark() const {
        return seen_.substr(mark_);
    }
    const std::string &seen() const {
        return seen_;
    }

    void type(const std::string &keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    void set(const termios &t) {
        tcsetattr(slave_, TCSANOW, &t);
    }
    termios settings() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    const termios &before() const {
        return before_;
    }
    // True once the terminal is in the key wait's mode (no echo, no lines).
    bool waits_for_key(bool expected = true) {
        for (int i = 0; i < 200; ++i) {
            bool raw = (settings().c_lflag & (ECHO | ICANON)) == 0;
            if (raw == expected)
                return true;
            usleep(10000);
        }
        return false;
    }
    pid_t job() const {
        return job_;
    }
    // The shell's status: the job's exit code, or 128 + its signal; -1 when
    // the job has not ended within `timeout_ms`.
    int finish(int timeout_ms = 5000) {
        settle(50);
        int status = 0;
        for (int waited = 0; waitpid(shell_, &status, WNOHANG) == 0; waited += 10) {
            if (waited >= timeout_ms) {
                kill(job_, SIGKILL);
                waitpid(shell_, &status, 0);
                shell_ = -1;
                return -1;
            }
            usleep(10000);
        }
        shell_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void fg() {
        kill(shell_, SIGUSR1);
    }
    // fg of a job that bg already continued: no SIGCONT.
    void fg_without_continuing() {
        kill(shell_, SIGURG);
    }
    // Continued in the background: the terminal stays the shell's.
    void bg() {
        kill(shell_, SIGWINCH);
    }
    // bg, then exit; the terminal's window closes after its shell, or stays
    // open. True when the job, left behind, ends within `timeout_ms`; this
    // process reaps it.
    bool bg_exit(bool close_window, int timeout_ms) {
        kill(shell_, SIGUSR2);
        int status;
        waitpid(shell_, &status, 0);
        shell_ = -1;
        if (close_window) {
            close(master_);
            master_ = -1;
        }
        return job_ends_within(timeout_ms);
    }

    // The window closed under a job it stopped: the terminal is hung up
    // first, its shell ends of it, and the job, orphaned, is continued by
    // the system. True when the job ends within `timeout_ms`; this process
    // reaps it.
    bool hang_up(int timeout_ms) {
        close(master_);
        master_ = -1;
        int status;
        waitpid(shell_, &status, 0);
        shell_ = -1;
        return job_ends_within(timeout_ms);
    }

  private:
    // The job left behind by its shell, reaped by this process.
    bool job_ends_within(int timeout_ms) {
        for (int waited = 0; waited < timeout_ms; waited += 10) {
            if (waitpid(job_, nullptr, WNOHANG) == job_) {
                job_ = -1;
                return true;
            }
            usleep(10000);
        }
        return false;
    }

    bool read_some(int timeout_ms) {
        pollfd ready = {master_, POLLIN, 0};
        if (poll(&ready, 1, timeout_ms) <= 0)
            return false;
        char buffer[4096];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        seen_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t shell_ = -1;
    pid_t job_ = -1;
    std::string seen_;
    size_t mark_ = 0;
    termios before_{};
};

// The processor time a process has used, in milliseconds.
long cpu_ms(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command's name, which ends at the last ')'.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stol(field);
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

bool same_settings(const termios &a, const termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(Terminal, PagesTakeSingleKeysWithoutEchoAndTheDialogueGoesOn) {
    TempDir dir;
    write_file(dir.file("KRUV.DOC"), "Prima riga.\r\nSeconda riga.\r\n");
    Terminal term(dir.path);
    ASSERT_TRUE(term.wait_for(doc_question));
    term.mark();
    term.type("s\r");
    ASSERT_TRUE(term.wait_for(page_prompt));
    ASSERT_TRUE(term.waits_for_key());

    // A plain key, then an arrow key's three bytes: one page each.
    term.type("#");
    ASSERT_TRUE(term.wait_for(page_prompt, 2));
    ASSERT_TRUE(term.waits_for_key());
    // Had the arrow counted as three keys, two of the keys below would be
    // left over for the question that follows the pages, and echoed there
    // before the answer typed after them: the check after that answer.
    term.type("\x1b[A");
    ASSERT_TRUE(term.wait_for(page_prompt, 3));
    ASSERT_TRUE(term.waits_for_key());
    // A letter beyond ASCII, the two bytes of UTF-8's e grave: one page too.
    term.type("\xc3\xa8");
    ASSERT_TRUE(term.wait_for(page_prompt, 4));
    // Had either key counted as more than one, more pages would show now.
    term.settle(200);
    EXPECT_EQ(term.occurrences(page_prompt), 4);
    // Two such letters in one read, as pasted: two pages.
    ASSERT_TRUE(term.waits_for_key());
    term.type("\xc3\xa8\xc3\xa8");
    ASSERT_TRUE(term.wait_for(page_prompt, 6));
    for (int key = 7; key <= 8; ++key) {
        ASSERT_TRUE(term.waits_for_key());
        term.type("#");
        ASSERT_TRUE(
            term.wait_for(key <= 7 ? page_prompt : "Fine delle spiegazioni", key <= 7 ? key : 1));
    }
    ASSERT_TRUE(term.waits_for_key());
    term.type("#");
    // The pending line feed of "s" is skipped: the question waits again.
    ASSERT_TRUE(term.wait_for(doc_question));
    EXPECT_TRUE(same_settings(term.settings(), term.before()));

    term.type("n\r6\ra\r");
    ASSERT_TRUE(term.wait_for("(0 per uscire)? "));
    // Every key went to a page: none was echoed before the answers.
    EXPECT_EQ(term.since_mark().find('#'), std::string::npos);
    EXPECT_NE(term.since_mark().find("Seconda riga.\r\n"), std::string::npos);
    term.type("13\r");
    ASSERT_TRUE(term.wait_for("impiega meno di: 30 secondi"));
    term.type("0\r");
    EXPECT_EQ(term.finish(), 0);
    EXPECT_TRUE(same_settings(term.settings(), term.before()));
}

// In a folder without KRUV.DOC: asks for the pages and stops in the one key
// wait after the missing-file message.
void wait_after_missing_documentation(Terminal &term) {
    ASSERT_TRUE(term.wait_for(doc_question));
    term.type("s\r");
    ASSERT_TRUE(term.wait_for("non presente ..."));
    ASSERT_TRUE(term.waits_for_key());
}

TEST(Terminal, StoppedInAKeyWaitTheTerminalIsGivenBack) {
    struct StopCase {
        const char *name;
        const char *keys; // typed at the terminal, or nullptr
        int sig;          // sent to the program, or 0
    };
    const StopCase cases[] = {
        {"Ctrl-C", "\x03", SIGINT},
        {"Ctrl-\\", "\x1c", SIGQUIT},
        {"SIGTERM", nullptr, SIGTERM},
        {"SIGHUP", nullptr, SIGHUP},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Terminal term(dir.path);
        ASSERT_NO_FATAL_FAILURE(wait_after_missing_documentation(term));
        if (c.keys != nullptr)
            term.type(c.keys);
        else
            kill(term.job(), c.sig);
        EXPECT_EQ(term.finish(), 128 + c.sig);
        EXPECT_TRUE(same_settings(term.settings(), term.before()));
    }
}

// Ctrl-Z in that key wait: the job stops and the terminal is as it was.
void stop_in_key_wait(Terminal &term) {
    ASSERT_NO_FATAL_FAILURE(wait_after_missing_documentation(term));
    term.type("\x1a");
    ASSERT_TRUE(term.wait_for("[stopped]"));
    EXPECT_TRUE(same_settings(term.settings(), term.before()));
}

// Twice in one wait: the stop's handler is there for the second Ctrl-Z too.
TEST(Terminal, CtrlZInAKeyWaitRestoresTheTerminalUntilFg) {
    TempDir dir;
    Terminal term(dir.path);
    ASSERT_NO_FATAL_FAILURE(stop_in_key_wait(term));
    term.fg();
    ASSERT_TRUE(term.waits_for_key());
    term.type("\x1a");
    ASSERT_TRUE(term.wait_for("[stopped]", 2));
    EXPECT_TRUE(same_settings(term.settings(), term.before()));
    term.fg();
    ASSERT_TRUE(term.waits_for_key());
    term.mark();
    term.type("#");
    ASSERT_TRUE(term.wait_for(doc_question));
    EXPECT_TRUE(same_settings(term.settings(), term.before()));
    term.type("n\r\x04");
    EXPECT_EQ(term.finish(), 0);
}

// Continued in the background, the key wait leaves the terminal alone, and
// is not stopped again for touching it; back in the foreground, it waits.
// Brought back by fg, which continues it again, or by the fg of a shell
// that sends no SIGCONT to a job running in the background: either way the
// key wait notices the foreground within a moment.
TEST(Terminal, BgInAKeyWaitLeavesTheTerminalToTheShellUntilFg) {
    for (bool continued : {true, false}) {
        SCOPED_TRACE(continued ? "fg with SIGCONT" : "fg without SIGCONT");
        TempDir dir;
        Terminal term(dir.path);
        ASSERT_NO_FATAL_FAILURE(stop_in_key_wait(term));
        term.bg();
        // A line typed meanwhile is the shell's: read from the background, it
        // would stop the program again.
        term.type("#\r");
        long cpu_before = cpu_ms(term.job());
        term.settle(500);
        // Waiting in the background, it keeps no processor busy.
        EXPECT_LT(cpu_ms(term.job()) - cpu_before, 50);
        EXPECT_TRUE(same_settings(term.settings(), term.before()));
        EXPECT_EQ(term.occurrences("[stopped]"), 1);
        if (continued)
            term.fg();
        else
            term.fg_without_continuing();
        // Left unread, it is the key the wait takes once back in the
        // foreground; without SIGCONT, at the wait's next look.
        ASSERT_TRUE(term.wait_for(doc_question, 2, continued ? 5000 : 450));
        term.type("n\r\x04");
        EXPECT_EQ(term.finish(), 0);
        EXPECT_TRUE(same_settings(term.settings(), term.before()));
    }
}

// Ctrl-Z while an answer is typed: the read of the answer goes on after fg,
// rather than ending as if input had ended, and after a key wait the
// terminal stays in lines, as the key wait left it.
TEST(Terminal, CtrlZDuringAnAnswerKeepsTheDialogueGoing) {
    TempDir dir;
    Terminal term(dir.path);
    ASSERT_NO_FATAL_FAILURE(wait_after_missing_documentation(term));
    term.type("#");
    ASSERT_TRUE(term.wait_for(doc_question, 2));
    term.type("\x1a");
    ASSERT_TRUE(term.wait_for("[stopped]"));
    term.fg();
    term.type("n\r");
    // Asked after its continuation, the program is in lines still.
    ASSERT_TRUE(term.wait_for("Quanti numeri vuoi in bolletta?"));
    EXPECT_TRUE(same_settings(term.settings(), term.before()));
    term.type("\x04");
    EXPECT_EQ(term.finish(), 0);
    EXPECT_TRUE(same_settings(term.settings(), term.before()));
}

// Stopped by SIGSTOP in a key wait, which gives nothing back, and continued
// in the background: an ending signal there still gives the terminal back,
// without the job being stopped again for setting it from the background.
TEST(Terminal, EndedInTheBackgroundAfterSigstopTheTerminalIsGivenBack) {
    TempDir dir;
    Terminal term(dir.path);
    ASSERT_NO_FATAL_FAILURE(wait_after_missing_documentation(term));
    kill(term.job(), SIGSTOP);
    ASSERT_TRUE(term.wait_for("[stopped]"));
    term.bg();
    ASSERT_TRUE(term.waits_for_key());
    kill(term.job(), SIGTERM);
    EXPECT_EQ(term.finish(), 128 + SIGTERM);
    EXPECT_TRUE(same_settings(term.settings(), term.before()));
}

// Meanwhile the shell set the terminal as it likes: the job, killed, leaves
// it so, rather than putting back what it saw before its stop.
TEST(Terminal, KillEndsAJobStoppedInAKeyWait) {
    TempDir dir;
    Terminal term(dir.path);
    ASSERT_NO_FATAL_FAILURE(stop_in_key_wait(term));
    termios shells = term.settings();
    shells.c_lflag ^= ECHOE;
    term.set(shells);
    // What the shell's kill %1 sends to the stopped job.
    kill(-term.job(), SIGTERM);
    kill(-term.job(), SIGCONT);
    EXPECT_EQ(term.finish(), 128 + SIGTERM);
    EXPECT_TRUE(same_settings(term.settings(), shells));
}

// Its shell gone, with the window closed or left open, the terminal is no
// longer the job's: the key wait ends as without a terminal. A closed window
// ends the input too; in an open one the question after the pages waits.
// A job that ignores SIGHUP, stopped when its window closes, finds its
// terminal hung up once the system continues it, and ends too.
TEST(Terminal, KeyWaitEndsWhenItsTerminalIsGone) {
    // The job left behind by the shell is this process's to reap.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (bool close_window : {true, false}) {
        SCOPED_TRACE(close_window ? "window closed" : "window left open");
        TempDir dir;
        Terminal term(dir.path);
        ASSERT_NO_FATAL_FAILURE(stop_in_key_wait(term));
        if (close_window) {
            EXPECT_TRUE(term.bg_exit(true, 5000));
        } else {
            term.bg_exit(false, 0);
            EXPECT_TRUE(term.wait_for(doc_question, 2));
        }
    }
    {
        SCOPED_TRACE("window closed on a stopped job that ignores SIGHUP");
        TempDir dir;
        Terminal term(dir.path, kruv_scripted, nullptr, "xterm-256color",
                      Hangup::IGNORED_BY_THE_JOB);
        ASSERT_NO_FATAL_FAILURE(stop_in_key_wait(term));
        EXPECT_TRUE(term.hang_up(5000));
    }
}

// After Ctrl-Z and fg in a page, each key turns one page, at once: a plain
// key, an arrow, Esc alone, and letters of two, three and four UTF-8 bytes.
TEST(Terminal, EachKeyTurnsOnePageAtOnceAfterCtrlZAndFg) {
    TempDir dir;
    write_file(dir.file("KRUV.DOC"), "Prima riga.\r\n");
    Terminal term(dir.path);
    ASSERT_TRUE(term.wait_for(doc_question));
    term.type("s\r");
    ASSERT_TRUE(term.wait_for(page_prompt));
    ASSERT_TRUE(term.waits_for_key());
    term.type("\x1a");
    ASSERT_TRUE(term.wait_for("[stopped]"));
    term.fg();
    const struct {
        const char *name, *bytes;
    } keys[] = {
        {"#", "#"},
        {"an arrow", "\x1b[A"},
        {"Esc", "\x1b"},
        {"e grave", "\xc3\xa8"},
        {"the euro sign", "\xe2\x82\xac"},
        {"a CJK letter", "\xe6\xbc\xa2"},
        {"an emoji", "\xf0\x9f\x98\x80"},
    };
    int page = 1;
    for (const auto &k : keys) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(term.waits_for_key());
        term.type(k.bytes);
        ++page;
        EXPECT_TRUE(page <= 7 ? term.wait_for(page_prompt, page, 300)
                              : term.wait_for("Fine delle spiegazioni", 1, 300));
    }
    // Had a key counted as two, a page more would show now.
    term.settle(200);
    EXPECT_EQ(term.occurrences(page_prompt), 7);
    EXPECT_EQ(term.occurrences(doc_question), 1);
    ASSERT_TRUE(term.waits_for_key());
    term.type("#");
    ASSERT_TRUE(term.wait_for(doc_question, 2));
    term.type("n\r\x04");
    EXPECT_EQ(term.finish(), 0);
}

// A calibration shows in the terminal's title which case it measures and
// the minutes left, and gives the title back at its end, at Ctrl-C and at
// Ctrl-Z; the lines on the screen are the same as without it. A terminal
// that has no title gets none of it.
TEST(Terminal, ACalibrationShowsItsProgressInTheTitleAndGivesItBack) {
    const std::string save = "\x1b[22;0t", give_back = "\x1b[23;0t";
    {
        SCOPED_TRACE("to the end");
        TempDir dir;
        Terminal term(dir.path, kruv_scripted, "FRIM");
        EXPECT_EQ(term.finish(), 0);
        std::string shown = term.seen();
        size_t at = shown.find(save);
        ASSERT_NE(at, std::string::npos) << shown;
        EXPECT_EQ(shown.find(save, at + 1), std::string::npos) << "saved twice";
        // The titles, at least the minutes left of the cases still to
        // measure, the last half minute less than one.
        const int minutes[16] = {8, 8, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 0};
        std::string lines = shown.substr(0, at) + shown.substr(at + save.size());
        size_t from = 0;
        for (int case_number = 1; case_number <= 16; ++case_number) {
            int left = minutes[case_number - 1];
            std::string title =
                "\x1b]0;KRUV: taratura " + std::to_string(case_number) + " di 16, " +
                (left == 0   ? "manca meno di un minuto"
                 : left == 1 ? "manca circa 1 minuto"
                             : "mancano circa " + std::to_string(left) + " minuti") +
                "\x07";
            size_t found = lines.find(title, from);
            ASSERT_NE(found, std::string::npos) << title;
            lines.erase(found, title.size());
            from = found;
        }
        size_t back = lines.find(give_back, from);
        ASSERT_NE(back, std::string::npos) << shown;
        lines.erase(back, give_back.size());
        // Without the controls, the screen's lines as they always were.
        EXPECT_NE(lines.find("Sto testando l'ambo in terzina ...    29\r\n"
                             "Sto testando il terno in terzina ...    10\r\n"),
                  std::string::npos)
            << lines;
        EXPECT_NE(lines.find("Sto testando il terno in decina ...  1144\r\n"), std::string::npos);
        back = shown.find(give_back);
        EXPECT_EQ(shown.find("\x1b", back + 1), std::string::npos) << "a control after the end";
    }
    {
        SCOPED_TRACE("Ctrl-C in the first case");
        TempDir dir;
        Terminal term(dir.path, kruv, "FRIM");
        ASSERT_TRUE(term.wait_for("mancano circa 8 minuti\x07"));
        term.type("\x03");
        term.finish();
        const std::string &shown = term.seen();
        size_t title = shown.find("mancano circa 8 minuti\x07");
        EXPECT_NE(shown.find(give_back, title), std::string::npos) << shown;
        EXPECT_TRUE(dir.names().empty());
    }
    {
        SCOPED_TRACE("Ctrl-Z in the first case");
        TempDir dir;
        Terminal term(dir.path, kruv, "FRIM");
        ASSERT_TRUE(term.wait_for("mancano circa 8 minuti\x07"));
        term.type("\x1a");
        ASSERT_TRUE(term.wait_for("[stopped]"));
        const std::string &shown = term.seen();
        size_t title = shown.find("mancano circa 8 minuti\x07");
        size_t back = shown.find(give_back, title);
        ASSERT_NE(back, std::string::npos) << shown;
        EXPECT_LT(back, shown.find("[stopped]")) << shown;
    }
    for (const char *term : {"dumb", "linux", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(testing::Message()
                     << "a terminal with no title, TERM " << (term ? term : "unset"));
        TempDir dir;
        Terminal term_without_title(dir.path, kruv_scripted, "FRIM", term);
        EXPECT_EQ(term_without_title.finish(), 0);
        EXPECT_EQ(term_without_title.seen().find('\x1b'), std::string::npos)
            << term_without_title.seen();
    }
}

} // namespace
