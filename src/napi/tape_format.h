// What the fast record writer's pieces agree on: how deep a description may
// go, when a field may be absent, and the blocks in which the texts and the
// lists' arrays reach the builder. The encoder (napi/tape.h), the builder's
// source (napi/builder_source.h) and its call (napi/builder_run.h) keep to it.
#pragma once

#include <cstddef>

#include "json/record.h"

namespace tellsar::napi::tape {

// Deeper descriptions than this are written property by property (a record
// that holds itself, through a list, would otherwise never end).
inline constexpr int kMaxDepth = 32;
// The texts and the lists' arrays reach JavaScript in blocks of 2^kChunkBits,
// one array per block (text n is S[n >> kChunkBits][n & (kChunk - 1)]): one
// array for all would be a large object, allocated and faulted in afresh on
// every call.
inline constexpr int kChunkBits = 9;
inline constexpr size_t kChunk = size_t{1} << kChunkBits;
// The blocks are the arguments of one call (gathered): 64 KiB of stack at
// most, and room for every text of the largest answer the HTTP layer reads.
inline constexpr size_t kMaxBlocks = 8192;

// Optional storage: a missing key, or a null under a key that must appear.
inline bool may_be_absent(const json::FieldDesc& f) { return !f.required || f.nullable; }

}  // namespace tellsar::napi::tape
