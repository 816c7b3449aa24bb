#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Each fuzz process works in a directory of its own, since the help files have fixed names.
namespace fuzzsupport {

// The directory and what the target wrote into it go when the fuzzer ends.
inline char scratchDirectory[] = "/tmp/korvex-fuzz-XXXXXX";

inline void removeScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchDirectory, ignored);
}

inline void enterScratchDirectory() {
    static bool entered = false;
    if (entered) return;
    if (mkdtemp(scratchDirectory) == nullptr || chdir(scratchDirectory) != 0) std::abort();
    std::atexit(removeScratchDirectory);
    entered = true;
}

inline void writeFile(const char* name, const unsigned char* data, std::size_t size) {
    FILE* f = std::fopen(name, "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

inline std::string readFile(const char* name) {
    std::string bytes;
    FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return bytes;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

}  // namespace fuzzsupport
