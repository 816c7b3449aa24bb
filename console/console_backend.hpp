#pragma once

#include <cstdint>

#include "console/screen_model.hpp"

// What stands behind the console operations: the screen model they write on, where it is
// shown, and where keys come from. The program chooses one (the terminal, terminal_console.hpp;
// or memory, memory_console.hpp) before its first console operation; until then the
// operations work on a model nobody sees and find no keys.
namespace console {

class Backend {
  public:
    // The model every operation works on; a backend may take its device at the first call.
    virtual ScreenModel& model() = 0;
    // Before the model is cleared.
    virtual void clearing() {}
    // After `byte` was written on the model from `columnBefore`.
    virtual void wrote(std::uint8_t /*byte*/, int /*columnBefore*/) {}
    // Whether wrote() must see every byte (a teletype's output); otherwise a run of bytes that
    // each take a cell goes onto the model at once.
    virtual bool writesEachByte() { return false; }
    // After the model's colour was set.
    virtual void coloursChanged() {}
    // A key value, or kEndOfInput (console.hpp).
    virtual int readKey() = 0;
    // Hands what the model changed to the device.
    virtual void flush() {}
    // See console::showsScreen.
    virtual bool showsScreen() { return true; }
    // See console::setNeededRows.
    virtual void setNeededRows(const char* /*programName*/, int /*rows*/) {}

  protected:
    Backend() = default;
    ~Backend() = default;
    Backend(const Backend&) = default;
    Backend& operator=(const Backend&) = default;
};

// Every console operation works through `backend` from now on; it lives as long as the program.
void useBackend(Backend& backend);

}  // namespace console
