#include "console/terminfo.hpp"

#include <term.h>

namespace console {

bool terminfoFlag(const char* capability, int fd) {
    int status = 0;
    // With a status to fill, a missing entry is reported here instead of ending the program.
    if (setupterm(nullptr, fd, &status) != 0) return false;  // ERR
    char name[16] = {};
    for (int i = 0; i < 15 && capability[i] != 0; ++i)
        name[i] = capability[i];
    bool set = tigetflag(name) > 0;
    del_curterm(cur_term);
    return set;
}

}  // namespace console
