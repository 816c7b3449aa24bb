#pragma once

#include <csignal>

// Every signal whose default action ends the process: the real-time ones (SIGRTMIN to
// SIGRTMAX, known only at run time) after the rest. Whatever a program must undo when it is
// ended (the terminal's modes, a file half made) it undoes on each of these.
namespace console {

inline constexpr int kEndingSignals[] = {
    SIGTERM,   SIGHUP,  SIGINT, SIGQUIT, SIGXFSZ, SIGXCPU,   SIGSEGV, SIGBUS,  SIGABRT, SIGFPE,
    SIGILL,    SIGTRAP, SIGSYS, SIGALRM, SIGPROF, SIGVTALRM, SIGUSR1, SIGUSR2, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The signals whose default stops the process: the terminal is given back meanwhile and taken
// again on SIGCONT.
inline constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

template <class Each>
void forEachEndingSignal(Each&& each) {
    for (int signal : kEndingSignals)
        each(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        each(signal);
}

}  // namespace console
