#pragma once

#include <gtest/gtest.h>

#include "helpfiles/block_scan.hpp"

namespace testsupport {

// Each form of a block scan that this build and processor have, set in turn by `set` (false
// for a form it lacks), so that each is held to the plain statement; the best one again after.
template <class Each>
void forEachBlockScan(bool (*set)(helpfiles::BlockScan), Each&& each) {
    using helpfiles::BlockScan;
    for (BlockScan scan : {BlockScan::kSixteen, BlockScan::kWide, BlockScan::kWidest}) {
        if (!set(scan)) continue;
        SCOPED_TRACE(scan == BlockScan::kWidest ? "64 bytes at a time"
                     : scan == BlockScan::kWide ? "32 bytes at a time"
                                                : "16 bytes at a time");
        each();
    }
    set(BlockScan::kBest);
}

}  // namespace testsupport
