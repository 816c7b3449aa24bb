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

// Runs ask(name, library) on the entry TERM names, `capability` copied into `name` (the
// library's functions take a writable name). False when there is no library or no entry.
template <class Ask>
bool askEntry(const char* capability, int fd, Ask&& ask) {
    void* library = dlopen(KORVEX_TERMINFO_SONAME, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return false;  // as a terminal without an entry
    auto* setup = symbol<decltype(setupterm)>(library, "setupterm");
    auto* select = symbol<decltype(set_curterm)>(library, "set_curterm");
    auto* remove = symbol<decltype(del_curterm)>(library, "del_curterm");
    int status = 0;
    // With a status to fill, a missing entry is reported here instead of ending the program.
    if (setup == nullptr || select == nullptr || remove == nullptr ||
        setup(nullptr, fd, &status) != 0) {  // 0 is OK, -1 ERR
        return false;
    }
    char name[16] = {};
    for (int i = 0; i < 15 && capability[i] != 0; ++i)
        name[i] = capability[i];
    ask(name, library);
    remove(select(nullptr));
    // Left open: the library's own memory for the entry stays its own, as when linked.
    return true;
}

}  // namespace

bool terminfoFlag(const char* capability, int fd) {
    bool set = false;
    askEntry(capability, fd, [&set](char* name, void* library) {
        auto* flag = symbol<decltype(tigetflag)>(library, "tigetflag");
        set = flag != nullptr && flag(name) > 0;
    });
    return set;
}

TerminfoHas terminfoString(const char* capability, int fd) {
    TerminfoHas has = TerminfoHas::kNo;
    bool entry = askEntry(capability, fd, [&has](char* name, void* library) {
        auto* string = symbol<decltype(tigetstr)>(library, "tigetstr");
        if (string == nullptr) {
            has = TerminfoHas::kNoEntry;  // a library that cannot say: as no entry
            return;
        }
        // (char*)-1: not a string capability; null: the entry lacks it.
        char* value = string(name);
        has = value != nullptr && value != reinterpret_cast<char*>(-1) ? TerminfoHas::kYes
                                                                       : TerminfoHas::kNo;
    });
    return entry ? has : TerminfoHas::kNoEntry;
}

}  // namespace console
