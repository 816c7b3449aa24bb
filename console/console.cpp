#include "console/console.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "console/cp437.hpp"
#include "console/key_decoder.hpp"
#include "console/memory_console.hpp"
#include "console/renderer.hpp"
#include "console/terminal.hpp"

namespace console {

namespace {

enum class Backend { kNone, kTerminal, kMemory };

constexpr std::size_t kOutputCapacity = 1 << 18;
constexpr int kInputCapacity = 256;
constexpr int kScriptCapacity = 4096;

void drainToTerminal(const char* bytes, std::size_t length, void*) {
    terminal::writeAll(bytes, length);
}

// The large buffers stand apart from the state, uninitialised beyond the zero of static
// storage: the state's constructor at start would otherwise fill every page of them.
char outputStorage[kOutputCapacity];
int script[kScriptCapacity];

struct ConsoleState {
    Backend backend = Backend::kNone;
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
    int scriptLength = 0;
    int scriptNext = 0;
    int bells = 0;
    // The program's screen needs the rows through neededRows (0: it says nothing); a terminal
    // smaller shows the notice instead.
    const char* programName = "";
    int neededRows = 0;
    bool noticeShown = false;
    void (*keyObserver)(const ScreenModel&, void*) = nullptr;
    void* keyObserverContext = nullptr;
};

ConsoleState state;

void finishAtExit() {
    if (state.backend != Backend::kTerminal) return;
    // The last screen (cleared, after Quit) is left as it is, cropped if need be.
    state.neededRows = 0;
    flush();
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
    state.backend = Backend::kTerminal;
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
    if (state.backend == Backend::kNone) startTerminal();
    return state.model;
}

bool teletype() {
    return state.backend == Backend::kTerminal && !state.gridMode;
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
    if (state.gridMode) flush();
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

}  // namespace

void clearScreen() {
    ScreenModel& m = model();
    if (teletype()) {
        sendOutput();
        m.takeEvents();
        state.gridMode = true;
        state.shown.forget();
        state.pen.forget();
        updateEndingRow();
    }
    m.clear();
}

void setForeground(int c) {
    model().setForeground(c);
    state.coloursSet = true;
}

void setBackground(int c) {
    model().setBackground(c);
    state.coloursSet = true;
}

void moveCursor(int column, int row) {
    model().moveCursor(column, row);
}

int cursorColumn() {
    return model().column();
}

int cursorRow() {
    return model().row();
}

void writeText(const char* s) {
    while (*s != 0)
        writeChar(static_cast<unsigned char>(*s++));
}

void writeChar(int ch) {
    ScreenModel& m = model();
    auto byte = static_cast<std::uint8_t>(ch);
    int columnBefore = m.column();
    m.write(byte);
    if (byte == 7 && state.bells < std::numeric_limits<int>::max()) ++state.bells;
    if (teletype()) writeTeletype(byte, columnBefore);
}

int readKey() {
    model();
    if (state.pendingValue >= 0) {
        int value = state.pendingValue;
        state.pendingValue = -1;
        return value;
    }
    if (state.backend == Backend::kMemory) {
        // The second value of an extended key is no new request.
        bool continuation = state.scriptNext > 0 && script[state.scriptNext - 1] == 0;
        if (state.keyObserver != nullptr && !continuation) {
            state.keyObserver(state.model, state.keyObserverContext);
        }
        if (state.scriptNext >= state.scriptLength) return kEndOfInput;
        return script[state.scriptNext++];
    }
    flush();
    return nextTerminalKey();
}

void flush() {
    if (state.backend != Backend::kTerminal) return;
    if (state.gridMode && terminalTooSmall()) {
        showNotice();
    } else if (state.gridMode) {
        state.noticeShown = false;
        renderUpdate(state.model, state.shown, state.pen, state.target, state.output);
    }
    sendOutput();
}

void setInterruptCleanup(void (*cleanup)()) {
    terminal::setInterruptCleanup(cleanup);
}

void setNeededRows(const char* programName, int rows) {
    state.programName = programName;
    state.neededRows = rows;
    if (state.backend == Backend::kTerminal) updateEndingRow();
}

void useMemoryBackend(int rows) {
    state.backend = Backend::kMemory;
    state.model.reset(rows);
    state.gridMode = false;
    state.coloursSet = false;
    state.pendingValue = -1;
    state.scriptLength = 0;
    state.scriptNext = 0;
    state.bells = 0;
    state.keyObserver = nullptr;
}

void onKeyRequest(void (*observer)(const ScreenModel&, void*), void* context) {
    state.keyObserver = observer;
    state.keyObserverContext = context;
}

void queueKey(int value) {
    if (state.scriptLength < kScriptCapacity) {
        script[state.scriptLength++] = value;
    }
}

void queueExtendedKey(int scanCode) {
    queueKey(0);
    queueKey(scanCode);
}

const ScreenModel& screen() {
    return state.model;
}

int bellsRung() {
    return state.bells;
}

}  // namespace console
