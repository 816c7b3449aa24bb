#pragma once

#include <cstdint>

#include "console/screen_model.hpp"

// The text console: a PC text screen of 80 columns and at least 25 rows, and the keyboard.
// Every operation works on the screen model of the backend the program chose: the terminal
// (terminal_console.hpp, taken at the first operation) or memory (memory_console.hpp).
namespace console {

void clearScreen();
void setForeground(int c);
void setBackground(int c);
void moveCursor(int column, int row);
int cursorColumn();
int cursorRow();
void writeText(const char* s);
void writeChar(int ch);
// The same as writeChar of each of the `count` bytes, the runs of bytes that each take a cell
// placed at once.
void writeRun(const char* bytes, int count);

// A key value 0-255 (an extended key gives 0, then its scan code), or kEndOfInput once the
// keyboard can give no more: end of standard input, or the terminal hung up.
inline constexpr int kEndOfInput = -1;
int readKey();

// Hands what the screen model changed to the terminal in one write (memory: nothing to do).
void flush();

// False where no screen can be shown: the terminal cannot place the cursor (TERM=dumb). What
// is written still goes out, as plain lines.
bool showsScreen();

// The rows the program's screen needs, from the top through its last line. A terminal with
// fewer, or narrower than the screen, shows in its place a notice that names the size
// `programName` needs and the size it has, until it grows. Once the screen is shown, a signal
// that ends or stops the program leaves the cursor at the start of the line below those rows.
void setNeededRows(const char* programName, int rows);

}  // namespace console
