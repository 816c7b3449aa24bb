#pragma once

#include <random>
#include <string>
#include <vector>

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

// A document of two to four 128 KiB blocks whose tags stand at and around the blocks' ends
// (the "{" the last byte of one block, the tag's line running into the next), with tag lines
// longer than one read (braces at every place of their second and third reads, or none), lone
// CRs, NULs and now and then a 0x1A.
std::string blockBoundaryDocument(std::mt19937& random);

// An index in the form the builder writes, mostly: `entries` names of 1 to 70 characters
// (many of the same few lengths, namesakes in other cases) with their positions, and here and
// there one of another form (a tab, a sign, a lone CR, a NUL, a word without a number, two
// entries on a line, a number past 32 bits, a 0x1A). `names` receives names to look up: the
// index's own, in other cases, and missing ones of the same lengths.
std::string builderFormIndex(std::mt19937& random, int entries, std::vector<std::string>& names);

}  // namespace testsupport
