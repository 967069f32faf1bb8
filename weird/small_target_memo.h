// What the semiperfect search did below a node with a small target, kept
// from one candidate to the next. Once the target T of a node is below the
// last prime p and below 2^TARGET_BITS, and every divisor up to T is still
// in play, the rest of the search there sees only the prefix's divisors up
// to T: the same for every candidate whose prefix has the same small
// divisors. Walks change the small primes of the prefix seldom, so the same
// small targets come back thousands of times; the memo gives their outcome
// and the counters they add without searching again.
#pragma once

#include <cstdint>

#include "weird/prefix_divisors.h"

class SmallTargetMemo {
 public:
  static constexpr unsigned TARGET_BITS = 14;
  static constexpr uint64_t TARGET_LIMIT = uint64_t{1} << TARGET_BITS;
  static_assert(TARGET_BITS <= 16, "recorded targets are kept in 16 bits");
  // A prefix with more small divisors than this is not remembered.
  static constexpr uint32_t MAX_SMALL_DIVISORS = 4096;

  // What a node with target T does after its skip: how many entries are at
  // most T, the outcome, and the nodes and the work it adds below that
  // point.
  struct Outcome {
    uint64_t count;
    bool semiperfect;
    uint64_t nodes;
    uint64_t work;
  };

  // Makes the memo hold the prefix m's small divisors, forgetting every
  // outcome when they differ from the ones it holds. Returns false when m
  // cannot be remembered (then the memo must not be used for it).
  bool use_prefix(const PrefixDivisors &m);

  // The outcome recorded for target T (T < TARGET_LIMIT), if any.
  bool find(uint64_t T, Outcome &out) const {
    const uint64_t e = entries_[T];
    if (e == 0) return false;
    out.semiperfect = (e >> 1) & 1;
    out.count = (e >> 2) & FIELD_MASK_COUNT;
    out.nodes = (e >> 22) & FIELD_MASK;
    out.work = e >> 43;
    return true;
  }

  // Records an outcome; one whose counters do not fit the packed fields is
  // left out and searched again each time.
  void record(uint64_t T, const Outcome &o) {
    if (o.nodes > FIELD_MASK || o.work > FIELD_MASK || o.count > FIELD_MASK_COUNT) return;
    if (entries_[T] == 0) recorded_[recorded_count_++] = static_cast<uint16_t>(T);
    entries_[T] = 1 | (uint64_t{o.semiperfect} << 1) | (o.count << 2) | (o.nodes << 22) | (o.work << 43);
  }

 private:
  static constexpr uint64_t FIELD_MASK_COUNT = (uint64_t{1} << 20) - 1;
  static constexpr uint64_t FIELD_MASK = (uint64_t{1} << 21) - 1;

  // Packed: bit 0 known, bit 1 outcome, bits 2..21 count, 22..42 nodes, 43..63 work.
  uint64_t entries_[TARGET_LIMIT] = {};
  // The targets recorded, so that forgetting costs what was recorded.
  uint16_t recorded_[TARGET_LIMIT] = {};
  uint32_t recorded_count_ = 0;
  // Every member starts at zero, so that the memo, a static object, takes
  // no room in the program file and memory only as it is used.
  uint64_t stamp_ = 0;        // the prefix list last checked, by its stamp (stamps start at 1)
  bool usable_ = false;       // whether that prefix can be remembered
  uint32_t small_count_ = 0;  // the small divisors held in small_
  uint64_t small_[MAX_SMALL_DIVISORS] = {};
};
