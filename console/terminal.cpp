#include "console/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "console/ending_signals.hpp"
#include "console/terminfo.hpp"

namespace console::terminal {

namespace {

// What the program began besides the termios modes, ended: synchronized output, colours, the
// hidden cursor, autowrap off.
constexpr char kRestoreBytes[] = "\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?7h";
// Autowrap off, so that writing the bottom-right cell never scrolls the terminal by itself.
constexpr char kTakeBytes[] = "\x1b[?7l";
// CAN: ends a sequence that dropped output cut in half; outside a sequence it does nothing.
constexpr char kCancel = '\x18';
// How long the terminal may take nothing of an update before the update is dropped: a
// terminal that stopped reading must not hold the program, not even its Quit.
constexpr int kStallLimitMs = 3000;
// Once an update was dropped, each later one gets only a moment, until the terminal takes
// bytes again: a backlog of keys must not cost the stall limit each.
constexpr int kStalledWaitMs = 100;

// What a signal handler reads is a sig_atomic_t or a lock-free atomic. savedModes and
// endingMove are plain data, written before the flag or length that lets a handler use them.
volatile sig_atomic_t ttyFd = -1;
volatile sig_atomic_t haveTerminal = 0;
volatile sig_atomic_t modesTaken = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t wakeWriteFd = -1;
// Only the program reads it: whether the controlling terminal can place the cursor.
bool cursorAddressing = true;
// Set while an update is being written: a handler that finds it set may have cut a sequence.
volatile sig_atomic_t outputUnderWay = 0;
termios savedModes{};
// Where an ending or a stop leaves the cursor: at the start of a line of its own.
char endingMove[32] = {};
volatile sig_atomic_t endingMoveLength = 0;

int inputFd = 0;
int outputFd = 1;
int wakeReadFd = -1;
bool outputDead = false;
bool updateDropped = false;
bool stalled = false;

// Async-signal-safe: writes until all is written or the descriptor takes no more; true when
// all of it went.
bool writeUntilRefused(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Async-signal-safe. What the terminal cannot take at once is refused, not waited for.
bool writeWithoutBlocking(int fd, const char* bytes, std::size_t length) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    bool written = writeUntilRefused(fd, bytes, length);
    fcntl(fd, F_SETFL, flags);
    return written;
}

// Async-signal-safe: what the terminal has not taken is discarded, and CAN ends the sequence
// it may have been cut in.
void discardQueuedOutput(int fd) {
    tcflush(fd, TCOFLUSH);
    writeWithoutBlocking(fd, &kCancel, 1);
}

// The most a handler sends: CAN, the restore bytes, the cursor's move.
constexpr std::size_t kGiveBackCapacity = 1 + sizeof kRestoreBytes + sizeof endingMove;

// Async-signal-safe: CAN first, as the handler may have broken into a sequence (so may the
// terminal's own flush on Ctrl+C), then the restore bytes and the cursor's move. Returns the
// length.
std::size_t composeGiveBack(char (&bytes)[kGiveBackCapacity]) {
    bytes[0] = kCancel;
    std::size_t length = 1;
    std::memcpy(bytes + length, kRestoreBytes, sizeof kRestoreBytes - 1);
    length += sizeof kRestoreBytes - 1;
    auto moveLength = static_cast<std::size_t>(endingMoveLength);
    std::atomic_signal_fence(std::memory_order_acquire);
    if (moveLength <= sizeof endingMove) {
        std::memcpy(bytes + length, endingMove, moveLength);
        length += moveLength;
    }
    return length;
}

// Async-signal-safe, without waiting for the terminal. An update cut part-way, or queued
// output that leaves no room, is discarded first, so that the terminal that reads again gets
// all of `bytes`.
void writeOverQueuedOutput(int fd, const char* bytes, std::size_t length) {
    if (outputUnderWay != 0 || !writeWithoutBlocking(fd, bytes, length)) {
        tcflush(fd, TCOFLUSH);
        writeWithoutBlocking(fd, bytes, length);
    }
}

// From a signal handler: what ends all the program began in one write, then the modes.
void giveBackFromHandler() {
    if (haveTerminal == 0 || modesTaken == 0) return;
    std::atomic_signal_fence(std::memory_order_acquire);
    int fd = ttyFd;
    char bytes[kGiveBackCapacity];
    writeOverQueuedOutput(fd, bytes, composeGiveBack(bytes));
    tcsetattr(fd, TCSANOW, &savedModes);
}

// The update the terminal would not take in time is dropped whole; the caller learns it from
// takeDropped() and paints everything again next time.
void dropUpdate() {
    discardQueuedOutput(outputFd);
    updateDropped = true;
    stalled = true;
}

// Waits for the terminal to take more; false once it has taken nothing for the stall limit.
bool waitForRoom(long long lastProgressMs) {
    long long left = lastProgressMs + (stalled ? kStalledWaitMs : kStallLimitMs) - nowMs();
    if (left <= 0) return false;
    pollfd p{outputFd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) > 0) stalled = false;  // it made room: it reads
    return true;
}

enum class Written { kAll, kDropped, kDead };

// The terminal's descriptor does not block: a write waits for room only up to the stall limit.
Written writeToTerminal(const char* bytes, std::size_t length) {
    outputUnderWay = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    Written result = Written::kAll;
    long long lastProgressMs = nowMs();
    while (length > 0 && result == Written::kAll) {
        ssize_t n = ::write(outputFd, bytes, length);
        if (n > 0) {
            bytes += n;
            length -= static_cast<std::size_t>(n);
            lastProgressMs = nowMs();
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!waitForRoom(lastProgressMs)) {
                dropUpdate();
                result = Written::kDropped;
            }
        } else {
            outputDead = true;
            result = Written::kDead;
        }
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    outputUnderWay = 0;
    return result;
}

// A mode change dropped with what the terminal did not take before it goes again, into the
// room the drop made.
void sendModeBytes(const char* bytes, std::size_t length) {
    if (!outputDead && writeToTerminal(bytes, length) == Written::kDropped) {
        writeToTerminal(bytes, length);
    }
}

// Without a terminal: standard output, as blocking as whoever opened it made it.
bool writeToStream(const char* bytes, std::size_t length) {
    while (length > 0 && !outputDead) {
        ssize_t n = ::write(outputFd, bytes, length);
        if (n > 0) {
            bytes += n;
            length -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{outputFd, POLLOUT, 0};
            poll(&p, 1, 1000);
        } else {
            outputDead = true;
        }
    }
    return !outputDead;
}

void takeModes() {
    termios raw = savedModes;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK  // no break handling
                                          | ISTRIP                  // 8-bit input
                                          | INLCR | IGNCR | ICRNL   // no CR/LF translation
                                          | IXON | IXOFF);          // no flow control
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // output unchanged: LF is a bare line feed
    // ISIG stays on: Ctrl+C, Ctrl+\ and Ctrl+Z end or suspend the program through the
    // handlers below, as in every terminal program.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL  // no echo
                                          | ICANON       // no line editing
                                          | IEXTEN);     // no literal-next or discard keys
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Before the change: a signal from here on gives back what it may find changed.
    modesTaken = 1;
    // At once: output already written was processed under the modes it was written in, and
    // a terminal that stopped reading would hold a drain forever.
    tcsetattr(ttyFd, TCSANOW, &raw);
    sendModeBytes(kTakeBytes, sizeof kTakeBytes - 1);
}

void wake() {
    int fd = wakeWriteFd;
    if (fd >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
}

// While one stop is handled the others wait; so the handler's own terminal calls, made from
// the background too, are not stopped halfway by a SIGTTOU.
sigset_t stopSignalMask() {
    sigset_t mask;
    sigemptyset(&mask);
    for (int signal : kStopSignals)
        sigaddset(&mask, signal);
    return mask;
}

// Stops the process as `signal` stops it by default.
void stopAsByDefault(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

// Async-signal-safe. A stop that finds the program in the background (stopped by reading or
// changing modes there, or sent to a job already there) finds the terminal the shell's or
// another job's: this program gave it back when it left the foreground.
bool inForeground() {
    return tcgetpgrp(ttyFd) == getpgrp();
}

void onStop(int signal) {
    int savedErrno = errno;
    if (inForeground()) giveBackFromHandler();
    stopAsByDefault(signal);
    // Continued (or the stop was not taken, as in an orphaned process group): the main loop
    // takes the terminal again and repaints. Said here, not only by the SIGCONT handler: a
    // SIGCONT that comes while the stop is being raised is flushed by it and never handled.
    continued = 1;
    wake();
    setSignalHandler(signal, onStop, stopSignalMask());
    errno = savedErrno;
}

void onContinue(int) {
    int savedErrno = errno;
    continued = 1;
    wake();
    errno = savedErrno;
}

void onResize(int) {
    int savedErrno = errno;
    resized = 1;
    wake();
    errno = savedErrno;
}

sigset_t noSignals() {
    sigset_t mask;
    sigemptyset(&mask);
    return mask;
}

// The terminal's program owns its process: every ending signal not ignored at start gives the
// terminal back, through the registry's handler (see ending_signals.hpp).
void installEndingHandlers() {
    ::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a dead screen, not a reason to die
    setTerminalRestore(giveBackFromHandler);
    installEndingSignals(Taking::kAllButIgnored);
}

}  // namespace

bool open() {
    installEndingHandlers();

    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || tcgetattr(fd, &savedModes) != 0) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    // Asked before anything of the terminal changes: one that cannot address the cursor would
    // show the screen's sequences as garbage.
    if (terminfoString("cup", fd) == TerminfoHas::kNo) {
        ::close(fd);
        cursorAddressing = false;
        return false;
    }
    // Writes wait for the terminal in poll, with a limit (writeToTerminal).
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ttyFd = fd;
    std::atomic_signal_fence(std::memory_order_release);
    haveTerminal = 1;
    inputFd = outputFd = fd;
    int wakePipe[2];
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeReadFd = wakePipe[0];
        wakeWriteFd = wakePipe[1];
    }
    for (int signal : kStopSignals)
        takeSignal(signal, onStop, stopSignalMask(), Taking::kAllButIgnored);
    takeSignal(SIGCONT, onContinue, noSignals(), Taking::kAllButIgnored);
    takeSignal(SIGWINCH, onResize, noSignals(), Taking::kAllButIgnored);
    takeModes();
    return true;
}

bool cursorPlaced() {
    return cursorAddressing;
}

bool isTerminal() {
    return haveTerminal != 0;
}

bool erasesInBackgroundColour() {
    // Without a terminal there is none to ask: cleared cells are painted, right anywhere.
    return haveTerminal && terminfoFlag("bce", outputFd);
}

Size size() {
    winsize ws{};
    if (haveTerminal != 0 && ioctl(ttyFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        return Size{ws.ws_row, ws.ws_col};
    }
    return Size{25, 80};
}

bool writeAll(const char* bytes, std::size_t length) {
    if (outputDead) return false;
    if (haveTerminal == 0) return writeToStream(bytes, length);
    return writeToTerminal(bytes, length) != Written::kDead;
}

bool takeDropped() {
    bool was = updateDropped;
    updateDropped = false;
    return was;
}

InputResult readInput(std::uint8_t* buffer, int capacity, int timeoutMs, int& length) {
    length = 0;
    for (;;) {
        if (resized != 0 || continued != 0) return InputResult::kEvent;
        pollfd fds[2] = {{inputFd, POLLIN, 0}, {wakeReadFd, POLLIN, 0}};
        int ready = poll(fds, wakeReadFd >= 0 ? 2 : 1, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return InputResult::kEnd;
        }
        if (ready == 0) return InputResult::kTimeout;
        if (wakeReadFd >= 0 && (fds[1].revents & POLLIN) != 0) {
            char drain[64];
            while (::read(wakeReadFd, drain, sizeof drain) > 0) {
            }
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
        ssize_t n = ::read(inputFd, buffer, static_cast<std::size_t>(capacity));
        if (n > 0) {
            length = static_cast<int>(n);
            return InputResult::kBytes;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return InputResult::kEnd;  // end of input, or the terminal hung up
    }
}

bool takeResized() {
    bool was = resized != 0;
    resized = 0;
    return was;
}

bool takeContinued() {
    bool was = continued != 0;
    continued = 0;
    return was;
}

void enterRawMode() {
    if (haveTerminal != 0) takeModes();
}

void restore() {
    if (haveTerminal == 0 || modesTaken == 0) return;
    sendModeBytes(kRestoreBytes, sizeof kRestoreBytes - 1);
    tcsetattr(ttyFd, TCSANOW, &savedModes);
    modesTaken = 0;
}

void setEndingRow(int row) {
    endingMoveLength = 0;  // meanwhile a handler leaves the cursor where it stands
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (row <= 0) return;
    // A line feed from the row's start: the line below, or a new one where the terminal ends.
    int length = std::snprintf(endingMove, sizeof endingMove, "\x1b[%d;1H\r\n", row);
    std::atomic_signal_fence(std::memory_order_release);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof endingMove) {
        endingMoveLength = length;
    }
}

long long nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace console::terminal
