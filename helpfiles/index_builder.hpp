#pragma once

#include "helpfiles/exit_status.hpp"

// Builds the topic index from the help document in one pass, with the banner, progress and
// failure messages on the console. A failure ends the program with its exit status (see
// exit_status.hpp); after any of them the old index stands as it was.
namespace helpfiles {

void buildIndex(const char* baseName);

}  // namespace helpfiles
