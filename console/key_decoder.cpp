#include "console/key_decoder.hpp"

#include "console/cp437.hpp"
#include "console/scan_codes.hpp"

namespace console {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kDel = 0x7F;
constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kCancel = 0x18;
constexpr std::uint8_t kSubstitute = 0x1A;
constexpr int kMousePayload = 3;
constexpr int kLargestNumber = 1000;  // no key has a larger one; bounds the count

enum class Intro : std::uint8_t { kCsi, kSs3, kLinuxFunction };

// What a sequence stands for: an extended key, or a key that arrives as itself.
struct PcKey {
    bool extended;
    std::uint8_t value;
};

constexpr PcKey extended(ScanCode code) {
    return PcKey{true, static_cast<std::uint8_t>(valueOf(code))};
}

constexpr PcKey asItself(KeyByte key) {
    return PcKey{false, static_cast<std::uint8_t>(valueOf(key))};
}

// One terminal sequence: its introducer, its final byte and, for "CSI n ~", the number n.
struct KeySequence {
    Intro intro;
    char final;
    int number;
    PcKey key;
};

using enum ScanCode;

// xterm and VTE in both cursor modes, rxvt, the Linux console, screen and tmux.
constexpr KeySequence kSequences[] = {
    {Intro::kCsi, 'A', 0, extended(kUp)},
    {Intro::kSs3, 'A', 0, extended(kUp)},
    {Intro::kCsi, 'B', 0, extended(kDown)},
    {Intro::kSs3, 'B', 0, extended(kDown)},
    {Intro::kCsi, 'C', 0, extended(kRight)},
    {Intro::kSs3, 'C', 0, extended(kRight)},
    {Intro::kCsi, 'D', 0, extended(kLeft)},
    {Intro::kSs3, 'D', 0, extended(kLeft)},
    {Intro::kCsi, 'H', 0, extended(kHome)},
    {Intro::kSs3, 'H', 0, extended(kHome)},
    {Intro::kCsi, 'F', 0, extended(kEnd)},
    {Intro::kSs3, 'F', 0, extended(kEnd)},
    {Intro::kCsi, 'Z', 0, extended(kShiftTab)},
    {Intro::kSs3, 'P', 0, extended(kF1)},
    {Intro::kSs3, 'Q', 0, extended(kF2)},
    {Intro::kSs3, 'R', 0, extended(kF3)},
    {Intro::kSs3, 'S', 0, extended(kF4)},
    // rxvt: shifted arrows as CSI a-d, control arrows as SS3 a-d
    {Intro::kCsi, 'a', 0, extended(kUp)},
    {Intro::kCsi, 'b', 0, extended(kDown)},
    {Intro::kCsi, 'c', 0, extended(kRight)},
    {Intro::kCsi, 'd', 0, extended(kLeft)},
    {Intro::kSs3, 'a', 0, extended(kUp)},
    {Intro::kSs3, 'b', 0, extended(kDown)},
    {Intro::kSs3, 'c', 0, extended(kRight)},
    {Intro::kSs3, 'd', 0, extended(kLeft)},
    // xterm sends F1-F4 as CSI 1;mod P-S when modified
    {Intro::kCsi, 'P', 0, extended(kF1)},
    {Intro::kCsi, 'Q', 0, extended(kF2)},
    {Intro::kCsi, 'R', 0, extended(kF3)},
    {Intro::kCsi, 'S', 0, extended(kF4)},
    {Intro::kCsi, '~', 1, extended(kHome)},
    {Intro::kCsi, '~', 7, extended(kHome)},
    {Intro::kCsi, '~', 4, extended(kEnd)},
    {Intro::kCsi, '~', 8, extended(kEnd)},
    {Intro::kCsi, '~', 2, extended(kInsert)},
    {Intro::kCsi, '~', 3, extended(kDelete)},
    {Intro::kCsi, '~', 5, extended(kPageUp)},
    {Intro::kCsi, '~', 6, extended(kPageDown)},
    {Intro::kCsi, '~', 11, extended(kF1)},
    {Intro::kCsi, '~', 12, extended(kF2)},
    {Intro::kCsi, '~', 13, extended(kF3)},
    {Intro::kCsi, '~', 14, extended(kF4)},
    {Intro::kCsi, '~', 15, extended(kF5)},
    {Intro::kCsi, '~', 17, extended(kF6)},
    {Intro::kCsi, '~', 18, extended(kF7)},
    {Intro::kCsi, '~', 19, extended(kF8)},
    {Intro::kCsi, '~', 20, extended(kF9)},
    {Intro::kCsi, '~', 21, extended(kF10)},
    {Intro::kCsi, '~', 23, extended(kF11)},
    {Intro::kCsi, '~', 24, extended(kF12)},
    // the Linux console's F1-F5
    {Intro::kLinuxFunction, 'A', 0, extended(kF1)},
    {Intro::kLinuxFunction, 'B', 0, extended(kF2)},
    {Intro::kLinuxFunction, 'C', 0, extended(kF3)},
    {Intro::kLinuxFunction, 'D', 0, extended(kF4)},
    {Intro::kLinuxFunction, 'E', 0, extended(kF5)},
    // keypad Enter in application mode
    {Intro::kSs3, 'M', 0, asItself(KeyByte::kEnter)},
};

DecodedKeys none() {
    return DecodedKeys{};
}

DecodedKeys typed(int value) {
    return DecodedKeys{1, {value, 0}, false};
}

DecodedKeys typed(KeyByte key) {
    return typed(valueOf(key));
}

DecodedKeys lookUp(Intro intro, char final, int number) {
    for (const KeySequence& s : kSequences) {
        if (s.intro != intro || s.final != final) continue;
        if (s.final == '~' && s.number != number) continue;
        if (!s.key.extended) return DecodedKeys{1, {s.key.value, 0}, true};
        return DecodedKeys{2, {0, s.key.value}, true};
    }
    return none();
}

// rxvt ends modified "CSI n ~" keys with $, ^ or @ instead of ~.
char normalFinal(std::uint8_t final) {
    return (final == '$' || final == '^' || final == '@') ? '~' : static_cast<char>(final);
}

bool isFinal(std::uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}

bool isControlStringIntroducer(std::uint8_t b) {
    return b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X';  // OSC DCS APC PM SOS
}

bool isSequenceIntroducer(std::uint8_t b) {
    return b == '[' || b == 'O';  // CSI SS3
}

// A parameter byte, with which the body of every report a terminal sends begins.
bool isParameter(std::uint8_t b) {
    return b >= 0x30 && b <= 0x3F;
}

bool endsString(std::uint8_t b, bool utf8) {
    return b == kBell || b == kCancel || b == kSubstitute || (!utf8 && b == 0x9C);
}

// A key, then what the next byte gave (at most one key: a byte on its own gives no more).
DecodedKeys then(DecodedKeys first, DecodedKeys next) {
    if (first.count == 1 && next.count == 1) {
        first.values[first.count++] = next.values[0];
        first.fromSequence = false;
    }
    return first;
}

}  // namespace

int codePageByteFor(char32_t codePoint) {
    if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<int>(codePoint);
    for (int b = 0x80; b < 0x100; ++b) {
        if (kCp437Glyphs[static_cast<std::size_t>(b)] == codePoint) return b;
    }
    return -1;
}

DecodedKeys KeyDecoder::feed(std::uint8_t byte, int elapsedMs) {
    bool late = elapsedMs > kBurstGapMs;
    if (held_ >= 0) return afterHeld(byte, late);
    if (abandoned_) return afterAbandoned(byte);
    switch (state_) {
        case State::kEscape:
            if (late) return afterLoneEscape(byte);
            break;
        case State::kAfterLoneEscape:
            if (elapsedMs > kLateSequenceMs) state_ = State::kGround;
            break;
        case State::kCsi:
        case State::kLinuxFunction:
        case State::kSs3:
        case State::kMouse:
        case State::kControlString:
            if (elapsedMs > kSequenceGapMs) return afterAbandoned(byte);
            // Alt with a string introducer, then a key.
            if (late && state_ == State::kControlString && !body_ && !isParameter(byte)) {
                state_ = State::kGround;
            }
            break;
        case State::kGround:
        case State::kUtf8:  // a byte that does not continue a character begins anew anyway
            break;
    }
    return consume(byte);
}

int KeyDecoder::waitMs() const {
    if (held_ >= 0) return kBurstGapMs;
    if (abandoned_) return -1;
    switch (state_) {
        case State::kEscape:
        case State::kControlString:
            return kSequenceGapMs;
        case State::kAfterLoneEscape:
            return kLateSequenceMs;
        default:
            return -1;
    }
}

DecodedKeys KeyDecoder::expire() {
    if (held_ >= 0) {
        auto key = static_cast<std::uint8_t>(held_);
        held_ = -1;
        state_ = State::kGround;
        return ground(key);
    }
    switch (state_) {
        case State::kEscape:
            state_ = State::kAfterLoneEscape;
            return typed(KeyByte::kEscape);
        case State::kAfterLoneEscape:
            state_ = State::kGround;
            return none();
        case State::kControlString:
            abandoned_ = true;
            return none();
        default:
            return none();
    }
}

DecodedKeys KeyDecoder::consume(std::uint8_t byte) {
    switch (state_) {
        case State::kCsi:
        case State::kLinuxFunction:
        case State::kSs3:
        case State::kMouse:
        case State::kControlString:
            body_ = true;  // the byte is of it; one that begins anew clears this again
            break;
        default:
            break;
    }
    return step(byte);
}

DecodedKeys KeyDecoder::step(std::uint8_t byte) {
    switch (state_) {
        case State::kGround:
            return ground(byte);
        case State::kEscape:
            return escape(byte);
        case State::kAfterLoneEscape:
            state_ = State::kGround;
            if (isSequenceIntroducer(byte) || isControlStringIntroducer(byte)) {
                return escape(byte);
            }
            return ground(byte);
        case State::kCsi:
            return csi(byte);
        case State::kLinuxFunction:
            if (isFinal(byte)) {
                state_ = State::kGround;
                return lookUp(Intro::kLinuxFunction, static_cast<char>(byte), 0);
            }
            return restart(byte);
        case State::kSs3:
            return ss3(byte);
        case State::kControlString:
            return controlString(byte);
        case State::kMouse:
            return mouse(byte);
        case State::kUtf8:
            return utf8Continuation(byte);
    }
    return none();
}

// The ESC came alone: what follows it late is the rest of a sequence or a string whose ESC
// was sent on its own, or a key typed after an Escape.
DecodedKeys KeyDecoder::afterLoneEscape(std::uint8_t byte) {
    state_ = State::kGround;
    if (isSequenceIntroducer(byte) || isControlStringIntroducer(byte)) return escape(byte);
    return then(typed(KeyByte::kEscape), ground(byte));
}

// The pause was longer than a sequence's bytes are ever apart: what was under way is over.
// A byte that could be its rest is held back until the burst shows what it was.
DecodedKeys KeyDecoder::afterAbandoned(std::uint8_t byte) {
    abandoned_ = false;
    if (state_ == State::kControlString) {
        if (stringEscape_) {  // the string ended in an ESC, which may begin ST or a sequence
            stringEscape_ = false;
            if (byte == '\\') {
                state_ = State::kGround;
                return none();
            }
            return afterLoneEscape(byte);
        }
        if (endsString(byte, utf8_)) {
            state_ = State::kGround;
            return none();
        }
    }
    if (mayBeRest(byte)) {
        held_ = byte;  // the state stays, to take the rest
        return none();
    }
    state_ = State::kGround;
    return ground(byte);
}

// What can stand next in a sequence or string. After a body, any character of one (a
// string's body, a report's parameters and final, a mouse report's coordinates). After a bare
// introducer, only what cannot be a key's final byte, so that Alt+[ and a letter typed long
// after it is the letter at once: the parameters and intermediates, and the M that begins a
// mouse report.
bool KeyDecoder::mayBeRest(std::uint8_t byte) const {
    if (body_) return byte >= 0x20 && byte < kDel;
    switch (state_) {
        case State::kCsi:
            return (byte >= 0x20 && byte <= 0x3F) || byte == 'M';
        case State::kSs3:
        case State::kControlString:
            return isParameter(byte);
        default:
            return false;
    }
}

// The byte after a held-back one: a byte of the same burst shows the held one was the rest of
// what was abandoned, which is then swallowed as that would have been (a key the held byte
// alone completes is the end of it, not a key); a later byte shows it was typed.
DecodedKeys KeyDecoder::afterHeld(std::uint8_t byte, bool late) {
    auto held = static_cast<std::uint8_t>(held_);
    held_ = -1;
    if (late) {
        state_ = State::kGround;
        DecodedKeys first = ground(held);
        return then(first, ground(byte));
    }
    consume(held);
    return consume(byte);
}

void KeyDecoder::begin(State state) {
    state_ = state;
    body_ = false;
    stringEscape_ = false;
}

// A byte that cannot belong to the sequence under way: the sequence is dropped and the byte
// taken as the start of what comes next (a control typed in the middle, a new ESC).
DecodedKeys KeyDecoder::restart(std::uint8_t byte) {
    state_ = State::kGround;
    if (byte < 0x20 || byte >= 0x80) return ground(byte);
    return none();
}

DecodedKeys KeyDecoder::ground(std::uint8_t byte) {
    if (byte == kEsc) {
        state_ = State::kEscape;
        return none();
    }
    if (byte == kDel || byte == valueOf(KeyByte::kBackspace)) return typed(KeyByte::kBackspace);
    if (byte == 0) return none();  // would read as the prefix of an extended key
    if (byte < 0x80) return typed(byte);
    if (utf8_) return beginUtf8(byte);
    // An 8-bit terminal: C1 controls, or Latin-1.
    switch (byte) {
        case 0x9B:
            beginCsi();
            return none();
        case 0x8F:
            begin(State::kSs3);
            return none();
        case 0x90:
        case 0x98:
        case 0x9D:
        case 0x9E:
        case 0x9F:
            begin(State::kControlString);
            return none();
        default:
            break;
    }
    int b = byte < 0xA0 ? -1 : codePageByteFor(byte);
    return b < 0 ? none() : typed(b);
}

DecodedKeys KeyDecoder::escape(std::uint8_t byte) {
    state_ = State::kGround;
    if (byte == '[') {
        beginCsi();
    } else if (byte == 'O') {
        begin(State::kSs3);
    } else if (isControlStringIntroducer(byte)) {
        begin(State::kControlString);
    } else if (byte == '\t') {
        return DecodedKeys{2, {0, valueOf(kShiftTab)}, true};  // the Linux console's Shift+Tab
    } else if (byte == kEsc) {
        state_ = State::kEscape;  // the first Escape was a key of its own
        return DecodedKeys{1, {valueOf(KeyByte::kEscape), 0}, true};
    }
    return none();  // Alt with a key: no PC key of its own
}

void KeyDecoder::beginCsi() {
    begin(State::kCsi);
    number_ = 0;
    firstParameter_ = true;
    anyParameter_ = false;
    report_ = false;
    intermediate_ = false;
}

DecodedKeys KeyDecoder::csi(std::uint8_t byte) {
    if (byte == '[' && !anyParameter_ && !intermediate_) {
        state_ = State::kLinuxFunction;
        return none();
    }
    if (byte >= '0' && byte <= '9') {
        anyParameter_ = true;
        if (firstParameter_ && number_ < kLargestNumber) number_ = number_ * 10 + (byte - '0');
        return none();
    }
    if (byte == ';' || byte == ':') {
        anyParameter_ = true;
        firstParameter_ = false;
        return none();
    }
    if (byte >= 0x3C && byte <= 0x3F) {  // a private marker: a terminal's report, never a key
        report_ = true;
        anyParameter_ = true;
        return none();
    }
    // rxvt's modified "CSI n ~" keys end in "$": one parameter, no other intermediate.
    if (byte == '$' && !report_ && !intermediate_ && anyParameter_ && firstParameter_) {
        state_ = State::kGround;
        return lookUp(Intro::kCsi, '~', number_);
    }
    if (byte >= 0x20 && byte <= 0x2F) {
        intermediate_ = true;
        return none();
    }
    if (isFinal(byte)) {
        state_ = State::kGround;
        if (report_ || intermediate_) return none();
        if (byte == 'M' && !anyParameter_) {  // an X10 mouse report: three raw bytes follow
            state_ = State::kMouse;
            payloadLeft_ = kMousePayload;
            payloadContinuation_ = false;
            return none();
        }
        char final = normalFinal(byte);
        // A letter key has no number of its own ("CSI 1;5A" is Up with a modifier).
        if (final != '~' && number_ > 1) return none();
        return lookUp(Intro::kCsi, final, number_);
    }
    if (byte == 0x7F) return none();  // ignored inside a sequence, as terminals do
    return restart(byte);
}

DecodedKeys KeyDecoder::ss3(std::uint8_t byte) {
    if ((byte >= '0' && byte <= '9') || byte == ';' || (byte >= 0x20 && byte <= 0x2F)) {
        return none();  // a modifier
    }
    if (isFinal(byte)) {
        state_ = State::kGround;
        return lookUp(Intro::kSs3, static_cast<char>(byte), 0);
    }
    if (byte == 0x7F) return none();
    return restart(byte);
}

DecodedKeys KeyDecoder::controlString(std::uint8_t byte) {
    if (stringEscape_) {
        stringEscape_ = false;
        if (byte == '\\') {  // ST
            state_ = State::kGround;
            return none();
        }
        // Any other ESC ends the string and begins a sequence of its own.
        state_ = State::kEscape;
        return escape(byte);
    }
    if (byte == kEsc) {
        stringEscape_ = true;
    } else if (endsString(byte, utf8_)) {
        state_ = State::kGround;
    }
    return none();
}

DecodedKeys KeyDecoder::mouse(std::uint8_t byte) {
    // In the UTF-8 mouse mode a coordinate past 95 is a two-byte character.
    if (payloadContinuation_) {
        payloadContinuation_ = false;
        if (byte >= 0x80 && byte <= 0xBF) {
            if (payloadLeft_ == 0) state_ = State::kGround;
            return none();
        }
        if (payloadLeft_ == 0) {
            state_ = State::kGround;
            return ground(byte);
        }
    }
    --payloadLeft_;
    payloadContinuation_ = utf8_ && byte >= 0xC2 && byte <= 0xDF;
    if (payloadLeft_ == 0 && !payloadContinuation_) state_ = State::kGround;
    return none();
}

// Only well-formed shortest forms: no overlong form, no surrogate, nothing past U+10FFFF.
DecodedKeys KeyDecoder::beginUtf8(std::uint8_t lead) {
    low_ = 0x80;
    high_ = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuationsLeft_ = 1;
        codePoint_ = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuationsLeft_ = 2;
        codePoint_ = lead & 0x0Fu;
        if (lead == 0xE0) low_ = 0xA0;
        if (lead == 0xED) high_ = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuationsLeft_ = 3;
        codePoint_ = lead & 0x07u;
        if (lead == 0xF0) low_ = 0x90;
        if (lead == 0xF4) high_ = 0x8F;
    } else {
        return none();  // a continuation byte alone, C0, C1, F5-FF
    }
    state_ = State::kUtf8;
    return none();
}

DecodedKeys KeyDecoder::utf8Continuation(std::uint8_t byte) {
    if (byte < low_ || byte > high_) {
        state_ = State::kGround;
        return ground(byte);  // the character is dropped; the byte begins what follows
    }
    codePoint_ = (codePoint_ << 6) | (byte & 0x3Fu);
    low_ = 0x80;
    high_ = 0xBF;
    if (--continuationsLeft_ > 0) return none();
    state_ = State::kGround;
    int b = codePageByteFor(codePoint_);
    return b < 0x80 ? none() : typed(b);  // ASCII is never written in more than one byte
}

}  // namespace console
