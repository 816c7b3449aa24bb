// How the tools show outside text: no byte of a name or a document reaches the terminal as a
// control, whatever the locale.
#include "tools/outside_text.hpp"

#include <gtest/gtest.h>

namespace {

// The flag given to shownName picks the expected text: utf8 for true, plain for false. With true a
// well-formed character such as C3 A9 passes through whole; with false each of its bytes becomes
// an escape. Controls are escaped either way, C1 controls too, although C2 9B is well-formed
// UTF-8.
TEST(OutsideText, NamesKeepTheirCharactersAndLoseTheirControls) {
    struct Case {
        const char* what;
        std::string name;
        const char* utf8;
        // Malformed bytes are escaped one at a time, and the scan goes on at the next byte: in FF
        // C3 28 the 28 still shows as a parenthesis. C0 AF and E0 80 AF are overlong spellings of
        // a slash and must not come out as one. The C1 literal is split because the hex escape
        // would otherwise take in the 2 that follows it.
        const char* plain;
    } cases[] = {
        {"plain", "docs/KORVEX.HTD", "docs/KORVEX.HTD", "docs/KORVEX.HTD"},
        {"C0 controls", "a\x1b[2J\t\n\x7f", "a\\x1b[2J\\t\\n\\x7f", "a\\x1b[2J\\t\\n\\x7f"},
        {"UTF-8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "caf\\xc3\\xa9 \\xe2\\x82\\xac \\xf0\\x9f\\x98\\x80"},
        {"C1 controls as UTF-8",
         "\xc2\x9b"
         "2J\xc2\x85",
         "\\xc2\\x9b2J\\xc2\\x85", "\\xc2\\x9b2J\\xc2\\x85"},
        {"bytes of no character", "\xff\xc3\x28\xe2\x82\xed\xa0\x80",
         "\\xff\\xc3(\\xe2\\x82\\xed\\xa0\\x80", "\\xff\\xc3(\\xe2\\x82\\xed\\xa0\\x80"},
        {"overlong", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf",
         "\\xc0\\xaf\\xe0\\x80\\xaf"},
        {"cut at the end", "x\xe2\x82", "x\\xe2\\x82", "x\\xe2\\x82"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tools::shownName(c.name, true), c.utf8) << c.what;
        EXPECT_EQ(tools::shownName(c.name, false), c.plain) << c.what;
    }
}

// Characters that act on the text around them without showing themselves are escaped byte
// by byte, as controls are, in every locale; their neighbours in the code show as they are.
TEST(OutsideText, NamesLoseTheirFormatCharactersAndSeparators) {
    struct Case {
        const char* what;
        std::string name;
        // One text serves both values of the flag: U+202E, bytes E2 80 AE, becomes three escapes
        // even where UTF-8 may be shown.
        const char* shown;
    } cases[] = {
        {"right-to-left override U+202E", "a\xe2\x80\xae.b", "a\\xe2\\x80\\xae.b"},
        {"left-to-right embedding U+202A", "a\xe2\x80\xaa", "a\\xe2\\x80\\xaa"},
        {"isolates U+2066 and U+2069", "\xe2\x81\xa6x\xe2\x81\xa9",
         "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9"},
        {"marks U+200E and U+200F", "\xe2\x80\x8e\xe2\x80\x8f", "\\xe2\\x80\\x8e\\xe2\\x80\\x8f"},
        {"Arabic letter mark U+061C", "x\xd8\x9c", "x\\xd8\\x9c"},
        {"zero width space and joiner U+200B, U+200D", "\xe2\x80\x8b\xe2\x80\x8d",
         "\\xe2\\x80\\x8b\\xe2\\x80\\x8d"},
        {"word joiner and invisible plus U+2060, U+2064", "\xe2\x81\xa0\xe2\x81\xa4",
         "\\xe2\\x81\\xa0\\xe2\\x81\\xa4"},
        {"byte order mark U+FEFF", "\xef\xbb\xbfKORVEX", "\\xef\\xbb\\xbfKORVEX"},
        {"soft hyphen U+00AD", "a\xc2\xad-b", "a\\xc2\\xad-b"},
        {"interlinear annotation U+FFF9 and U+FFFB", "\xef\xbf\xb9\xef\xbf\xbb",
         "\\xef\\xbf\\xb9\\xef\\xbf\\xbb"},
        {"Mongolian vowel separator U+180E", "\xe1\xa0\x8e", "\\xe1\\xa0\\x8e"},
        {"Arabic number sign U+0600", "\xd8\x80", "\\xd8\\x80"},
        {"Egyptian hieroglyph control U+1343F", "\xf0\x93\x90\xbf", "\\xf0\\x93\\x90\\xbf"},
        {"tags U+E0001 and U+E007F", "\xf3\xa0\x80\x81\xf3\xa0\x81\xbf",
         "\\xf3\\xa0\\x80\\x81\\xf3\\xa0\\x81\\xbf"},
        {"line separator U+2028", "one\xe2\x80\xa8two", "one\\xe2\\x80\\xa8two"},
        {"paragraph separator U+2029", "one\xe2\x80\xa9two", "one\\xe2\\x80\\xa9two"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tools::shownName(c.name, true), c.shown) << c.what;
        EXPECT_EQ(tools::shownName(c.name, false), c.shown) << c.what;
    }
    // U+00AC, U+00AE, U+2027, U+202F, U+FFFC and U+1342F lie beside them, but show.
    const std::string neighbours =
        "\xc2\xac\xc2\xae\xe2\x80\xa7\xe2\x80\xaf\xef\xbf\xbc\xf0\x93\x90\xaf";
    // These sit right beside escaped ranges: U+2027 comes just before U+2028, and U+FFFC just
    // after U+FFFB. A range one code too wide would fail here.
    EXPECT_EQ(tools::shownName(neighbours, true), neighbours);
}

// Document bytes are code page characters, so 0x82 shows as C3 A9 and 0x9B as C2 A2, a glyph and
// not a C1 control.
TEST(OutsideText, DocumentTextShowsItsCodePageGlyphsInQuotes) {
    EXPECT_EQ(tools::quotedDocumentText("Caf\x82 \"a\\b\"\x1b\x9b\t", true),
              "\"Caf\xc3\xa9 \\\"a\\\\b\\\"\\x1b\xc2\xa2\\t\"");
    // Without UTF-8 the escape gives the document's own byte, 82, and not the two bytes of its
    // UTF-8 form.
    EXPECT_EQ(tools::quotedDocumentText("Caf\x82\x1b", false), "\"Caf\\x82\\x1b\"");
}

}  // namespace
