/*
 * Passes each console operation to the backend that `current` points to, and through it to that
 * backend's screen model. Operations that change colours, clear or write a character also tell the
 * backend, so that it can follow the model; nothing here flushes by itself. `current` is never
 * null, as it starts at the unshown backend.
 */
#include "console/console.hpp"

#include "console/console_backend.hpp"

namespace console {

namespace {

// Before the program chooses a backend: a model nobody sees, and no keys.
class UnshownBackend final : public Backend {
  public:
    ScreenModel& model() override { return model_; }
    int readKey() override { return kEndOfInput; }

  private:
    ScreenModel model_;
};

UnshownBackend unshown;
Backend* current = &unshown;

}  // namespace

// Only the pointer changes: text, colours and cursor set on the former backend's model are not
// carried over.
void useBackend(Backend& backend) {
    current = &backend;
}

void clearScreen() {
    ScreenModel& m = current->model();
    // Told first, while the model still holds the old screen.
    current->clearing();
    m.clear();
}

void setForeground(int c) {
    current->model().setForeground(c);
    current->coloursChanged();
}

void setBackground(int c) {
    current->model().setBackground(c);
    current->coloursChanged();
}

void moveCursor(int column, int row) {
    current->model().moveCursor(column, row);
}

int cursorColumn() {
    return current->model().column();
}

int cursorRow() {
    return current->model().row();
}

void writeText(const char* s) {
    while (*s != 0)
        writeChar(static_cast<unsigned char>(*s++));
}

void writeChar(int ch) {
    ScreenModel& m = current->model();
    auto byte = static_cast<std::uint8_t>(ch);
    // Read before the write, which may move the cursor.
    int columnBefore = m.column();
    m.write(byte);
    current->wrote(byte, columnBefore);
}

void writeRun(const char* bytes, int count) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes);
    if (current->writesEachByte()) {
        for (int i = 0; i < count; ++i)
            writeChar(p[i]);
        return;
    }
    // With "AB\nCD", the cells A and B go at once, the line feed through writeChar, then C and D
    // at once; wrote() sees only the line feed.
    ScreenModel& m = current->model();
    for (int from = 0; from < count;) {
        int stop = nextRuledByte(p, from, count);
        if (stop > from) m.writeCells(p + from, stop - from);
        if (stop == count) return;
        writeChar(p[stop]);  // a bell counted, a line feed or backspace as the backend sees it
        from = stop + 1;
    }
}

int readKey() {
    return current->readKey();
}

void flush() {
    current->flush();
}

bool showsScreen() {
    return current->showsScreen();
}

void setNeededRows(const char* programName, int rows) {
    current->setNeededRows(programName, rows);
}

}  // namespace console
