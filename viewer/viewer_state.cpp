#include "viewer/viewer_state.hpp"

#include "helpfiles/topic_lookup.hpp"

namespace viewer {

// The lookup's last entry number lasts from one lookup to the next of a run, and a run
// begins with none.
ViewerRecords::ViewerRecords() {
    helpfiles::entryPosition = 0;
}

}  // namespace viewer
