/*
 * Runs a test body in a forked child and brings its final screen back through a pipe. The child
 * registers an exit handler that writes each cell as a character byte and an attribute byte, row
 * by row, then two cursor bytes. The parent reads to the end of the pipe, reaps the child and
 * unpacks the report only if its length is exact.
 */
#include "tests/support/child_run.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "console/console.hpp"
#include "console/memory_console.hpp"

namespace testsupport {

namespace {

int reportFd = -1;

void writeAll(const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(reportFd, bytes, length);
        // A write may take only part of the bytes, so the loop goes on from there; a failure
        // leaves the report short, and the parent then unpacks no screen.
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Runs at the child's exit, whatever ended it: the screen goes to the parent.
void reportScreen() {
    const console::ScreenModel& m = console::screen();
    for (int row = 1; row <= m.rows(); ++row) {
        for (int column = 1; column <= console::kColumns; ++column) {
            char cell[2] = {static_cast<char>(m.cell(column, row).ch),
                            static_cast<char>(m.cell(column, row).attr)};
            writeAll(cell, 2);
        }
    }
    char cursor[2] = {static_cast<char>(m.column()), static_cast<char>(m.row())};
    writeAll(cursor, 2);
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

}  // namespace

int ChildScreen::exitCode() const {
    // A child killed by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ChildScreen runInChild(const std::function<void()>& body, int rows) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        reportFd = fds[1];
        console::useMemoryBackend(rows);
        // Registered before the body, so that a std::exit inside the body still sends the screen;
        // a death by signal skips it.
        std::atexit(reportScreen);
        body();
        std::exit(0);
    }
    // While the parent held this write end open, its reads would never meet the end of the pipe.
    close(fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    ChildScreen result;
    // The wait comes after the reading: a child blocked on a full pipe could not exit.
    waitpid(pid, &result.status, 0);
    std::size_t cells = static_cast<std::size_t>(rows) * console::kColumns;
    // With 25 rows of 80 columns the report is 4002 bytes; with any other length the result keeps
    // its wait status and an empty screen.
    if (report.size() != cells * 2 + 2) return result;
    for (int row = 0; row < rows; ++row) {
        std::string chars, attrs;
        for (int column = 0; column < console::kColumns; ++column) {
            std::size_t at = (static_cast<std::size_t>(row * console::kColumns + column)) * 2;
            chars += report[at];
            attrs += report[at + 1];
        }
        result.rows.push_back(trimmed(chars));
        result.attributes.push_back(attrs);
    }
    result.column = report[cells * 2];
    result.row = report[cells * 2 + 1];
    return result;
}

}  // namespace testsupport
