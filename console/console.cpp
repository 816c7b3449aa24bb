#include "console/console.hpp"

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "console/cp437.hpp"
#include "console/key_decoder.hpp"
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
    int pendingValue = -1;
    bool inputEnded = false;
    int scriptLength = 0;
    int scriptNext = 0;
    int bells = 0;
    void (*keyObserver)(const ScreenModel&, void*) = nullptr;
    void* keyObserverContext = nullptr;
};

ConsoleState state;

void finishAtExit() {
    if (state.backend != Backend::kTerminal) return;
    flush();
    terminal::restore();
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

void repaint() {
    terminal::Size size = terminal::size();
    state.target.rows = size.rows;
    state.target.columns = size.columns;
    state.shown.forget();
    state.pen.forget();
    if (state.gridMode) flush();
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
            DecodedKeys keys =
                state.decoder.feed(state.input[static_cast<std::size_t>(state.inputNext++)]);
            if (keys.count > 0) return deliver(keys);
        }
        state.inputNext = state.inputLength = 0;
        int length = 0;
        terminal::InputResult r =
            terminal::readInput(state.input.data(), kInputCapacity, state.decoder.waitMs(), length);
        switch (r) {
            case terminal::InputResult::kBytes:
                state.inputLength = length;
                break;
            case terminal::InputResult::kTimeout: {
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
        state.output.drain();
        m.takeEvents();
        state.gridMode = true;
        state.shown.forget();
        state.pen.forget();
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
    if (state.gridMode) {
        renderUpdate(state.model, state.shown, state.pen, state.target, state.output);
    }
    state.output.drain();
}

void setInterruptCleanup(void (*cleanup)()) {
    terminal::setInterruptCleanup(cleanup);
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
