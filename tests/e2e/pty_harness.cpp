/*
 * Runs a program on a pseudo-terminal and plays the terminal's part for it, so that tests can type
 * keys and look at the resulting screen. PtySession forks the program on the slave side and holds
 * the master; pump() moves what the program writes into a raw log and into a libvterm emulator,
 * from which cells, rows and the cursor are read. The screen therefore advances only while one of
 * the pumping waits runs, and the waits named Unread leave the output in the pty on purpose. Exit
 * is noticed by reap(), which records the wait status once. Other helpers look in /proc to see
 * what the program is blocked on, or run a program with pipes and no terminal.
 */
#include "tests/e2e/pty_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/no_bce.hpp"

namespace e2e {

namespace {

// Milliseconds on the monotonic clock, so a change of the system's time cannot stretch or cut a
// wait. Only differences mean anything: 2 s and 500000000 ns give 2500.
long long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The terminal's answers (to a status query, say) go back to the program like typed keys.
void answerProgram(const char* bytes, size_t length, void* user) {
    // `user` points to the session's descriptor, not to a copy of it, so a value changed by
    // hangUp() is seen here too.
    int master = *static_cast<int*>(user);
    // A write may take only part of the bytes, so the rest is offered again until all are gone or
    // a write fails.
    while (length > 0) {
        ssize_t n = ::write(master, bytes, length);
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

// Appends one code point as one to four UTF-8 bytes. U+00E9 takes the second branch: 0xC0 | 3 and
// 0x80 | 0x29 give C3 A9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void describeColour(const VTermColor& c, bool& isDefault, bool& isRgb, int& index, unsigned& rgb,
                    bool foreground) {
    // libvterm can mark a colour as default while it also holds RGB or indexed values. Such a
    // colour reports isDefault and not isRgb, yet rgb or index is still filled in; index is -1 for
    // a colour that is not indexed.
    isDefault = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c);
    isRgb = VTERM_COLOR_IS_RGB(&c) && !isDefault;
    index = VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -1;
    rgb = VTERM_COLOR_IS_RGB(&c)
              ? (unsigned{c.rgb.red} << 16) | (unsigned{c.rgb.green} << 8) | c.rgb.blue
              : 0;
}

// In the session leader: the program as a job of its own in the foreground. Returns in the
// job, which goes on to start the program; the leader waits for it (not for its stops) and
// ends as it ended.
void runAsJob(int reportPid) {
    // The session leader cannot itself be moved to another process group, so the program needs a
    // second fork to get a group of its own.
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        ::signal(SIGTTOU, SIG_IGN);  // taking the foreground from the background
        // A background process that calls tcsetpgrp gets SIGTTOU, which by default would stop the
        // job here, before the program starts; hence the signal is ignored just around this call.
        tcsetpgrp(0, getpid());
        ::signal(SIGTTOU, SIG_DFL);
        return;
    }
    // Parent and child both set the group, because either may run first. The pid is reported only
    // after this, so whoever reads it finds the group in place.
    setpgid(job, job);
    [[maybe_unused]] ssize_t n = write(reportPid, &job, sizeof job);
    close(reportPid);
    int status = 0;
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    // The leader dies of the same signal as the job, so the status the session collects from the
    // leader reads like the program's own. With the default action restored, the kill normally
    // ends it here.
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        kill(getpid(), WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

}  // namespace

PtySession::PtySession(const PtyOptions& options) : withoutBce_(options.withoutBackColourErase) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) std::abort();
    // Close-on-exec keeps these two descriptors out of the program; the copies dup2 makes on 0, 1
    // and 2 do not inherit the flag and stay open.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // Taken before the fork, so these are the modes the program found, to compare with modesNow()
    // after it ends.
    tcgetattr(slave_, &modesBefore_);

    // A small fixed environment instead of the test runner's own. An option replaces a default of
    // the same name, and an empty value leaves the variable out altogether.
    std::map<std::string, std::string> env = {
        {"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}, {"PATH", "/usr/bin:/bin"}};
    for (const auto& [name, value] : options.environment)
        env[name] = value;
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : env) {
        if (!value.empty()) envStrings.push_back(std::string(name).append("=").append(value));
    }
    // Pointers are taken only once envStrings is complete, since a growing vector would move its
    // strings. Both this list and argv must end in a null pointer for execve.
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = options.argv;
    std::vector<char*> argv;
    for (auto& s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    int jobPid[2] = {-1, -1};
    if (options.asJob && pipe(jobPid) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
        // A new session has no controlling terminal, and only its leader may take one, so setsid
        // must come before TIOCSCTTY.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, 0);
        dup2(slave_, 1);
        dup2(slave_, 2);
        if (chdir(options.directory.c_str()) != 0) _exit(126);
        // Ignored signals stay ignored across execve, so those inherited from the test runner are
        // reset first; the ones the test wants ignored are set afterwards and win.
        for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGXFSZ})
            ::signal(s, SIG_DFL);
        for (int s : options.ignoredSignals)
            ::signal(s, SIG_IGN);
        rlimit noCore{0, 0};  // the fatal signals the tests send leave no core files
        setrlimit(RLIMIT_CORE, &noCore);
        if (options.fileSizeLimit > 0) {
            rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.asJob) runAsJob(jobPid[1]);
        // execve does not search PATH, so argv[0] has to be a path, and a relative one is resolved
        // in options.directory. The exit codes tell the failures apart: 126 for the directory, 127
        // for the program.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (options.asJob) {
        // With the write end closed here, a leader that dies before reporting gives end of file
        // and an abort instead of an endless read. From then on pid_ is the program and shell_ the
        // leader that waits for it.
        close(jobPid[1]);
        shell_ = pid_;
        if (read(jobPid[0], &pid_, sizeof pid_) != static_cast<ssize_t>(sizeof pid_)) std::abort();
        close(jobPid[0]);
    }

    vterm_ = vterm_new(options.rows, options.columns);
    vterm_set_utf8(vterm_, 1);
    // libvterm keeps the address of master_, so the session must stay at the place where it was
    // constructed.
    vterm_output_set_callback(vterm_, answerProgram, &master_);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_reset(screen_, 1);
    // Goes to the emulator only: it is on the screen but not in output().
    vterm_input_write(vterm_, options.shownBefore.data(), options.shownBefore.size());
}

PtySession::~PtySession() {
    // Once reaped, the pid may belong to another process, so nothing is sent. With a leader, the
    // kill hits the program, but the wait is for the leader, which is our child and ends after its
    // job.
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(shell_ > 0 ? shell_ : pid_, nullptr, 0);
    }
    if (vterm_ != nullptr) vterm_free(vterm_);
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

void PtySession::send(std::string_view bytes) {
    if (master_ < 0) return;
    answerProgram(bytes.data(), bytes.size(), &master_);
}

std::size_t PtySession::sendWhatFits(std::string_view bytes) {
    if (master_ < 0) return 0;
    int flags = fcntl(master_, F_GETFL);
    // Non-blocking mode makes a full input queue end the loop instead of hanging the test. The old
    // flags come back afterwards because send() relies on a blocking write.
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    fcntl(master_, F_SETFL, flags);
    return sent;
}

void PtySession::reap() {
    // Only a direct child can be waited for, so with a job this is the leader. WNOHANG makes the
    // call return at once while it still runs.
    pid_t waited = shell_ > 0 ? shell_ : pid_;
    if (exited_ || waited <= 0) return;
    int status = 0;
    if (waitpid(waited, &status, WNOHANG) == waited) {
        exited_ = true;
        status_ = status;
    }
}

bool PtySession::pump(int timeoutMs) {
    // After hangUp() there is nothing to read; sleeping for the timeout keeps the loops that call
    // this from spinning.
    if (master_ < 0) {
        usleep(static_cast<useconds_t>(timeoutMs) * 1000);
        return false;
    }
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[65536];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    // The log keeps the bytes as the program wrote them; the back-colour-erase rewriting below
    // affects only what the emulator shows.
    output_.append(buffer, static_cast<size_t>(n));
    if (withoutBce_) {
        std::string shown = testsupport::withoutBackColourErase(
            std::string_view(buffer, static_cast<size_t>(n)), clearCarry_);
        vterm_input_write(vterm_, shown.data(), shown.size());
    } else {
        vterm_input_write(vterm_, buffer, static_cast<size_t>(n));
    }
    return true;
}

void PtySession::waitQuiet(int quietMs, int timeoutMs) {
    long long deadline = nowMs() + timeoutMs;
    while (nowMs() < deadline) {
        // One stretch of quietMs without output ends the wait. A program that keeps writing is
        // left at the deadline, without a reap.
        if (!pump(quietMs)) {
            reap();
            return;
        }
    }
}

bool PtySession::waitForText(std::string_view text, int timeoutMs) {
    long long deadline = nowMs() + timeoutMs;
    for (;;) {
        // Looks before pumping, so text already on the screen counts even with a timeout of 0.
        // Rows are joined by newlines and trimmed, so text that wraps over two rows is not found.
        if (screenText().find(text) != std::string::npos) return true;
        long long left = deadline - nowMs();
        if (left <= 0) return false;
        pump(static_cast<int>(left < 50 ? left : 50));
    }
}

bool PtySession::waitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs) {
    long long deadline = nowMs() + timeoutMs;
    for (;;) {
        if (condition()) return true;
        if (nowMs() >= deadline) return false;
        pump(stepMs);
        reap();
    }
}

// Like waitUntil() but never reads, so the pty can fill up and block the program in its write, and
// its queries to the terminal stay unanswered.
bool PtySession::waitUntilUnread(const std::function<bool()>& condition, int timeoutMs) {
    long long deadline = nowMs() + timeoutMs;
    for (;;) {
        if (condition()) return true;
        if (nowMs() >= deadline) return false;
        usleep(20000);
        reap();
    }
}

ScreenCell PtySession::cell(int column, int row) const {
    VTermScreenCell c{};
    // Callers count columns and rows from 1, libvterm from 0 and row first: cell(12, 1) reads
    // position {0, 11}.
    VTermPos pos{row - 1, column - 1};
    vterm_screen_get_cell(screen_, pos, &c);
    ScreenCell out;
    // A cell never written holds 0 and is reported as a space. Combining characters after the
    // first code point are dropped.
    out.ch = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
    describeColour(c.fg, out.fgDefault, out.fgRgb, out.fgIndex, out.fgRgbValue, true);
    describeColour(c.bg, out.bgDefault, out.bgRgb, out.bgIndex, out.bgRgbValue, false);
    out.blink = c.attrs.blink != 0;
    return out;
}

std::string PtySession::rowText(int row, bool trimmed) const {
    int rows = 0, columns = 0;
    vterm_get_size(vterm_, &rows, &columns);
    std::string text;
    for (int column = 1; column <= columns; ++column)
        appendUtf8(text, cell(column, row).ch);
    while (trimmed && !text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string PtySession::screenText() const {
    int rows = 0, columns = 0;
    vterm_get_size(vterm_, &rows, &columns);
    std::string text;
    for (int row = 1; row <= rows; ++row) {
        text += rowText(row);
        text += '\n';
    }
    return text;
}

int PtySession::cursorColumn() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    return pos.col + 1;
}

int PtySession::cursorRow() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    return pos.row + 1;
}

void PtySession::hangUp() {
    // Closing the only master makes the kernel hang up the terminal, as when its window is closed;
    // -1 then turns send() and pump() into calls that touch no descriptor.
    close(master_);
    master_ = -1;
}

void PtySession::showOnTerminal(std::string_view bytes) {
    vterm_input_write(vterm_, bytes.data(), bytes.size());
}

void PtySession::resize(int rows, int columns) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    // The kernel's size has to be set before the signal, since a program usually asks for it on
    // SIGWINCH. The kernel signals only when the size changes; the explicit kill below also covers
    // an unchanged one.
    ioctl(master_, TIOCSWINSZ, &ws);
    vterm_set_size(vterm_, rows, columns);
    kill(pid_, SIGWINCH);
}

void PtySession::signal(int number) {
    kill(pid_, number);
}

bool PtySession::stopped() const {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid_));
    std::FILE* stat = std::fopen(path, "r");
    if (stat == nullptr) return false;
    char line[512] = {};
    bool state = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    // The program's name stands in parentheses and may itself contain spaces or a parenthesis, so
    // the state is looked for after the last one: "12 (a) b) T 1" gives T.
    const char* close = std::strrchr(line, ')');
    return state && close != nullptr && close[1] == ' ' && close[2] == 'T';
}

int PtySession::waitExit(int timeoutMs) {
    long long deadline = nowMs() + timeoutMs;
    while (!exited_ && nowMs() < deadline) {
        pump(20);
        reap();
    }
    if (!exited_) return -1;
    // The last output may still lie in the pty after the exit, because slave_ is held open here.
    // It is drained until 50 ms pass without any, so the screen is final when the status is
    // returned.
    while (pump(50)) {
    }
    return status_;
}

int PtySession::waitExitUnread(int timeoutMs) {
    long long deadline = nowMs() + timeoutMs;
    while (!exited_ && nowMs() < deadline) {
        usleep(10000);
        reap();
    }
    return exited_ ? status_ : -1;
}

namespace {

// The system call a process stands in, with its first two arguments, from /proc; false when it
// is running or the file cannot be read.
bool currentSystemCall(pid_t pid, long& number, unsigned long& first, unsigned long& second) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%ld/syscall", static_cast<long>(pid));
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;
    // A process blocked outside a system call is listed as -1 followed by two pointers, which also
    // makes three fields: the result is then true with number -1.
    int fields = std::fscanf(file, "%ld %lx %lx", &number, &first, &second);
    std::fclose(file);
    return fields == 3;
}

// What a poll(2) of `pid` over `count` descriptors at `address` waits for, all together.
short polledEvents(pid_t pid, unsigned long address, unsigned long count) {
    // The limit is the size of fds below. A larger set, like any failure to read the memory, gives
    // 0, which callers take as waiting for nothing.
    if (count == 0 || count > 16) return 0;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%ld/mem", static_cast<long>(pid));
    int mem = open(path, O_RDONLY | O_CLOEXEC);
    if (mem < 0) return 0;
    pollfd fds[16];
    ssize_t size = static_cast<ssize_t>(count * sizeof(pollfd));
    // The pollfd array lies in the other process, so it is read through its memory file at the
    // address passed to poll. Two entries asking for POLLIN and POLLOUT come back as both bits
    // together.
    bool read = pread(mem, fds, static_cast<size_t>(size), static_cast<off_t>(address)) == size;
    close(mem);
    short events = 0;
    for (unsigned long i = 0; read && i < count; ++i)
        events = static_cast<short>(events | fds[i].events);
    return events;
}

bool isPoll(long number) {
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    // ppoll takes the array and its count as its first two arguments, just as poll does, so
    // polledEvents() serves both. Some architectures have no SYS_poll at all.
    return number == SYS_ppoll;
}

// The system call a process stands in (-1: none, or unknown) and, in poll(2), what it waits for.
struct Waiting {
    long call = -1;
    short polled = 0;
};

Waiting waitingIn(pid_t pid) {
    Waiting waiting;
    unsigned long first = 0, second = 0;
    // A fresh value is returned because a line that was read only in part may already have filled
    // in the call number.
    if (!currentSystemCall(pid, waiting.call, first, second)) return Waiting{};
    if (isPoll(waiting.call)) waiting.polled = polledEvents(pid, first, second);
    return waiting;
}

}  // namespace

bool PtySession::inWrite() const {
    Waiting waiting = waitingIn(pid_);
    // Counts both a program blocked in write itself and one that polls until the terminal takes
    // more output. It is a snapshot, so repeat it through waitUntilUnread() rather than a wait
    // that drains the pty.
    return waiting.call == SYS_write || (waiting.polled & POLLOUT) != 0;
}

bool PtySession::waitsForKeys() const {
    Waiting waiting = waitingIn(pid_);
    // A program that polls for input and output at once still has something to write, so it does
    // not count as idle. One blocked in a plain read does not count either.
    return (waiting.polled & POLLIN) != 0 && (waiting.polled & POLLOUT) == 0;
}

termios PtySession::modesNow() const {
    termios t{};
    // Asked through the session's own slave descriptor, so it still works after the program has
    // exited.
    tcgetattr(slave_, &t);
    return t;
}

PlainRun runWithoutTerminal(const std::vector<std::string>& argv, const std::string& directory,
                            int timeoutMs) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) std::abort();
    std::vector<std::string> args = argv;
    std::vector<char*> list;
    for (auto& a : args)
        list.push_back(a.data());
    list.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (chdir(directory.c_str()) != 0) _exit(126);
        char lang[] = "LANG=C.UTF-8";
        char path[] = "PATH=/usr/bin:/bin";
        char* envp[] = {lang, path, nullptr};
        execve(list[0], list.data(), envp);
        _exit(127);
    }
    // While the parent held these write ends, the pipes would never reach end of file and the loop
    // below would run to its deadline.
    close(out[1]);
    close(err[1]);
    PlainRun run;
    long long deadline = nowMs() + timeoutMs;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && nowMs() < deadline) {
        // Both pipes are watched together: reading one to its end first could leave the program
        // blocked on the other once that is full.
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the slot can stay and index 0 goes on
                // meaning output and 1 errors.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? run.output : run.errors).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    if (open > 0) kill(pid, SIGKILL);
    for (auto& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    waitpid(pid, &run.status, 0);
    // Overrides the status of our own SIGKILL, so that a timeout reads as "still running" in
    // describeStatus().
    if (open > 0) run.status = -1;
    return run;
}

bool sameModes(const termios& a, const termios& b) {
    // Compares the mode flags and control characters field by field; line speeds are left out.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string describeStatus(int status) {
    // Takes a raw wait status, not an exit code: 256 gives "exit 1" and 9 gives "signal 9". The
    // waits here return -1 for a timeout.
    if (status == -1) return "still running";
    std::string text = WIFEXITED(status) ? "exit " : WIFSIGNALED(status) ? "signal " : "status ";
    text += std::to_string(WIFEXITED(status)     ? WEXITSTATUS(status)
                           : WIFSIGNALED(status) ? WTERMSIG(status)
                                                 : status);
    return text;
}

}  // namespace e2e
