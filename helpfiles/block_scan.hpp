#pragma once

// The forms a scan over long runs of bytes comes in, by the bytes it takes a step: the widest
// the processor has (64 where it has AVX-512BW, 32 where it has AVX2), or one named, so that
// tests hold each to the plain reading.
namespace helpfiles {

enum class BlockScan { kBest, kSixteen, kWide, kWidest };

}  // namespace helpfiles
