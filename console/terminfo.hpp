#pragma once

// What the terminal's terminfo entry (named by TERM) says, through the system's terminfo
// library. Kept apart because its header defines macros named like ordinary words.
namespace console {

// A boolean capability such as "bce"; false when TERM names no entry or the entry lacks it.
bool terminfoFlag(const char* capability, int fd);

}  // namespace console
