/*
 * Runs a gtest body that takes no argument once per available scan form.
 */
#pragma once

#include <gtest/gtest.h>

#include "tests/support/block_scan_forms.hpp"

namespace testsupport {

// forEachBlockScanForm with the form named in every failure.
template <class Each>
void forEachBlockScan(bool (*set)(helpfiles::BlockScan), Each&& each) {
    using helpfiles::BlockScan;
    forEachBlockScanForm(set, [&](BlockScan scan) {
        // The trace ends with the lambda, so one form's label never reaches the next.
        SCOPED_TRACE(scan == BlockScan::kWidest ? "64 bytes at a time"
                     : scan == BlockScan::kWide ? "32 bytes at a time"
                                                : "16 bytes at a time");
        // A fatal assertion returns only from the body, so later forms still run.
        each();
    });
}

}  // namespace testsupport
