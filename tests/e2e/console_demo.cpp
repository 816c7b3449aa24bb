// A small program on the console for the end-to-end tests of the console itself:
//   console_demo keys            shows the value of every key read, until Ctrl+D
//   console_demo glyphs B...     writes the bytes B (decimal) from row 1, column 1
//   console_demo colours F:B...  writes an "X" in each foreground:background pair
//   console_demo allbytes        writes every byte value 0-255
//   console_demo exit N          exits with status N from inside a function
//   console_demo teletype TEXT   writes TEXT before any clear, then waits for a key
//   console_demo wait            shows "ready" and waits for keys until the input ends
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.hpp"
#include "console/terminal_console.hpp"

namespace {

void waitForKey() {
    console::readKey();
}

void showKeys() {
    console::setBackground(1);
    console::setForeground(15);
    console::clearScreen();
    console::writeText("keys:\r\n");
    for (;;) {
        int key = console::readKey();
        if (key == 4 || key == console::kEndOfInput) return;
        char text[16];
        std::snprintf(text, sizeof text, "%d ", key);
        console::writeText(text);
    }
}

[[noreturn]] void exitFromDeepInside(int status) {
    console::writeText("leaving");
    std::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    console::useTerminalBackend();
    const char* mode = argc > 1 ? argv[1] : "keys";
    if (std::strcmp(mode, "keys") == 0) {
        showKeys();
    } else if (std::strcmp(mode, "glyphs") == 0) {
        console::clearScreen();
        for (int i = 2; i < argc; ++i)
            console::writeChar(std::atoi(argv[i]));
        waitForKey();
    } else if (std::strcmp(mode, "colours") == 0) {
        console::clearScreen();
        for (int i = 2; i < argc; ++i) {
            int fg = 0, bg = 0;
            std::sscanf(argv[i], "%d:%d", &fg, &bg);
            console::setForeground(fg);
            console::setBackground(bg);
            console::writeChar('X');
        }
        waitForKey();
    } else if (std::strcmp(mode, "allbytes") == 0) {
        console::clearScreen();
        for (int b = 0; b < 256; ++b)
            console::writeChar(b);
        waitForKey();
    } else if (std::strcmp(mode, "exit") == 0) {
        console::clearScreen();
        exitFromDeepInside(argc > 2 ? std::atoi(argv[2]) : 0);
    } else if (std::strcmp(mode, "teletype") == 0) {
        console::writeText(argc > 2 ? argv[2] : "");
        waitForKey();
    } else if (std::strcmp(mode, "wait") == 0) {
        console::clearScreen();
        console::writeText("ready");
        while (console::readKey() != console::kEndOfInput) {
        }
    }
    return 0;
}
