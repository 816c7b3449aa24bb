#include "console/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "console/terminfo.hpp"

namespace console::terminal {

namespace {

// Reset colours, show the cursor, autowrap back on: what we change besides the termios modes.
constexpr char kRestoreBytes[] = "\x1b[0m\x1b[?25h\x1b[?7h";
// Autowrap off, so that writing the bottom-right cell never scrolls the terminal by itself.
constexpr char kTakeBytes[] = "\x1b[?7l";

int ttyFd = -1;
int inputFd = 0;
int outputFd = 1;
bool haveTerminal = false;
bool outputDead = false;
termios savedModes{};
volatile sig_atomic_t modesTaken = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
int wakePipe[2] = {-1, -1};
void (*volatile interruptCleanup)() = nullptr;

void writeRaw(const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(outputFd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

void giveBackModes() {
    if (!haveTerminal || modesTaken == 0) return;
    writeRaw(kRestoreBytes, sizeof kRestoreBytes - 1);
    tcsetattr(ttyFd, TCSANOW, &savedModes);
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
    tcsetattr(ttyFd, TCSADRAIN, &raw);
    writeRaw(kTakeBytes, sizeof kTakeBytes - 1);
    modesTaken = 1;
}

void wake() {
    if (wakePipe[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(wakePipe[1], &byte, 1);
    }
}

void onEndingSignal(int signal) {
    int savedErrno = errno;
    if (interruptCleanup != nullptr) interruptCleanup();
    giveBackModes();
    ::signal(signal, SIG_DFL);
    raise(signal);
    errno = savedErrno;
}

void onStop(int) {
    int savedErrno = errno;
    giveBackModes();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    // Continued (or the stop was not taken, as in an orphaned process group): the main loop
    // takes the terminal again and repaints. Said here, not only by the SIGCONT handler: a
    // SIGCONT that comes while the stop is being raised is flushed by it and never handled.
    continued = 1;
    wake();
    struct sigaction action {};
    action.sa_handler = onStop;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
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

// Every signal whose default action ends the process gives the terminal back first.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,   SIGXFSZ, SIGXCPU,
                                  SIGSEGV, SIGBUS,  SIGABRT, SIGFPE,    SIGILL,  SIGTRAP,
                                  SIGSYS,  SIGALRM, SIGPROF, SIGVTALRM, SIGUSR1, SIGUSR2};

// A handler for a stack overflow needs a stack of its own.
alignas(16) char signalStack[1 << 16];

// A signal ignored at start (nohup, a shell without job control) stays ignored.
void install(int signal, void (*handler)(int), bool blockOthers) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_ONSTACK;
    if (blockOthers) {
        sigfillset(&action.sa_mask);  // one restore, not interrupted by a second signal
    } else {
        sigemptyset(&action.sa_mask);
    }
    sigaction(signal, &action, nullptr);
}

void installEndingHandlers() {
    stack_t stack{};
    stack.ss_sp = signalStack;
    stack.ss_size = sizeof signalStack;
    sigaltstack(&stack, nullptr);
    ::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a dead screen, not a reason to die
    for (int s : kEndingSignals)
        install(s, onEndingSignal, true);
}

}  // namespace

bool open() {
    installEndingHandlers();

    ttyFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ttyFd < 0 || tcgetattr(ttyFd, &savedModes) != 0) {
        if (ttyFd >= 0) ::close(ttyFd);
        ttyFd = -1;
        return false;
    }
    haveTerminal = true;
    inputFd = outputFd = ttyFd;
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
    install(SIGTSTP, onStop, false);
    install(SIGCONT, onContinue, false);
    install(SIGWINCH, onResize, false);
    takeModes();
    return true;
}

bool isTerminal() {
    return haveTerminal;
}

bool erasesInBackgroundColour() {
    // Without a terminal there is none to ask: cleared cells are painted, right anywhere.
    return haveTerminal && terminfoFlag("bce", outputFd);
}

Size size() {
    winsize ws{};
    if (haveTerminal && ioctl(ttyFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        return Size{ws.ws_row, ws.ws_col};
    }
    return Size{25, 80};
}

bool writeAll(const char* bytes, std::size_t length) {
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

InputResult readInput(std::uint8_t* buffer, int capacity, int timeoutMs, int& length) {
    length = 0;
    for (;;) {
        if (resized != 0 || continued != 0) return InputResult::kEvent;
        pollfd fds[2] = {{inputFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        int ready = poll(fds, wakePipe[0] >= 0 ? 2 : 1, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return InputResult::kEnd;
        }
        if (ready == 0) return InputResult::kTimeout;
        if (wakePipe[0] >= 0 && (fds[1].revents & POLLIN) != 0) {
            char drain[64];
            while (::read(wakePipe[0], drain, sizeof drain) > 0) {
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
    if (haveTerminal) takeModes();
}

void restore() {
    if (!haveTerminal || modesTaken == 0) return;
    writeRaw(kRestoreBytes, sizeof kRestoreBytes - 1);
    tcsetattr(ttyFd, TCSADRAIN, &savedModes);
    modesTaken = 0;
}

void setInterruptCleanup(void (*cleanup)()) {
    interruptCleanup = cleanup;
}

}  // namespace console::terminal
