// How the tools show outside text: no byte of a name or a document reaches the terminal as a
// control, whatever the locale.
#include "tools/outside_text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(OutsideText, NamesKeepTheirCharactersAndLoseTheirControls) {
    // utf8 is the text expected when the second argument is true, plain when it is false. They
    // differ only for well-formed characters beyond ASCII that are not controls. In the case of
    // bytes of no character, 0x28 cannot continue 0xC3, so 0xC3 is escaped alone and 0x28 still
    // shows as "(".
    struct Case {
        const char* what;
        std::string name;
        const char* utf8;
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

TEST(OutsideText, DocumentTextShowsItsCodePageGlyphsInQuotes) {
    // With true, 0x82 and 0x9B turn into the UTF-8 of their glyphs, while escape and tab are still
    // written as escapes. Inner quotes and backslashes get a backslash, so the closing quote
    // cannot be mistaken.
    EXPECT_EQ(tools::quotedDocumentText("Caf\x82 \"a\\b\"\x1b\x9b\t", true),
              "\"Caf\xc3\xa9 \\\"a\\\\b\\\"\\x1b\xc2\xa2\\t\"");
    // With false, 0x82 is escaped instead of mapped, which leaves the result pure ASCII.
    EXPECT_EQ(tools::quotedDocumentText("Caf\x82\x1b", false), "\"Caf\\x82\\x1b\"");
}

}  // namespace
