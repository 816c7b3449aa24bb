#pragma once

#include "console/console.hpp"
#include "console/screen_model.hpp"

// The console on the screen model alone: no terminal, keys from a script. The site export
// draws the viewer's pages on it, and tests run the viewer on it and read its cells.
namespace console {

// Every console operation works on a model of `rows` rows from now on, the key script empty.
void useMemoryBackend(int rows = kMinRows);
// Key values readKey gives, in order; an extended key is 0 and its scan code.
void queueKey(int value);
void queueExtendedKey(int scanCode);
// The screen as the operations left it, and the bells rung on it.
const ScreenModel& screen();
int bellsRung();
// Called with the screen as it stands whenever a key is asked for.
void onKeyRequest(void (*observer)(const ScreenModel& screen, void* context), void* context);

}  // namespace console
