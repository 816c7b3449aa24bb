/*
 * Runs the console without a terminal: one static backend holds the screen model, counts bells and
 * replays queued key values. useMemoryBackend comes first, as it empties the script and drops the
 * observer, so keys or an observer set before it are lost.
 */
#include "console/memory_console.hpp"

#include <limits>

#include "console/console_backend.hpp"

namespace console {

namespace {

constexpr int kScriptCapacity = 4096;

class MemoryBackend final : public Backend {
  public:
    void start(int rows) {
        model_.reset(rows);
        scriptLength_ = 0;
        scriptNext_ = 0;
        bells_ = 0;
        observer_ = nullptr;
    }

    ScreenModel& model() override { return model_; }

    void wrote(std::uint8_t byte, int) override {
        // Adds up bells across updates, where the model keeps at most one; stops at the int's
        // maximum rather than overflow.
        if (byte == 7 && bells_ < std::numeric_limits<int>::max()) ++bells_;
    }

    int readKey() override {
        // The second value of an extended key is no new request.
        bool continuation = scriptNext_ > 0 && script_[scriptNext_ - 1] == 0;
        // Comes before the script's end is checked, so the observer can still queue the key asked
        // for. With 0, 72 queued it runs before the 0, not before the 72.
        if (observer_ != nullptr && !continuation) observer_(model_, observerContext_);
        if (scriptNext_ >= scriptLength_) return kEndOfInput;
        return script_[scriptNext_++];
    }

    void queue(int value) {
        // Keys already read free no room: after 4096 values since the start, further ones are
        // ignored.
        if (scriptLength_ < kScriptCapacity) script_[scriptLength_++] = value;
    }

    void observe(void (*observer)(const ScreenModel&, void*), void* context) {
        observer_ = observer;
        observerContext_ = context;
    }

    const ScreenModel& screen() const { return model_; }
    int bells() const { return bells_; }

  private:
    ScreenModel model_;
    int script_[kScriptCapacity];
    int scriptLength_ = 0;
    int scriptNext_ = 0;
    int bells_ = 0;
    void (*observer_)(const ScreenModel&, void*) = nullptr;
    void* observerContext_ = nullptr;
};

MemoryBackend memory;

}  // namespace

void useMemoryBackend(int rows) {
    memory.start(rows);
    useBackend(memory);
}

void onKeyRequest(void (*observer)(const ScreenModel&, void*), void* context) {
    memory.observe(observer, context);
}

void queueKey(int value) {
    memory.queue(value);
}

void queueExtendedKey(int scanCode) {
    queueKey(0);
    queueKey(scanCode);
}

const ScreenModel& screen() {
    return memory.screen();
}

int bellsRung() {
    return memory.bells();
}

}  // namespace console
