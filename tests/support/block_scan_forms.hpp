#pragma once

#include "helpfiles/block_scan.hpp"

namespace testsupport {

// Each form of a block scan that this build and processor have, set in turn by `set` (false
// for a form it lacks) and handed to `each`, so that each is held to the plain reading; the
// best one again after. Without the test framework, for the fuzz targets too.
template <class Each>
void forEachBlockScanForm(bool (*set)(helpfiles::BlockScan), Each&& each) {
    using helpfiles::BlockScan;
    for (BlockScan scan : {BlockScan::kSixteen, BlockScan::kWide, BlockScan::kWidest}) {
        if (set(scan)) each(scan);
    }
    set(BlockScan::kBest);
}

}  // namespace testsupport
