#pragma once

// A failure or progress message on the console at the cursor: `format` with one %s.
namespace helpfiles {

void writeMessage(const char* format, const char* name);

}  // namespace helpfiles
