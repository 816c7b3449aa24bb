#pragma once

#include <cstdlib>

#include "helpfiles/exit_status.hpp"
#include "helpfiles/messages.hpp"

// What korvex's entry does with a failure the builder or the viewer returns: shows its message
// on the console and ends with its status. For tests that run them in a child as the program.
namespace testsupport {

inline int statusAsKorvex(const helpfiles::Failure& failure) {
    helpfiles::showFailure(failure);
    return failure.status;
}

inline void endOnFailureAsKorvex(const helpfiles::Failure& failure) {
    if (failure) std::exit(statusAsKorvex(failure));
}

}  // namespace testsupport
