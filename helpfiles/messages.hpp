#pragma once

#include "helpfiles/exit_status.hpp"

// A failure or progress message on the console at the cursor: `format` with one %s.
namespace helpfiles {

void writeMessage(const char* format, const char* name);

// A failure's message as the viewer shows it; nothing for none.
void showFailure(const Failure& failure);

}  // namespace helpfiles
