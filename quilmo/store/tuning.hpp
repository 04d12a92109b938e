// Every constant of the store that a measurement chose, each with its reason and the section of
// docs/benchmarks.md that holds the figures. A change of one is a change of this file; the
// asserts below tie those that must agree, so that a change that breaks the store's design
// does not build.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace quilmo::tuning {

// Node sizes. Leaves of 1024 values did best among 128 to 2048 ("Node sizes"); an inner node of
// 32 children is four whole cache lines of counts and children ("Inner nodes of four cache
// lines").
inline constexpr std::int32_t leaf_slots = 1024;
inline constexpr std::int32_t inner_fanout = 32;
// A chunk of 256 slots (sixteen cache lines) beat 64 and 128: the insert moves more, but the
// chunk ranges take less room in the caches and the chunk search is shorter ("Chunk size").
inline constexpr std::int32_t chunk_slots = 256;

// When leaves go in chunks. From 2^24 values an insert into a whole leaf waits on the memory for
// most of its cache lines ("When leaves are chunked").
inline constexpr std::int32_t chunked_leaves_from = 1 << 24;
// From 2^23 values chunks pay where the shifts start far apart, and cost where they keep to a
// few leaves ("When leaves are chunked").
inline constexpr std::int32_t spread_chunks_from = 1 << 23;
// The queries whose shifts tell far apart from close together: enough to tell the shape of a
// run, cheap beside it ("When leaves are chunked").
inline constexpr std::int32_t sampled_queries = 1 << 16;

// How many queries ahead each form asks the memory for what a query will touch.
// Plain slots: best at 10^6 and 10^7 values ("Look-ahead distances").
inline constexpr std::int32_t plain_look_ahead = 16;
// Whole leaves, whose chunk ranges and inner nodes stay in the caches: one step ("Look-ahead
// distances").
inline constexpr std::int32_t whole_look_ahead = 8;
// Chunked leaves, in three steps: the lowest inner node, then the leaf's chunk ranges, then the
// values; nearer steps leave the cache lines less time to be pushed out again ("Look-ahead
// distances").
inline constexpr std::int32_t chunked_look_ahead = 12;
inline constexpr std::int32_t leaf_step = 6;
inline constexpr std::int32_t values_step = 3;
// From 2^22 values the leaves outgrow the caches, and every cache line that an insert moves is
// asked for; below, asking costs more than it brings ("Look-ahead distances").
inline constexpr std::int32_t prefetch_whole_insert_from = 1 << 22;
// The leaves whose cache lines an insert moves were asked for lately, kept so that shifts at a few places ask
// once ("Look-ahead distances").
inline constexpr std::int32_t recent_leaves = 8;

// A block of at least 32 MiB is asked for large pages: its leaves are then reached at random
// without a miss of the address cache on each; smaller blocks fill their small pages anyway
// (docs/design.md, "Memory").
inline constexpr std::size_t large_pages_from = std::size_t{32} << 20;

// A leaf's chunk ranges fill at most one cache line of 16 chunks.
static_assert(leaf_slots % chunk_slots == 0 && leaf_slots / chunk_slots <= 16);
// The chunked look-ahead takes its steps in order, the farthest first (TreeSlots ties its ring
// of queries asked for to the farthest).
static_assert(0 < values_step && values_step < leaf_step && leaf_step < chunked_look_ahead);
// Every chunked store asks in three steps: none is chunked below the size that asks for the
// cache lines an insert moves.
static_assert(prefetch_whole_insert_from <= spread_chunks_from && spread_chunks_from <= chunked_leaves_from);
// The spread is judged on queries the look-ahead reaches past.
static_assert(sampled_queries > chunked_look_ahead && sampled_queries > plain_look_ahead);
static_assert(std::has_single_bit(static_cast<unsigned>(recent_leaves)));

} // namespace quilmo::tuning
