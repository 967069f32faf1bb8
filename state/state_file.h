// The state file: the line layout shared by the work unit, the checkpoint and
// the result (nine header lines and a line per slot of the path), its writer,
// its checked reader, the line-based read of a work unit's sector count, and
// the findings tail that a result carries after it. Which files are read and
// written when is state/run_files.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "state/state_record.h"

constexpr unsigned HEADER_LINES = 9;
// What each header line holds, as messages name it.
constexpr const char *HEADER_LINE_NAMES[HEADER_LINES] = {"upper bound",      "lower bound",  "abundance bound",
                                                         "slot count",       "tested count", "divisor work count",
                                                         "prime step count", "checksum",     "sector countdown"};
constexpr unsigned SECTOR_COUNT_LINE = 9;            // a work unit's line with its sector count
constexpr uint64_t SECTOR_COUNT_LIMIT = UINT32_MAX;  // the sector count is 32 bits
constexpr int LINE_READ_SIZE = 4095;                 // a line read takes at most 4094 characters
constexpr int FINDINGS_TAIL_PIECES = 20;             // pieces of the findings file a result carries

// Writes the nine header lines and the slot lines of slots 1..slotptr-1.
void write_state(FILE *out, const StateRecord &r);

// Writes the findings tail of a result: up to 20 pieces read from
// `findings`, each followed by a line feed, or, when `findings` is null (no
// findings file), the completion mark: "c" when the sectors are used up
// (sec_num 0), "t" otherwise. Returns 0, or the errno when `findings` cannot
// be read.
int write_findings_tail(FILE *out, FILE *findings, uint64_t sec_num);

enum class StateKind { Input, Checkpoint };

// Reads a state file and checks that the walk can start from it: values
// separated by any white space, exactly nine header values and slotptr-1
// slot lines, anything after them ignored (so a result can be fed back as a
// work unit). On success fills `r` and returns true; otherwise returns false
// with `error` set to "line N: what is wrong" and `r` undefined. Needs the
// prime table.
bool read_state(FILE *in, StateKind kind, StateRecord &r, std::string &error);
// The same from a text held in memory.
bool read_state(const std::string &text, StateKind kind, StateRecord &r, std::string &error);

// The sector count of a work unit, read by lines rather than by values: eight
// line reads dropped, then one unsigned number. So it is the value on the
// ninth line even when the values are not one to a line. A ninth line without
// a number counts as 0. False, with `error` naming the line, when the number
// is above SECTOR_COUNT_LIMIT.
bool read_sector_count(FILE *in, uint32_t &count, std::string &error);
