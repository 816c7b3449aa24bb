#include "console/terminal_console.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "console/console.hpp"
#include "console/console_backend.hpp"
#include "console/cp437.hpp"
#include "console/key_decoder.hpp"
#include "console/renderer.hpp"
#include "console/terminal.hpp"

namespace console {

namespace {

constexpr std::size_t kOutputCapacity = 1 << 18;
constexpr int kInputCapacity = 256;

void drainToTerminal(const char* bytes, std::size_t length, void*) {
    terminal::writeAll(bytes, length);
}

// The large buffer stands apart from the state, uninitialised beyond the zero of static
// storage: the state's constructor at start would otherwise fill every page of it.
char outputStorage[kOutputCapacity];

struct TerminalState {
    bool opened = false;
    ScreenModel model;
    // Before the first clear the console writes like a teletype at the terminal's cursor, in
    // its default colours, so that messages stay in the scrollback; after it, the renderer
    // keeps the terminal equal to the model.
    bool gridMode = false;
    bool coloursSet = false;
    ShownScreen shown;
    TerminalPen pen;
    RenderTarget target;
    OutputBuffer output{outputStorage, kOutputCapacity, drainToTerminal, nullptr};
    KeyDecoder decoder;
    std::array<std::uint8_t, kInputCapacity> input{};
    int inputLength = 0;
    int inputNext = 0;
    // When the decoder last heard anything (a read, or the end of its wait), and how long
    // before the read under way nothing came.
    long long lastHeardMs = 0;
    int inputPauseMs = 0;
    int pendingValue = -1;
    bool inputEnded = false;
    // The program's screen needs the rows through neededRows (0: it says nothing); a terminal
    // smaller shows the notice instead.
    const char* programName = "";
    int neededRows = 0;
    bool noticeShown = false;
};

TerminalState state;

void flushTerminal();

void finishAtExit() {
    // The last screen (cleared, after Quit) is left as it is, cropped if need be.
    state.neededRows = 0;
    flushTerminal();
    terminal::restore();
}

// Hands the buffered bytes to the terminal. One it did not take in time shows some part of
// them: what it shows is unknown, and the next update paints all of it.
void sendOutput() {
    state.output.drain();
    if (terminal::takeDropped()) {
        state.shown.forgetAll();
        state.pen.forget();
        state.noticeShown = false;
    }
}

bool terminalTooSmall() {
    return state.neededRows > 0 &&
           (state.target.columns < kColumns || state.target.rows < state.neededRows);
}

void showNotice() {
    if (!state.noticeShown) {
        char text[96];
        std::snprintf(text, sizeof text, "%s needs %dx%d; this terminal is %dx%d",
                      state.programName, kColumns, state.neededRows, state.target.columns,
                      state.target.rows);
        renderNotice(text, state.shown, state.pen, state.target, state.output);
        state.noticeShown = true;
    }
    if (state.model.bellsSinceRender() > 0) state.output.put('\a');
    state.model.takeEvents();
}

// Once the page is on the screen, a signal leaves the cursor under it.
void updateEndingRow() {
    terminal::setEndingRow(state.gridMode ? state.neededRows : 0);
}

void startTerminal() {
    state.opened = true;
    terminal::open();
    terminal::Size size = terminal::size();
    state.target.rows = size.rows;
    state.target.columns = size.columns;
    state.target.encoding = colourEncodingFor(std::getenv("TERM"), std::getenv("COLORTERM"));
    state.target.utf8 = localeWritesUtf8();
    state.decoder.setUtf8(state.target.utf8);
    state.target.backColourErase = terminal::erasesInBackgroundColour();
    state.model.reset(size.rows);
    std::atexit(finishAtExit);
}

ScreenModel& model() {
    if (!state.opened) startTerminal();
    return state.model;
}

bool teletype() {
    return !state.gridMode;
}

void writeTeletype(std::uint8_t ch, int columnBefore) {
    OutputBuffer& out = state.output;
    switch (ch) {
        case 7:
            out.put('\a');
            return;
        case 8:
            if (state.model.column() != columnBefore) out.put('\b');
            return;
        case 10:
            out.put('\n');
            return;
        case 13:
            out.put('\r');
            return;
        default:
            if (state.coloursSet) {
                appendAttribute(out, state.pen, state.model.attribute(), state.target.encoding);
            }
            appendGlyph(out, ch, state.target.utf8);
            if (state.model.column() < columnBefore) out.put("\r\n");
    }
}

// The terminal may have reflowed what it showed, or a shell wrote on it while we were
// stopped: all of it is cleared and the screen painted again.
void repaint() {
    terminal::Size size = terminal::size();
    state.target.rows = size.rows;
    state.target.columns = size.columns;
    state.shown.forgetAll();
    state.pen.forget();
    state.noticeShown = false;
    if (state.gridMode) flushTerminal();
}

// The decoder's wait counts from when it last heard anything, not from a resize or a continue
// that broke into it.
int remainingWaitMs() {
    int wait = state.decoder.waitMs();
    if (wait < 0) return wait;
    long long left = state.lastHeardMs + wait - terminal::nowMs();
    return static_cast<int>(std::clamp<long long>(left, 0, wait));
}

// A key's second value waits here for the next readKey.
int deliver(const DecodedKeys& keys) {
    if (keys.count == 2) state.pendingValue = keys.values[1];
    return keys.values[0];
}

int nextTerminalKey() {
    if (state.inputEnded) return kEndOfInput;
    for (;;) {
        while (state.inputNext < state.inputLength) {
            // The bytes of one read came together; only the first came after a pause.
            int pause = state.inputNext == 0 ? state.inputPauseMs : 0;
            DecodedKeys keys =
                state.decoder.feed(state.input[static_cast<std::size_t>(state.inputNext++)], pause);
            if (keys.count > 0) return deliver(keys);
        }
        state.inputNext = state.inputLength = 0;
        int length = 0;
        terminal::InputResult r =
            terminal::readInput(state.input.data(), kInputCapacity, remainingWaitMs(), length);
        long long now = terminal::nowMs();
        switch (r) {
            case terminal::InputResult::kBytes:
                state.inputLength = length;
                state.inputPauseMs = static_cast<int>(
                    std::min<long long>(now - state.lastHeardMs, std::numeric_limits<int>::max()));
                state.lastHeardMs = now;
                break;
            case terminal::InputResult::kTimeout: {
                state.lastHeardMs = now;
                DecodedKeys keys = state.decoder.expire();
                if (keys.count > 0) return deliver(keys);
                break;
            }
            case terminal::InputResult::kEvent:
                if (terminal::takeContinued()) terminal::enterRawMode();
                terminal::takeResized();
                repaint();
                break;
            case terminal::InputResult::kEnd:
                state.inputEnded = true;
                return kEndOfInput;
        }
    }
}

// Only once the terminal is taken: a flush before any output takes nothing.
void flushTerminal() {
    if (!state.opened) return;
    if (state.gridMode && terminalTooSmall()) {
        showNotice();
    } else if (state.gridMode) {
        state.noticeShown = false;
        renderUpdate(state.model, state.shown, state.pen, state.target, state.output);
    }
    sendOutput();
}

class TerminalBackend final : public Backend {
  public:
    ScreenModel& model() override { return console::model(); }

    void clearing() override {
        if (!teletype()) return;
        sendOutput();
        state.model.takeEvents();
        state.gridMode = true;
        state.shown.forget();
        state.pen.forget();
        updateEndingRow();
    }

    void wrote(std::uint8_t byte, int columnBefore) override {
        if (teletype()) writeTeletype(byte, columnBefore);
    }

    bool writesEachByte() override {
        console::model();
        return teletype();
    }

    void coloursChanged() override { state.coloursSet = true; }

    int readKey() override {
        console::model();
        if (state.pendingValue >= 0) {
            int value = state.pendingValue;
            state.pendingValue = -1;
            return value;
        }
        flushTerminal();
        return nextTerminalKey();
    }

    void flush() override { flushTerminal(); }

    bool showsScreen() override {
        console::model();
        return terminal::cursorPlaced();
    }

    void setNeededRows(const char* programName, int rows) override {
        state.programName = programName;
        state.neededRows = rows;
        if (state.opened) updateEndingRow();
    }
};

TerminalBackend terminalBackend;

}  // namespace

void useTerminalBackend() {
    useBackend(terminalBackend);
}

}  // namespace console
