// Bytes korvex sends to a terminal, against the least those updates need, and the write(2)
// calls per key press.
//   bench_terminal KORVEX DIRECTORY [TRACE-FILE]
// DIRECTORY holds a help document whose first page has 20 lines and 10 links, and its index.
// With TRACE-FILE, korvex runs under strace and the writes per key press are counted too.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.hpp"

namespace {

int utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

int digits(int n) {
    return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

bool blankOnBlack(const e2e::ScreenCell& c) {
    return c.ch == U' ' && (c.bgDefault || c.bgIndex == 0);
}

bool sameColours(const e2e::ScreenCell& a, const e2e::ScreenCell& b) {
    return a.fgIndex == b.fgIndex && a.bgIndex == b.bgIndex && a.blink == b.blink;
}

int sgrBytes(const e2e::ScreenCell& c) {
    return 2 + digits(c.fgIndex >= 8 ? 90 : 30) + 1 + 2 + 1;  // ESC [ fg ; bg m
}

int moveBytes(int row, int column) {
    return 2 + digits(row) + 1 + digits(column) + 1;
}

// The least a terminal needs to show these cells of a cleared screen: their glyphs, one
// colour change per run of equal colours, one cursor move per row.
long leastFor(const e2e::PtySession& s, int firstRow, int lastRow, int firstColumn, int lastColumn,
              bool onlyChanged, const std::vector<e2e::ScreenCell>& before) {
    long bytes = 0;
    const e2e::ScreenCell* previous = nullptr;
    e2e::ScreenCell last;
    for (int row = firstRow; row <= lastRow; ++row) {
        bool moved = false;
        for (int column = firstColumn; column <= lastColumn; ++column) {
            e2e::ScreenCell c = s.cell(column, row);
            std::size_t at = static_cast<std::size_t>((row - 1) * 80 + column - 1);
            bool wanted = onlyChanged ? !(before[at].ch == c.ch && sameColours(before[at], c))
                                      : !blankOnBlack(c);
            if (!wanted) continue;
            if (!moved) {
                bytes += moveBytes(row, column);
                moved = true;
            }
            if (previous == nullptr || !sameColours(last, c)) bytes += sgrBytes(c);
            last = c;
            previous = &last;
            bytes += utf8Length(c.ch);
        }
    }
    return bytes;
}

std::vector<e2e::ScreenCell> cells(const e2e::PtySession& s) {
    std::vector<e2e::ScreenCell> all;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column)
            all.push_back(s.cell(column, row));
    }
    return all;
}

int countWrites(const std::string& trace) {
    std::ifstream in(trace);
    std::string line;
    int writes = 0;
    while (std::getline(in, line)) {
        if (line.find("write(") != std::string::npos) ++writes;
    }
    return writes;
}

struct Figures {
    std::size_t pageBytes = 0;
    long pageLeast = 0;
    std::size_t tabBytes = 0;  // over kTabs presses
    long tabLeast = 0;
    int writesPerTab10 = 0;
};

constexpr int kTabs = 10;

// The first page and ten Tabs on a terminal of this TERM (the emulator erases in the current
// background either way; the bytes are what the renderer chose for the terminal TERM names).
Figures measure(const std::string& korvex, const std::string& directory, const std::string& term,
                const std::string& trace) {
    e2e::PtyOptions options;
    options.directory = directory;
    options.environment["TERM"] = term;
    if (trace.empty()) {
        options.argv = {korvex};
    } else {
        options.argv = {"/usr/bin/strace", "-o", trace, "-e", "trace=write", korvex};
    }
    e2e::PtySession s(options);
    s.waitForText("Quit", 10000);
    s.waitQuiet(300);
    Figures f;
    f.pageBytes = s.output().size();
    f.pageLeast = leastFor(s, 1, 25, 1, 80, false, {});
    int writesBefore = trace.empty() ? 0 : countWrites(trace);
    for (int i = 0; i < kTabs; ++i) {
        std::vector<e2e::ScreenCell> before = cells(s);
        std::size_t start = s.output().size();
        s.send("\t");
        s.waitQuiet(150);
        f.tabBytes += s.output().size() - start;
        f.tabLeast += leastFor(s, 1, 25, 1, 80, true, before);
    }
    f.writesPerTab10 = trace.empty() ? 0 : countWrites(trace) - writesBefore;
    s.send("q");
    s.waitExit(5000);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_terminal KORVEX DIRECTORY [TRACE-FILE]\n");
        return 2;
    }
    std::string trace = argc > 3 ? argv[3] : "";
    Figures bce = measure(argv[1], argv[2], "xterm-256color", trace);
    Figures plain = measure(argv[1], argv[2], "screen", "");

    std::printf("first page: %zu bytes, least %ld, ratio %.2f\n", bce.pageBytes, bce.pageLeast,
                static_cast<double>(bce.pageBytes) / static_cast<double>(bce.pageLeast));
    std::printf("one Tab: %.1f bytes, least %.1f, ratio %.2f\n",
                static_cast<double>(bce.tabBytes) / kTabs,
                static_cast<double>(bce.tabLeast) / kTabs,
                static_cast<double>(bce.tabBytes) / static_cast<double>(bce.tabLeast));
    std::printf("without back-colour erase (TERM=screen): page %zu bytes, Tab %.1f bytes\n",
                plain.pageBytes, static_cast<double>(plain.tabBytes) / kTabs);
    if (!trace.empty()) {
        std::printf("write calls per key press: %.2f\n",
                    static_cast<double>(bce.writesPerTab10) / kTabs);
    }
    return 0;
}
