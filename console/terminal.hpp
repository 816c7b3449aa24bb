#pragma once

#include <cstddef>
#include <cstdint>

// The controlling terminal: raw mode, its size, signals, waiting for input. The only part of
// the console that makes system calls. Without a controlling terminal the screen goes to
// standard output and keys come from standard input.
namespace console::terminal {

struct Size {
    int rows;
    int columns;
};

// Takes the terminal (raw mode, autowrap off) and registers its restore with the ending
// signals' handler (ending_signals.hpp), installed here.
// Returns false when there is no controlling terminal and standard streams are used instead,
// and when the terminal cannot place the cursor (cursorPlaced() says so): such a terminal is
// not taken, its modes stay as they are, and what is written goes to standard output as lines.
bool open();
// False when the controlling terminal's terminfo entry has no cursor addressing ("cup"), as
// TERM=dumb; true otherwise, also for a TERM with no entry (taken as a terminal that can).
bool cursorPlaced();
bool isTerminal();
Size size();
// Whether the terminal erases in the current background colour, from its terminfo entry
// (TERM); "no" when there is no entry or no terminal.
bool erasesInBackgroundColour();

// False once the terminal is gone (hang-up, closed pipe); later writes are dropped. What a
// terminal does not take within a few seconds is dropped (see takeDropped).
bool writeAll(const char* bytes, std::size_t length);
// Whether an update was dropped since the last call: the terminal shows some part of it, so
// what it shows is no longer known.
bool takeDropped();

enum class InputResult { kBytes, kTimeout, kEnd, kEvent };
// Waits at most timeoutMs (negative: no limit) for input bytes or a resize/continue event.
InputResult readInput(std::uint8_t* buffer, int capacity, int timeoutMs, int& length);
bool takeResized();
bool takeContinued();

// After a stop the shell may have changed the modes: take the terminal again.
void enterRawMode();
// Gives the terminal back exactly as it was found.
void restore();

// A signal that ends or stops the program leaves the cursor at the start of the line after
// `row`, where a shell's prompt then begins; 0: where it stands.
void setEndingRow(int row);

// A monotonic clock, in milliseconds.
long long nowMs();

}  // namespace console::terminal
