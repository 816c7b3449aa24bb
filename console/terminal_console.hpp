#pragma once

// The console on the controlling terminal (or, without one, standard output and standard
// input): the renderer keeps the terminal equal to the screen model, the key decoder turns its
// bytes into keys. The terminal is taken at the first console operation after this choice.
namespace console {

void useTerminalBackend();

}  // namespace console
