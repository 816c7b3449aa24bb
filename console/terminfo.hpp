#pragma once

// What the terminal's terminfo entry (named by TERM) says, through the system's terminfo
// library. Kept apart because its header defines macros named like ordinary words.
namespace console {

// A boolean capability such as "bce"; false when TERM names no entry or the entry lacks it.
bool terminfoFlag(const char* capability, int fd);

// Whether the entry TERM names holds the string capability `capability` (such as "cup").
enum class TerminfoHas { kYes, kNo, kNoEntry };
TerminfoHas terminfoString(const char* capability, int fd);

}  // namespace console
