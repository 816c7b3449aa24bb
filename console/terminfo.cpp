#include "console/terminfo.hpp"

#include <dlfcn.h>
#include <term.h>

namespace console {

namespace {

// The library is opened at the first question, not linked: a run without a terminal (a
// script, a pipe) never maps it or searches the terminfo folders.
// The library's declarations give each function's type; no address of them is taken.
template <typename Function>
Function* symbol(void* library, const char* name) {
    return reinterpret_cast<Function*>(dlsym(library, name));
}

}  // namespace

bool terminfoFlag(const char* capability, int fd) {
    void* library = dlopen(KORVEX_TERMINFO_SONAME, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return false;  // as a terminal without an entry
    auto* setup = symbol<decltype(setupterm)>(library, "setupterm");
    auto* flag = symbol<decltype(tigetflag)>(library, "tigetflag");
    auto* select = symbol<decltype(set_curterm)>(library, "set_curterm");
    auto* remove = symbol<decltype(del_curterm)>(library, "del_curterm");
    int status = 0;
    bool set = false;
    // With a status to fill, a missing entry is reported here instead of ending the program.
    if (setup != nullptr && flag != nullptr && select != nullptr && remove != nullptr &&
        setup(nullptr, fd, &status) == 0) {  // 0 is OK, -1 ERR
        char name[16] = {};
        for (int i = 0; i < 15 && capability[i] != 0; ++i)
            name[i] = capability[i];
        set = flag(name) > 0;
        remove(select(nullptr));
    }
    // Left open: the library's own memory for the entry stays its own, as when linked.
    return set;
}

}  // namespace console
