#pragma once

#include <cstdint>

// Terminal input bytes to PC key codes, one byte at a time, by the shape of ECMA-48: escape
// and control sequences of any length are read to their end and become a key only when the
// key table knows them; control strings are swallowed to their terminator; mouse reports
// whole. Pure: the caller says how long before each byte nothing came, waits `waitMs()` for
// the next byte and calls `expire()` when none came, so a lone Escape is a key only once
// nothing follows it.
//
// No key a person types is lost: a terminal sends a sequence or a report in one burst, people
// type with pauses. So a byte that comes later than the gap of what is pending abandons it and
// begins anew. Alt with a key (ESC and the key) is no key; where that pair begins a sequence
// or a string (Alt+[, Alt+O, Alt+], ...), the next key acts once the gap is over.
namespace console {

// Bytes of one key sequence may come this far apart (a slow link) and still be one key; a
// lone ESC becomes an Escape after this long. Escape has no function in the viewer, so it can
// afford to arrive this late.
inline constexpr int kSequenceGapMs = 1000;
// After a late Escape, a "[", "O" or "]" this soon still begins a sequence: the rest of one
// whose ESC came alone. Later it is a key of its own.
inline constexpr int kLateSequenceMs = 500;
// Bytes of a control string (OSC, DCS, APC, PM, SOS) may come this far apart. Terminals send
// them in one write or a few close together; Alt with ], P, _, X or ^ sends an introducer too,
// and the key a person presses next must act.
inline constexpr int kControlStringGapMs = 200;

struct DecodedKeys {
    int count = 0;              // 0, 1, or 2 for an extended key (0 then its scan code)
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
    // No byte came within waitMs(): a pending Escape becomes a key of its own.
    DecodedKeys expire();
    // Between keys and sequences: the next byte begins something new.
    bool idle() const { return state_ == State::kGround; }

  private:
    enum class State : std::uint8_t {
        kGround,
        kEscape,           // ESC, waiting to see what follows
        kAfterLoneEscape,  // a timed-out ESC was delivered; "[", "O" or "]" may follow
        kCsi,              // parameters and intermediates, up to the final byte
        kLinuxFunction,    // CSI [ and one final byte
        kSs3,              // modifiers, up to the final byte
        kControlString,    // OSC, DCS, APC, PM, SOS: up to ST or BEL
        kMouse,            // the three payload characters of CSI M
        kUtf8,             // continuation bytes of one character
    };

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
    // How long a byte may follow the one before and still continue what is pending; -1: any.
    int gapMs() const;
    void abandon();

    bool utf8_;
    State state_ = State::kGround;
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
