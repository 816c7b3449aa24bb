#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// What korvex-check reports, kept until the whole document is read and then printed in
// document order in the form compilers use.
namespace checker {

// A line and a column of the document, or of the topic index beside it.
struct Place {
    std::int64_t line = 0;
    std::int64_t column = 0;
    bool inIndex = false;
};

// Line-end faults come by the thousand in a file with the wrong line ends: the first ones of
// each kind are shown, the rest counted.
enum CountedKind { kLoneCr, kBareLf, kNul, kCountedKinds };
inline constexpr int kShownPerKind = 20;

struct Finding {
    Finding(std::int64_t at, Place place, std::string message)
        : order(at), where(place), text(std::move(message)) {}

    std::int64_t order;  // byte offset in the document; findings on the index come last
    Place where;
    std::string text;
    bool note = false;
    int countedKind = -1;     // a CountedKind, or -1
    Place related;            // a note on a related place, printed right after,
    std::string relatedText;  // when this is not empty
};

// Control characters as C writes them, in double quotes.
std::string quoted(std::string_view text);

// A name without the LF that ends the read of a tag without "}".
std::string_view withoutLineEnd(std::string_view name);

// A name as the index reader takes it: it ends at white space, so a name that holds any (but
// the LF of a tag without "}", which the reader skips) is one no link can reach.
bool reachableName(std::string_view name);

}  // namespace checker
