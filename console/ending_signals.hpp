#pragma once

#include <csignal>

// What must be given back or removed when a signal ends the program, and the one installer of
// the handler that does it. Every program registers here what it makes (a new file not yet
// renamed, a folder not yet put in place) and the terminal its restore; the handler removes
// the files, then the folders, then gives the terminal back, and ends the program by the
// same signal as its default would have.
namespace console {

// Every signal whose default action ends the process: the real-time ones (SIGRTMIN to
// SIGRTMAX, known only at run time) after the rest.
inline constexpr int kEndingSignals[] = {
    SIGTERM,   SIGHUP,  SIGINT, SIGQUIT, SIGXFSZ, SIGXCPU,   SIGSEGV, SIGBUS,  SIGABRT, SIGFPE,
    SIGILL,    SIGTRAP, SIGSYS, SIGALRM, SIGPROF, SIGVTALRM, SIGUSR1, SIGUSR2, SIGIO,   SIGPIPE,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The signals whose default stops the process: the terminal is given back meanwhile and taken
// again on SIGCONT (terminal.cpp).
inline constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

template <class Each>
void forEachEndingSignal(Each&& each) {
    for (int signal : kEndingSignals)
        each(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        each(signal);
}

// The registry. Entries are fixed buffers, filled before they are armed, so that a handler
// reads only whole ones; registering allocates nothing. A registration that does not fit
// (a name too long, every entry taken) returns -1 and registers nothing.
inline constexpr int kWatchedNameSize = 320;
inline constexpr int kWatchedLeafSize = 64;
inline constexpr int kWatchedFiles = 4;
inline constexpr int kWatchedFolders = 4;

// A file to unlink: `name` (copied) relative to `dirFd` (AT_FDCWD for a path). Returns the
// entry, for forgetFile.
int watchFile(int dirFd, const char* name);
void forgetFile(int entry);

// A folder of files to remove: `leaf` (copied) in `parentFd`, its entries read through
// `readFd`. Returns the entry, for forgetFolder and removeWatchedFolder.
int watchFolder(int parentFd, const char* leaf, int readFd);
void forgetFolder(int entry);
// Async-signal-safe: removes the folder of `entry` as a signal would, and keeps it watched.
void removeWatchedFolder(int entry);

// Async-signal-safe: removes every entry of the folder read through `readFd` (a folder of
// files only), then the folder `leaf` of `parentFd`. False where the folder stays.
bool removeFolder(int parentFd, const char* leaf, int readFd);

// Async-signal-safe, run last by the handler: gives the terminal back. Null: none.
void setTerminalRestore(void (*restore)());

// Async-signal-safe: every clean-up registered, as the handler runs them.
void runEndingCleanups();

// Which signals the installer takes. One ignored at start (nohup) stays ignored either way.
enum class Taking {
    // Only those at their default: one a host handles (a test harness's alarm, a sanitizer's
    // fault report) stays the host's. For a step that may run inside another program.
    kDefaultOnly,
    // Every one not ignored: the program owns its process, so a handler found at start is a
    // runtime's (a sanitizer's), and the terminal must be given back on that signal too.
    kAllButIgnored,
};

// Takes the ending signals for the registry's handler: on an alternate stack (a stack
// overflow is one of them), every signal held while it runs. A second install keeps what the
// first took and may take more; each install is undone by one release, and the last release
// puts back what was there before.
void installEndingSignals(Taking taking);
void releaseEndingSignals();

// For the terminal's own signals (stops, resize, continue), installed the same way: on the
// alternate stack, `mask` held meanwhile, and only where `taking` allows. False: not taken.
bool takeSignal(int signal, void (*handler)(int), const sigset_t& mask, Taking taking);
// Async-signal-safe: `handler` for `signal` as takeSignal sets it, whatever was there.
void setSignalHandler(int signal, void (*handler)(int), const sigset_t& mask);

// The ending signals wait while one lives: a step that makes or renames a file and the change
// of what the registry holds are one step to a signal, taken when the last holder goes.
class EndingSignalsHeld {
  public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

  private:
    sigset_t previous_;
};

}  // namespace console
