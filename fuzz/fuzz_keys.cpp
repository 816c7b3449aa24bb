// The key decoder on arbitrary input with pauses anywhere, and on escape sequences of every
// shape: no sequence the key table does not know ever delivers a command key of the viewer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/key_decoder.hpp"

namespace {

bool isCommandKey(int value) {
    switch (value) {
        case 'B':
        case 'b':
        case 'T':
        case 't':
        case 'Q':
        case 'q':
        case 9:
        case 13:
        case 32:
            return true;
        default:
            return false;
    }
}

void checkShape(const console::DecodedKeys& keys) {
    if (keys.count < 0 || keys.count > 2) std::abort();
    if (keys.count == 1 && (keys.values[0] < 1 || keys.values[0] > 255)) std::abort();
    // Two: an extended key (0, its scan code), or two keys in turn.
    if (keys.count == 2 && (keys.values[0] < 0 || keys.values[0] > 255 || keys.values[1] < 1 ||
                            keys.values[1] > 255)) {
        std::abort();
    }
    if (keys.count == 2 && keys.fromSequence != (keys.values[0] == 0)) std::abort();
}

// Any bytes; before each the pause its control byte says (up to about two seconds), and a
// pause longer than the decoder waits wherever that byte says.
void arbitraryInput(const std::uint8_t* data, std::size_t size, bool utf8) {
    console::KeyDecoder decoder(utf8);
    int pauseMs = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        checkShape(decoder.feed(data[i], pauseMs));
        pauseMs = (data[i + 1] >> 1) * 16;
        if ((data[i + 1] & 1) != 0 && decoder.waitMs() >= 0) checkShape(decoder.expire());
    }
    // Two pauses settle everything but a sequence still waiting for its own bytes.
    checkShape(decoder.expire());
    checkShape(decoder.expire());
}

// One escape sequence built from the data by ECMA-48's grammar, fed whole.
class Source {
  public:
    Source(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    std::uint8_t next() { return more() ? data_[at_++] : 0; }
    std::uint8_t in(std::uint8_t low, std::uint8_t high) {
        return static_cast<std::uint8_t>(low + next() % (high - low + 1));
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::string oneSequence(Source& s, bool utf8, bool& mayBeEnter) {
    std::string bytes = "\x1b";
    mayBeEnter = false;
    switch (s.next() % 4) {
        case 0: {  // CSI: parameters, intermediates (not rxvt's "$"), a final byte
            bytes += '[';
            for (int n = s.next() % 120; n > 0; --n)
                bytes += static_cast<char>(s.in(0x30, 0x3F));
            for (int n = s.next() % 3; n > 0; --n) {
                std::uint8_t b = s.in(0x20, 0x2F);
                bytes += static_cast<char>(b == '$' ? '#' : b);
            }
            std::uint8_t final = s.in(0x40, 0x7E);
            bytes += static_cast<char>(final);
            if (bytes.size() == 3 && final == '[') bytes += static_cast<char>(s.in(0x40, 0x7E));
            if (bytes.size() == 3 && final == 'M') {  // X10 mouse: three payload bytes
                for (int n = 0; n < 3; ++n)
                    bytes += static_cast<char>(s.in(0x20, 0x7F));
            }
            break;
        }
        case 1: {  // SS3
            bytes += 'O';
            for (int n = s.next() % 4; n > 0; --n)
                bytes += static_cast<char>(s.in('0', '9'));
            std::uint8_t final = s.in(0x40, 0x7E);
            bytes += static_cast<char>(final);
            mayBeEnter = final == 'M';
            break;
        }
        default: {  // a control string with any body and either terminator
            const char intros[] = "]P_^X";
            bytes += intros[s.next() % 5];
            for (int n = s.next() % 200; n > 0 && s.more(); --n) {
                std::uint8_t b = s.next();
                bool terminates = b == 0x1b || b == 0x07 || b == 0x18 || b == 0x1a;
                if (terminates || (!utf8 && b == 0x9c)) b = 'q';
                bytes += static_cast<char>(b);
            }
            bytes += (s.next() & 1) != 0 ? "\x07" : "\x1b\\";
            break;
        }
    }
    return bytes;
}

void sequences(const std::uint8_t* data, std::size_t size, bool utf8) {
    Source s(data, size);
    console::KeyDecoder decoder(utf8);
    while (s.more()) {
        bool mayBeEnter = false;
        std::string bytes = oneSequence(s, utf8, mayBeEnter);
        for (char c : bytes) {
            console::DecodedKeys keys = decoder.feed(static_cast<std::uint8_t>(c));
            checkShape(keys);
            if (keys.count == 1 && isCommandKey(keys.values[0]) &&
                !(mayBeEnter && keys.values[0] == 13)) {
                std::abort();
            }
        }
        if (!decoder.idle()) std::abort();  // the sequence is over, and so is its state
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    bool utf8 = (data[0] & 1) != 0;
    if ((data[0] & 2) != 0) {
        sequences(data + 1, size - 1, utf8);
    } else {
        arbitraryInput(data + 1, size - 1, utf8);
    }
    return 0;
}
