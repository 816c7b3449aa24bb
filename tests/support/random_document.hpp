#pragma once

#include <random>
#include <string>

// The tests' one generator of random help documents and topic indexes, for every program
// under the sanitizers and for the differential tests (the checker and the site against the
// viewer, the fast reading paths against their plain forms).
namespace testsupport {

// Tags (with and without "}", long, followed by text), namesakes, links valid, missing,
// touching, unclosed and cut at read boundaries, tabs, pages taller than the screen, many
// links, lines longer than a read, CR, LF, NUL, BEL, BS and other stray bytes, a 0x1A. Tag
// names hold no white space and do not begin with a digit, where the index reader's own rules
// would take over.
std::string randomDocument(std::mt19937& random);

// A hand-made topic index for `document`: the entries the builder would write, or some of
// them, in another order, with namesakes, signs, odd white space, CR, numbers past 32 bits,
// words with no number, and names of 80 characters and more.
std::string randomIndex(std::mt19937& random, const std::string& document);

}  // namespace testsupport
