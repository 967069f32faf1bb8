// The depth-first walk over the prime factorisations of the odd numbers up
// to upperbound, as a function of an explicit search state and a set of
// hooks: the worker runs it with the weirdness test and its entry policy; a
// planning tool runs it dry with an entry hook of its own.
#pragma once

#include "base/wide_int.h"
#include "state/search_state.h"

enum class WalkStep { Go, Stop };

struct WalkHooks {
  // Called at every entry of depth 3 or more, once the sector test is
  // decided; Stop ends the walk with the state as it stands, so that it can
  // be written as a result. Must not be null.
  WalkStep (*at_entry)(SearchState &s, bool sector_start, void *context);
  void *context;
  // The weirdness test of every abundant candidate above the lower bound:
  // n, the product of the prime powers of slots 1..slotptr (below 2^126,
  // the largest upper bound), and its abundance sigma(n) - 2n, held at
  // 2^128 - 1 should it be larger (far above any abundance bound). Null: the
  // walk is dry, and it does not go into subtrees that hold no sector start
  // (see walk.cpp), so that it visits little more than the nodes above the
  // sectors.
  void (*test)(SearchState &s, U128 n, U128 abundance);
  // Optional: called at every entry of depth 2 or more whose subtree holds
  // no sector start (the room after slot depth-1 is within the sector bound),
  // after at_entry; false leaves that subtree unwalked, its slots emptied as
  // on return. A cost estimate walks a sample of a sector's subtrees this way.
  // Ignored by a dry walk, which leaves every such subtree.
  bool (*enter_inner)(SearchState &s, unsigned depth, void *context) = nullptr;
};

// Walks the work unit from the state as loaded (and from its restored path,
// if any). Returns Stop when a hook stopped it, Go when it is exhausted.
// Uses native 128-bit arithmetic when the upper bound allows, else
// walk_in_big_integers.
WalkStep walk(SearchState &s, const WalkHooks &hooks);

// The same walk kept in big integers whatever the upper bound: what walk
// runs for upper bounds of 2^100 and more, and the reference that the native
// walk must match step for step.
WalkStep walk_in_big_integers(SearchState &s, const WalkHooks &hooks);

// The countdown at a sector start: takes back a pending resume step,
// counts the sector, and answers Stop when the countdown reaches 0.
WalkStep count_sector(SearchState &s);
