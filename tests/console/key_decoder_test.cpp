// Terminal input bytes to PC key codes.
#include "console/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using console::DecodedKeys;
using console::KeyDecoder;

// Feeds `pieces` in turn; between two pieces, and after the last, no byte comes for longer
// than the decoder waits (so a pending Escape times out there).
std::vector<int> decodePieces(const std::vector<std::string>& pieces, bool utf8 = true) {
    KeyDecoder decoder(utf8);
    std::vector<int> values;
    auto take = [&](const DecodedKeys& keys) {
        for (int i = 0; i < keys.count; ++i)
            values.push_back(keys.values[i]);
    };
    for (const std::string& piece : pieces) {
        for (char c : piece)
            take(decoder.feed(static_cast<std::uint8_t>(c)));
        if (decoder.waitMs() >= 0) take(decoder.expire());
    }
    return values;
}

std::vector<int> decodeAll(const std::string& bytes, bool utf8 = true) {
    return decodePieces({bytes}, utf8);
}

std::vector<int> typed(const std::string& text) {
    return std::vector<int>(text.begin(), text.end());
}

TEST(KeyDecoder, SequencesToKeyCodes) {
    struct Case {
        std::string bytes;
        std::vector<int> values;
    } cases[] = {
        {"\x1b[A", {0, 72}},
        {"\x1bOA", {0, 72}},
        {"\x1b[B", {0, 80}},
        {"\x1bOB", {0, 80}},
        {"\x1b[C", {0, 77}},
        {"\x1bOC", {0, 77}},
        {"\x1b[D", {0, 75}},
        {"\x1bOD", {0, 75}},
        {"\x1b[1;5C", {0, 77}},
        {"\x1b[1;2D", {0, 75}},
        {"\x1bO5A", {0, 72}},
        {"\x1b[a", {0, 72}},
        {"\x1bOd", {0, 75}},
        {"\x1b[H", {0, 71}},
        {"\x1bOH", {0, 71}},
        {"\x1b[1~", {0, 71}},
        {"\x1b[7~", {0, 71}},
        {"\x1b[F", {0, 79}},
        {"\x1b[4~", {0, 79}},
        {"\x1b[8~", {0, 79}},
        {"\x1b[2~", {0, 82}},
        {"\x1b[3~", {0, 83}},
        {"\x1b[3;5~", {0, 83}},
        {"\x1b[5~", {0, 73}},
        {"\x1b[6~", {0, 81}},
        {"\x1b[5^", {0, 73}},
        {"\x1b[6$", {0, 81}},
        {"\x1bOP", {0, 59}},
        {"\x1bOQ", {0, 60}},
        {"\x1bOS", {0, 62}},
        {"\x1b[11~", {0, 59}},
        {"\x1b[14~", {0, 62}},
        {"\x1b[[A", {0, 59}},
        {"\x1b[[E", {0, 63}},
        {"\x1b[15~", {0, 63}},
        {"\x1b[17~", {0, 64}},
        {"\x1b[21~", {0, 68}},
        {"\x1b[23~", {0, 133}},
        {"\x1b[24~", {0, 134}},
        {"\x1b[Z", {0, 15}},
        {"\x1b\t", {0, 15}},
        {"\x7f", {8}},
        {"\x08", {8}},
        {"\r", {13}},
        {"\x1bOM", {13}},
        {"\t", {9}},
        {"b", {98}},
        {"\x1b", {27}},
        {"\xc3\xa9", {130}},
        {"\xe2\x96\x91", {176}},
        {"\xe2\x82\xac", {}},
        {"\xff", {}},
        {std::string(1, '\0'), {}},
        {"\x1bx", {}},
        {"\x1b[A\x1b[B", {0, 72, 0, 80}},
        {"\x1b\x1b[A", {27, 0, 72}},
        {"\x1b[\x1b[B", {0, 80}},
        {"\x1b[1\tx", {9, 'x'}},  // a control typed inside a sequence is itself
        // Unknown sequences, reports and long ones: swallowed whole, then typing goes on.
        {"\x1b[99~x", typed("x")},
        {"\x1b[?1;2cx", typed("x")},
        {"\x1b[200;3xy", typed("y")},
        {"\x1b[" + std::string(100, '1') + "qx", typed("x")},
        {"\x1b[" + std::string(40, '9') + ";" + std::string(60, '7') + "Bx", typed("x")},
        {"\x1b[1;2$qx", typed("x")},
        {"\x1b[200~Hi\x1b[201~", typed("Hi")},
        // Mouse reports: X10 (a click at columns 49, 34, 66 of rows 1-3), its UTF-8 form past
        // column 95, SGR and urxvt.
        {"\x1b[M Q!x", typed("x")},
        {"\x1b[M\"B\"x", typed("x")},
        {"\x1b[M#b#x", typed("x")},
        {"\x1b[M \xc3\x80!x", typed("x")},
        {"\x1b[M \xc3\x80\xc3\x81x", typed("x")},
        {"\x1b[<0;49;5Mx", typed("x")},
        {"\x1b[<0;49;5mx", typed("x")},
        {"\x1b[32;49;5Mx", typed("x")},
        // UTF-8: only well-formed shortest forms, only glyphs of 0x80-0xFF.
        {"\xc1\xb1", {}},                         // overlong "q"
        {"\xe0\x81\xb1", {}},                     // overlong "q" in three bytes
        {"\xf0\x80\x81\xb1", {}},                 // and in four
        {"\xed\xa0\x80\xed\xb0\x80", {}},         // surrogates
        {"\xf4\x90\x80\x80", {}},                 // past U+10FFFF
        {"\xc2\xa0", {255}},                      // no-break space, the glyph of 0xFF
        {"\xc3q", typed("q")},                    // a lead byte cut short; q is typed after it
        {"\xe2\x99\xaa", {}},                     // the glyph of 13
        {"\xe2\x97\x8b", {}},                     // the glyph of 9
        {"\xe2\x98\xba", {}},                     // the glyph of 1
        {"\xe2\x8c\x82", {}},                     // the glyph of 127
        {"Hello, world", typed("Hello, world")},  // a paste arrives as it was typed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeAll(c.bytes), c.values) << "bytes " << testing::PrintToString(c.bytes);
    }
}

// OSC, DCS, APC, PM and SOS strings, with either terminator, however long: nothing of them
// arrives, even the letters of a colour report.
TEST(KeyDecoder, ControlStringsAreSwallowedToTheirTerminator) {
    for (char intro : {']', 'P', '_', '^', 'X'}) {
        for (std::string body : {std::string("11;rgb:0000/0000/0000"), std::string(10000, 'q')}) {
            for (std::string end : {"\x1b\\", "\x07"}) {
                std::string bytes = std::string("\x1b") + intro + body + end + "x";
                EXPECT_EQ(decodeAll(bytes), typed("x"))
                    << intro << " " << body.size() << " " << testing::PrintToString(end);
            }
        }
    }
    EXPECT_EQ(decodeAll("\x1b]0;b\x1b[Bx"), (std::vector<int>{0, 80, 'x'}))
        << "an ESC other than ST ends the string and begins a sequence";
    EXPECT_EQ(decodePieces({"\x1b]11;", "b"}), typed("b"))
        << "a string that stops for long is over";
}

// A pause longer than the decoder waits, at every place inside a sequence: the key is the
// same, after an Escape of its own when the pause follows the ESC.
TEST(KeyDecoder, PauseAtEveryPositionInsideASequence) {
    struct Case {
        std::string bytes;
        std::vector<int> values;
    } cases[] = {
        {"\x1b[B", {0, 80}},
        {"\x1bOB", {0, 80}},
        {"\x1bOQ", {0, 60}},
        {"\x1b[1;5B", {0, 80}},
        {"\x1b[M Q!", {}},
        {"\x1b[<0;49;5M", {}},
        {"\x1b]11;rgb:0000/0000/0000\x1b\\", {}},
        {"\x1b]11;rgb:0000/0000/0000\x07", {}},
    };
    for (const Case& c : cases) {
        for (std::size_t at = 1; at < c.bytes.size(); ++at) {
            std::vector<int> expected = c.values;
            if (at == 1) expected.insert(expected.begin(), 27);
            if (c.bytes[1] == ']' && at > 1) continue;  // a string that stops for long is over
            expected.push_back('x');
            EXPECT_EQ(decodePieces({c.bytes.substr(0, at), c.bytes.substr(at) + "x"}), expected)
                << testing::PrintToString(c.bytes) << " paused after " << at << " bytes";
        }
    }
    EXPECT_EQ(decodePieces({"\x1b", "x"}), (std::vector<int>{27, 'x'}))
        << "a lone Escape, then a key";
    EXPECT_EQ(decodePieces({"\x1b", "", "[B"}), (std::vector<int>{27, '[', 'B'}))
        << "long after the Escape, [ is a key again";
}

TEST(KeyDecoder, WaitsOnlyAfterAnEscape) {
    for (std::string prefix : {"\x1b", "\x1b]0;"}) {
        KeyDecoder decoder;
        for (char c : prefix)
            decoder.feed(static_cast<std::uint8_t>(c));
        EXPECT_GE(decoder.waitMs(), 500) << testing::PrintToString(prefix);
    }
    for (std::string prefix : {"", "\x1b[", "\x1b[1;5", "\x1bO", "\xe2\x96", "\x1b[M"}) {
        KeyDecoder decoder;
        for (char c : prefix)
            decoder.feed(static_cast<std::uint8_t>(c));
        EXPECT_EQ(decoder.waitMs(), -1) << testing::PrintToString(prefix);
    }
}

// Input as it reaches the decoder from the console: each piece comes `afterMs` after the one
// before, its bytes together. Meanwhile the decoder's waits run out as they would.
struct TimedPiece {
    int afterMs;
    std::string bytes;
};

std::vector<int> decodeTimed(const std::vector<TimedPiece>& pieces) {
    KeyDecoder decoder;
    std::vector<int> values;
    auto take = [&](const DecodedKeys& keys) {
        for (int i = 0; i < keys.count; ++i)
            values.push_back(keys.values[i]);
    };
    for (const TimedPiece& piece : pieces) {
        int pause = piece.afterMs;
        while (decoder.waitMs() >= 0 && pause > decoder.waitMs()) {
            pause -= decoder.waitMs();
            take(decoder.expire());
        }
        for (std::size_t i = 0; i < piece.bytes.size(); ++i)
            take(decoder.feed(static_cast<std::uint8_t>(piece.bytes[i]), i == 0 ? pause : 0));
    }
    return values;
}

// A terminal sends a sequence or a report in one burst; a person types with pauses. A key
// pressed after Alt and a string introducer acts; one pressed after Alt+[ or Alt+O acts once
// the sequence's gap is over; reports and split keys of a slow link stay whole.
TEST(KeyDecoder, KeysTypedAfterAPauseAreNeverSwallowed) {
    struct Case {
        const char* what;
        std::vector<TimedPiece> pieces;
        std::vector<int> values;
    } cases[] = {
        {"Alt+], q", {{0, "\x1b]"}, {300, "q"}}, typed("q")},
        {"Alt+P, q", {{0, "\x1bP"}, {300, "q"}}, typed("q")},
        {"Alt+_, q", {{0, "\x1b_"}, {300, "q"}}, typed("q")},
        {"Alt+X, q", {{0, "\x1bX"}, {300, "q"}}, typed("q")},
        {"Alt+^, q", {{0, "\x1b^"}, {300, "q"}}, typed("q")},
        {"Alt+], Up", {{0, "\x1b]"}, {300, "\x1b[A"}}, {0, 72}},
        {"Alt+], Tabs", {{0, "\x1b]"}, {500, "\t"}, {500, "\t"}, {500, "\t"}}, {9, 9, 9}},
        {"Alt+[, q", {{0, "\x1b["}, {1100, "q"}}, typed("q")},
        {"Alt+O, q", {{0, "\x1bO"}, {1100, "q"}}, typed("q")},
        {"Alt+[, 2 s, q", {{0, "\x1b["}, {2000, "q"}}, typed("q")},
        {"Alt+x, q", {{0, "\x1bx"}, {0, "q"}}, typed("q")},
        {"ESC, 2 s, [ and q", {{0, "\x1b"}, {2000, "[q"}}, {27, '[', 'q'}},
        {"ESC, 1.1 s, [, 5 s, q", {{0, "\x1b"}, {1100, "["}, {5000, "q"}}, {27, 'q'}},
        {"ESC, 1.1 s, [B", {{0, "\x1b"}, {1100, "[B"}}, {27, 0, 80}},
        {"Up split 500 ms after ESC", {{0, "\x1b"}, {500, "[A"}}, {0, 72}},
        {"Down split 500 ms after [", {{0, "\x1b["}, {500, "B"}}, {0, 80}},
        {"F2 split 500 ms after O", {{0, "\x1bO"}, {500, "Q"}}, {0, 60}},
        {"Up with a modifier, split", {{0, "\x1b[1;"}, {500, "5A"}}, {0, 72}},
        {"OSC report in two writes",
         {{0, "\x1b]11;rgb:bbbb/"}, {100, "bbbb/bbbb\x1b\\"}, {0, "x"}},
         typed("x")},
        {"OSC report split before its terminator",
         {{0, "\x1b]11;rgb:0000/0000/0000"}, {100, "\x07"}, {0, "x"}},
         typed("x")},
        {"DCS reply in two writes", {{0, "\x1bP1$r0;"}, {100, "1m\x1b\\"}, {0, "x"}}, typed("x")},
        {"APC string in two writes", {{0, "\x1b_Gi=1"}, {100, ";OK\x1b\\"}, {0, "x"}}, typed("x")},
        {"SGR mouse report in two writes", {{0, "\x1b[<0;49;"}, {100, "5M"}, {0, "x"}}, typed("x")},
        {"X10 mouse report in two writes", {{0, "\x1b[M"}, {100, " Q!"}, {0, "x"}}, typed("x")},
        {"a report after a pause", {{0, "q"}, {1000, "\x1b]11;rgb:0/0/0\x07x"}}, typed("qx")},
        {"a string's last ESC, then a pause", {{0, "\x1b]0;t\x1b"}, {300, "\\x"}}, typed("x")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeTimed(c.pieces), c.values) << c.what;
    }
}

// People press Escape out of habit before the key they mean. A terminal sends Alt with a key
// as ESC and the key in one burst; a key that comes later than the burst gap after a lone ESC
// is the key as typed, after an Escape of its own. Only what continues a sequence ("[", "O")
// or a string ("]", "P", "_", "^", "X") is taken as the rest of what the ESC began.
TEST(KeyDecoder, AKeyTypedAfterALoneEscapeActs) {
    const std::vector<int> down = {0, 80};
    struct Case {
        const char* what;
        std::vector<TimedPiece> pieces;
        std::vector<int> values;
    } cases[] = {
        {"ESC, 60 ms, q", {{0, "\x1b"}, {60, "q"}}, {27, 'q'}},
        {"ESC, 300 ms, q", {{0, "\x1b"}, {300, "q"}}, {27, 'q'}},
        {"ESC, 950 ms, q", {{0, "\x1b"}, {950, "q"}}, {27, 'q'}},
        {"ESC, 1.1 s, q", {{0, "\x1b"}, {1100, "q"}}, {27, 'q'}},
        {"ESC, 700 ms, Enter", {{0, "\x1b"}, {700, "\r"}}, {27, 13}},
        {"ESC, 700 ms, Tab", {{0, "\x1b"}, {700, "\t"}}, {27, 9}},
        {"ESC, 300 ms, Space", {{0, "\x1b"}, {300, " "}}, {27, 32}},
        {"ESC, 300 ms, B", {{0, "\x1b"}, {300, "B"}}, {27, 'B'}},
        {"ESC, 300 ms, t", {{0, "\x1b"}, {300, "t"}}, {27, 't'}},
        {"ESC, 300 ms, Backspace", {{0, "\x1b"}, {300, "\x7f"}}, {27, 8}},
        {"ESC, 300 ms, Escape, 300 ms, q", {{0, "\x1b"}, {300, "\x1b"}, {300, "q"}}, {27, 27, 'q'}},
        {"ESC, 300 ms, Up", {{0, "\x1b"}, {300, "\x1b[A"}}, {27, 0, 72}},
        {"Alt+q in one write", {{0, "\x1bq"}}, {}},
        {"Alt+q, 300 ms, q", {{0, "\x1bq"}, {300, "q"}}, typed("q")},
        {"ESC and q 20 ms apart: Alt+q", {{0, "\x1b"}, {20, "q"}}, {}},
        {"Alt+Enter, then Enter", {{0, "\x1b\r"}, {300, "\r"}}, {13}},
        {"ESC and Tab together: Shift+Tab", {{0, "\x1b\t"}}, {0, 15}},
        {"ESC, 400 ms, [B", {{0, "\x1b"}, {400, "[B"}}, down},
        {"ESC, 900 ms, [B", {{0, "\x1b"}, {900, "[B"}}, down},
        {"ESC[, 400 ms, B", {{0, "\x1b["}, {400, "B"}}, down},
        {"ESC, 400 ms, [, 400 ms, B", {{0, "\x1b"}, {400, "["}, {400, "B"}}, down},
        {"ESC, 400 ms, OQ", {{0, "\x1b"}, {400, "OQ"}}, {0, 60}},
        {"ESC, 400 ms, a colour report",
         {{0, "\x1b"}, {400, "]11;rgb:bbbb/bbbb/bbbb\x07"}, {300, "x"}},
         typed("x")},
        {"ESC, 400 ms, a cursor style reply",
         {{0, "\x1b"}, {400, "P1$r2 q\x1b\\"}, {300, "x"}},
         typed("x")},
        // "[" and "O" do nothing in the viewer: typed by hand after an Escape they begin a
        // sequence, and the key after them acts once the sequence's gap is over.
        {"ESC, 300 ms, [, 1.1 s, q", {{0, "\x1b"}, {300, "["}, {1100, "q"}}, typed("q")},
        {"ESC, 300 ms, ], 300 ms, q", {{0, "\x1b"}, {300, "]"}, {300, "q"}}, typed("q")},
        {"ESC, 300 ms, X, 300 ms, Tab", {{0, "\x1b"}, {300, "X"}, {300, "\t"}}, {9}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeTimed(c.pieces), c.values) << c.what;
    }
}

// A report cut in two, its second part `afterMs` later, then x typed: within the sequence gap
// the report is swallowed whole; past it, the report was abandoned, and its rest, which comes
// in one burst, is swallowed too. None of it acts: the letters of these would be Back, Top or
// Quit. Two cuts cannot be told from typing, and are taken as typed: right after a string's
// introducer when its body begins with a letter (as after Alt+_ and then typing), and, past the
// gap, before a sequence's last byte (a byte alone, as a person types it).
TEST(KeyDecoder, ReportsCutInTwoDoNotAct) {
    struct Case {
        std::string report;
        bool letterFirst;  // its body begins with a letter
        bool sequence;     // CSI, not a string
    } cases[] = {
        {"\x1b]11;rgb:bbbb/bbbb/bbbb\x1b\\", false, false},  // background colour
        {"\x1b]11;rgb:bbbb/bbbb/bbbb\x07", false, false},
        {"\x1bP1$r2 q\x1b\\", false, false},           // cursor style, from DECRQSS
        {"\x1bP>|tq term(3.1)\x1b\\", false, false},   // terminal version
        {"\x1b_Gi=31;ENOENT:bqt\x1b\\", true, false},  // graphics protocol reply
        {"\x1b^tbq\x1b\\", true, false},               // a privacy message
        {"\x1b[8;25;80t", false, true},                // text area size
        {"\x1b[?1;2c", false, true},                   // device attributes
        {"\x1b[<0;66;52M", false, true},               // SGR mouse click
        {"\x1b[M Qb", false, true},                    // X10 mouse click at column 49 of row 66
    };
    for (const Case& c : cases) {
        for (std::size_t at = c.letterFirst ? 3 : 2; at < c.report.size(); ++at) {
            for (int afterMs : {100, 300, 600, 950, 1100, 1500, 3000}) {
                if (c.sequence && afterMs > 1000 && at + 1 == c.report.size()) continue;
                std::vector<TimedPiece> pieces = {
                    {0, c.report.substr(0, at)}, {afterMs, c.report.substr(at)}, {300, "x"}};
                EXPECT_EQ(decodeTimed(pieces), typed("x"))
                    << testing::PrintToString(c.report) << " cut after " << at << " bytes, "
                    << afterMs << " ms";
            }
        }
    }
}

// Past the sequence gap a sequence or a string is over: a key typed alone after it acts, a
// moment later (the burst gap), once nothing follows it.
TEST(KeyDecoder, KeysTypedLongAfterACutReportAct) {
    struct Case {
        const char* what;
        std::vector<TimedPiece> pieces;
        std::vector<int> values;
    } cases[] = {
        {"colour report, 1.1 s, q", {{0, "\x1b]11;rgb:0/"}, {1100, "q"}, {5000, ""}}, typed("q")},
        {"colour report, 3 s, q, 300 ms, t",
         {{0, "\x1b]11;rgb:0/"}, {3000, "q"}, {300, "t"}},
         typed("qt")},
        {"cursor style reply, 1.1 s, Tab", {{0, "\x1bP1$r"}, {1100, "\t"}}, {9}},
        {"colour report, 1.1 s, Up", {{0, "\x1b]11;rgb:0/"}, {1100, "\x1b[A"}}, {0, 72}},
        {"size report, 1.1 s, q", {{0, "\x1b[8;25"}, {1100, "q"}, {5000, ""}}, typed("q")},
        {"mouse report, 1.1 s, b", {{0, "\x1b[M "}, {1100, "b"}, {5000, ""}}, typed("b")},
        {"colour report, 600 ms, q", {{0, "\x1b]11;rgb:0/"}, {600, "q"}, {5000, ""}}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeTimed(c.pieces), c.values) << c.what;
    }
}

// The console may hear the next byte a moment after the decoder's wait ran out, before it
// could call expire(): what was pending comes out with the byte, as after expire().
TEST(KeyDecoder, AByteLateForTheWaitGivesWhatWasPendingToo) {
    KeyDecoder decoder;
    for (char c : std::string("\x1b]11;rgb:0/"))
        decoder.feed(static_cast<std::uint8_t>(c));
    decoder.expire();
    EXPECT_EQ(decoder.feed('q', 0).count, 0);
    ASSERT_GE(decoder.waitMs(), 0);
    DecodedKeys keys = decoder.feed('t', decoder.waitMs() + 1);
    EXPECT_EQ(std::vector<int>(keys.values, keys.values + keys.count), typed("qt"));
}

TEST(KeyDecoder, EightBitInputIsLatin1WithC1Controls) {
    struct Case {
        std::string bytes;
        std::vector<int> values;
    } cases[] = {
        {"\xe9", {130}},
        {"\x9b"
         "B",
         {0, 80}},
        {"\x8fQ", {0, 60}},
        {"\x9d"
         "11;rgb:0/0/0\x9cx",
         typed("x")},
        {"\x90qqq\x1b\\x", typed("x")},
        {"\x85", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeAll(c.bytes, false), c.values) << testing::PrintToString(c.bytes);
    }
}

}  // namespace
