#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

// Runs a program in a pseudo-terminal and reads its screen through a real terminal emulator:
// what a user of that terminal would see, cell by cell, with colours.
namespace e2e {

struct ScreenCell {
    char32_t ch = ' ';
    // A colour is a 16-colour SGR index (ANSI order, 0-15), an RGB value, or the default.
    bool fgDefault = true, bgDefault = true;
    bool fgRgb = false, bgRgb = false;
    int fgIndex = -1, bgIndex = -1;
    unsigned fgRgbValue = 0, bgRgbValue = 0;  // 0xRRGGBB
    bool blink = false;
};

struct PtyOptions {
    std::vector<std::string> argv;
    std::string directory = ".";
    int rows = 25;
    int columns = 80;
    std::map<std::string, std::string> environment;  // over TERM, LANG and PATH defaults
    std::string shownBefore;              // what the terminal shows before the program starts
    long long fileSizeLimit = 0;          // RLIMIT_FSIZE in bytes for the program; 0: none
    std::vector<int> ignoredSignals;      // ignored at start, as under nohup
    bool withoutBackColourErase = false;  // the emulator clears in its default colours
    // Started as a job-control shell starts a job: a process group of its own in the
    // foreground, under a session leader that waits for it, so that a stop really stops it.
    bool asJob = false;
};

class PtySession {
  public:
    explicit PtySession(const PtyOptions& options);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Types bytes as the terminal would send them.
    void send(std::string_view bytes);
    // Types as much of `bytes` as the terminal takes without waiting for the program to read;
    // returns how many.
    std::size_t sendWhatFits(std::string_view bytes);
    // Reads output until none has come for quietMs (or timeoutMs has passed in all).
    void waitQuiet(int quietMs = 200, int timeoutMs = 5000);
    // Reads output until the screen shows `text` somewhere; false on timeout.
    bool waitForText(std::string_view text, int timeoutMs = 5000);
    // Reads output until `condition` holds (the screen, the modes, ...); false on timeout. It
    // is asked again after each output or `stepMs` without any.
    bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000, int stepMs = 20);
    // The same, as a terminal that has stopped reading: nothing the program writes is taken.
    bool waitUntilUnread(const std::function<bool()>& condition, int timeoutMs);

    ScreenCell cell(int column, int row) const;               // 1-based
    std::string rowText(int row, bool trimmed = true) const;  // UTF-8
    std::string screenText() const;
    int cursorColumn() const;
    int cursorRow() const;

    // Writes to the terminal past the program, as a shell would while it is stopped.
    void showOnTerminal(std::string_view bytes);
    // Closes the terminal under the program, as when its window is closed.
    void hangUp();
    void resize(int rows, int columns);
    void signal(int number);
    // Whether the program is stopped (read from /proc).
    bool stopped() const;
    // Waits for the program to end and returns its wait status (-1 on timeout).
    int waitExit(int timeoutMs = 5000);
    // The same, as a terminal that has stopped reading: nothing the program writes is taken.
    int waitExitUnread(int timeoutMs);
    // Whether the program is held writing (read from /proc): in the middle of a write(2), or
    // waiting in poll(2) for room to write.
    bool inWrite() const;
    // Whether the program waits for input with nothing to write (read from /proc).
    bool waitsForKeys() const;
    bool exited() const { return exited_; }

    const termios& modesBefore() const { return modesBefore_; }
    termios modesNow() const;
    const std::string& output() const { return output_; }
    pid_t pid() const { return pid_; }

  private:
    bool pump(int timeoutMs);
    void reap();

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    pid_t shell_ = -1;  // the session leader of a job, whose status is the program's
    bool exited_ = false;
    int status_ = 0;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    termios modesBefore_{};
    std::string output_;
    bool withoutBce_ = false;
    std::string clearCarry_;
};

// Runs a program with no controlling terminal: standard input from /dev/null, standard
// output and error collected.
struct PlainRun {
    int status = -1;
    std::string output;
    std::string errors;
};
PlainRun runWithoutTerminal(const std::vector<std::string>& argv, const std::string& directory,
                            int timeoutMs = 10000);

bool sameModes(const termios& a, const termios& b);
// "exit 3" / "signal 15" for messages.
std::string describeStatus(int status);

}  // namespace e2e
