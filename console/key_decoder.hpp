#pragma once

#include <cstdint>

// Terminal input bytes to PC key codes, one byte at a time, by the shape of ECMA-48: escape
// and control sequences of any length are read to their end and become a key only when the
// key table knows them; control strings are swallowed to their terminator; mouse reports
// whole. Pure: the caller says how long before each byte nothing came, waits `waitMs()` for
// the next byte and calls `expire()` when none came.
//
// Time tells a person from a terminal. A terminal sends a key's sequence, Alt with a key
// (ESC and the key) or a report in one write, so its bytes come as one burst; a slow link may
// cut a sequence anywhere and hold the rest back, for up to a second. A person types with
// pauses, and often presses Escape out of habit before the key they mean. So:
//
// - Bytes at most kBurstGapMs apart are one burst. ESC and the byte after it in one burst are
//   Alt with a key (no key, nothing after it swallowed), a sequence or a string.
// - A byte later than that after an ESC: the ESC was a lone Escape. A "[" or "O" (which begin
//   a key's sequence) or "]", "P", "_", "^" or "X" (which begin a control string) within
//   kSequenceGapMs is the rest of a sequence whose ESC came alone; any other byte is an Escape
//   and then the key as typed. None of those seven does anything in the viewer, so one typed
//   by hand after an Escape costs nothing of its own; after "[" or "O" the next key is taken
//   as the end of the sequence unless it comes more than kSequenceGapMs later. With nothing
//   after it for kSequenceGapMs the ESC is an Escape key; one of those seven up to
//   kLateSequenceMs after that still begins a sequence or a string.
// - A sequence or string that has begun goes on across pauses of up to kSequenceGapMs. But
//   a control string with nothing after its introducer in the burst (Alt+], Alt+P, ...) takes
//   after a pause only a parameter byte (0-9 : ; < = > ?), as a report's body begins; any
//   other byte is the key as typed.
// - A longer pause abandons it. Its rest, if it still comes, comes in one burst: the next
//   byte, when it could be part of the rest, is held back; more bytes in its burst show it
//   was, and the rest is swallowed as the sequence or string would have been; a byte that
//   came alone was typed and is given once the burst gap has passed. A string's terminator
//   after such a pause is swallowed too. So nothing of an abandoned report that comes in one
//   burst acts, and a key typed alone after it does.
//
// Two cuts look just like typing and are taken as typed: right after a string's introducer
// when its body begins with a letter, and, past kSequenceGapMs, before a report's last byte.
namespace console {

// Bytes of one burst: what a terminal sends in one write.
inline constexpr int kBurstGapMs = 50;
// Bytes of one sequence or control string may come this far apart (a slow link) and still be
// one; a lone ESC becomes an Escape key after this long. Escape has no function in the
// viewer, so it can afford to arrive this late.
inline constexpr int kSequenceGapMs = 1000;
// After a late Escape, a sequence or string introducer this soon still begins one: the rest of
// one whose ESC came alone. Later it is a key of its own.
inline constexpr int kLateSequenceMs = 500;

struct DecodedKeys {
    // 0, 1 or 2: an extended key (0 then its scan code), or two keys in turn (an Escape or a
    // held-back key, then the key just typed)
    int count = 0;
    int values[2] = {0, 0};     // each 0-255
    bool fromSequence = false;  // decoded from an escape sequence, not typed as itself
};

class KeyDecoder {
  public:
    explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}
    void setUtf8(bool utf8) { utf8_ = utf8; }

    // The next input byte, `elapsedMs` after the byte before it or after expire(); the keys
    // it completes, if any.
    DecodedKeys feed(std::uint8_t byte, int elapsedMs = 0);
    // How long to wait for another byte before calling expire(); -1: no limit.
    int waitMs() const;
    // No byte came within waitMs(): a pending Escape becomes a key of its own, a held-back key
    // is given, a control string is abandoned.
    DecodedKeys expire();
    // Between keys and sequences: the next byte begins something new.
    bool idle() const { return state_ == State::kGround && held_ < 0 && !abandoned_; }

  private:
    enum class State : std::uint8_t {
        kGround,
        kEscape,           // ESC, waiting to see what follows
        kAfterLoneEscape,  // a timed-out ESC was delivered; an introducer may follow
        kCsi,              // parameters and intermediates, up to the final byte
        kLinuxFunction,    // CSI [ and one final byte
        kSs3,              // modifiers, up to the final byte
        kControlString,    // OSC, DCS, APC, PM, SOS: up to ST or BEL
        kMouse,            // the three payload characters of CSI M
        kUtf8,             // continuation bytes of one character
    };

    // What a byte does in the state as it is, the pauses already judged.
    DecodedKeys step(std::uint8_t byte);
    DecodedKeys consume(std::uint8_t byte);
    DecodedKeys afterLoneEscape(std::uint8_t byte);
    DecodedKeys afterAbandoned(std::uint8_t byte);
    DecodedKeys afterHeld(std::uint8_t byte, bool late);
    bool mayBeRest(std::uint8_t byte) const;
    void begin(State state);
    DecodedKeys ground(std::uint8_t byte);
    DecodedKeys escape(std::uint8_t byte);
    DecodedKeys csi(std::uint8_t byte);
    DecodedKeys ss3(std::uint8_t byte);
    DecodedKeys controlString(std::uint8_t byte);
    DecodedKeys mouse(std::uint8_t byte);
    DecodedKeys utf8Continuation(std::uint8_t byte);
    DecodedKeys beginUtf8(std::uint8_t lead);
    void beginCsi();
    DecodedKeys restart(std::uint8_t byte);

    bool utf8_;
    State state_ = State::kGround;
    // A byte came after the introducer of the sequence or string under way.
    bool body_ = false;
    // kControlString: no byte came for kSequenceGapMs; the next decides what it was.
    bool abandoned_ = false;
    // After an abandoned sequence or string, a byte that may be its rest or a key; -1: none.
    int held_ = -1;
    // kCsi: the first parameter (it names the key; later ones are modifiers), and whether
    // the sequence is a report (private marker) or has intermediates, which no key has.
    int number_ = 0;
    bool firstParameter_ = true;
    bool anyParameter_ = false;
    bool report_ = false;
    bool intermediate_ = false;
    // kControlString: an ESC that may begin ST.
    bool stringEscape_ = false;
    // kMouse: payload characters still to come; a UTF-8 lead byte wants its continuation.
    int payloadLeft_ = 0;
    bool payloadContinuation_ = false;
    // kUtf8
    char32_t codePoint_ = 0;
    int continuationsLeft_ = 0;
    std::uint8_t low_ = 0x80;  // the range the next continuation byte must lie in
    std::uint8_t high_ = 0xBF;
};

// The code page byte whose glyph is this code point: printable ASCII as itself and the glyphs
// of 0x80-0xFF; -1 for everything else, the glyphs of the control positions included.
int codePageByteFor(char32_t codePoint);

}  // namespace console
