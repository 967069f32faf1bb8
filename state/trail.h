// The trail: the log of the states a run passes, written beside its result
// so that a server can re-walk a stretch between two of them and compare the
// state it reaches. One line per state, each value as the state file writes
// it, separated by single blanks:
//
//   u upperbound lowerbound excess_bound slotptr p_cnt workpoint primepoint checksum sec_num [position exponent
//   prime]... p slotptr p_cnt workpoint primepoint checksum sec_num [position exponent prime]... e slotptr p_cnt
//   workpoint primepoint checksum sec_num [position exponent prime]...
//
// "u" is the work unit as read, written when a run starts from it; "p" a
// resume point, the state at an entry where a work counter passed its period
// (what a checkpoint written there would hold); "e" the result's state. A
// run resumed from a checkpoint walks again what it had walked after it and
// writes the same lines again, so a reader takes each line once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "state/state_record.h"

enum class TrailTag : char { Unit = 'u', Point = 'p', End = 'e' };

// A whole trail is at most this long. A unit passes at most WORK_CAP /
// WORK_PERIOD + WORK_CAP / PRIME_STEP_PERIOD = 300 periods before its caps
// stop it, so it has at most 300 resume points (the reader refuses a point
// past a cap, so no more can be read), and a line of the deepest path is
// under 9,000 bytes; the rest is room for the lines a run writes again after
// restarts.
constexpr size_t TRAIL_BYTE_LIMIT = size_t{4} << 20;
constexpr size_t TRAIL_LINE_LIMIT = 16384;

// The line for `r`, with its line feed.
std::string trail_line(TrailTag tag, const StateRecord &r);

// A trail as read: its resume points, each once, in the order the walk
// passed them. The unit and the end are the ones the reader was given.
struct Trail {
  std::vector<StateRecord> points;
};

// Reads `text` as the trail of the work unit `unit` (as read from its file)
// whose result holds the state `end`, and checks that it chains from the one
// to the other: it starts with the unit's line and ends with the end's; every
// other line is a new resume point or an exact copy of a line before it; a
// new point comes after the one before it in the walk's order (its path not
// before it, no counter below it, the countdown not above it, a work counter
// past a multiple of its period, neither counter past its cap) and is a state
// a run can resume from; the end is not before the last point. Whether the
// walk between two points really leads from one to the other only a re-walk
// shows. False, with `error` naming the line, for anything else. Needs the
// prime table.
bool read_trail(const std::string &text, const StateRecord &unit, const StateRecord &end, Trail &trail,
                std::string &error);
