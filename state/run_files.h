// The files of a run in its working directory and their life cycle: their
// names, the work unit read (its sector count on every start), the
// checkpoint written, read back and set aside when damaged, and the result
// written. Every file operation goes through the platform layer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "state/search_state.h"
#include "state/trail.h"

constexpr const char *INPUT_NAME = "inp.txt";        // logical name
constexpr const char *RESULT_NAME = "result.txt";    // logical name
constexpr const char *CHECKPOINT_NAME = "ckpt.txt";  // plain name in the working directory
constexpr const char *CHECKPOINT_TEMP_NAME = "ckpt.txt.tmp";
constexpr const char *SET_ASIDE_NAME = "ckpt.txt.bad";  // a damaged checkpoint, kept for inspection
constexpr const char *FINDINGS_NAME = "err.txt";        // plain name in the working directory
constexpr const char *TRAIL_NAME = "trail.txt";         // plain name in the working directory
constexpr const char *TRAIL_TEMP_NAME = "trail.txt.tmp";

// The work unit's sector count: its ninth line, read by lines. Throws a
// RunFailure: ERR_FOPEN when the work unit cannot be opened, ERR_BAD_FORMAT
// when the count is above 32 bits.
uint32_t read_sector_count();

// Reads and checks the work unit into `r`. Throws a RunFailure: ERR_FOPEN
// when it cannot be opened, ERR_BAD_FORMAT (naming the line) when it is not
// a state the walk can start from.
void read_work_unit(StateRecord &r);

// Reads and checks the checkpoint into `r`; false when there is none. A
// checkpoint that fails its check, or whose upper bound, lower bound or
// abundance bound is not the work unit's `unit` (a checkpoint left by another
// unit), is set aside as "ckpt.txt.bad" (replacing any earlier one), with one
// line on standard error, and false is returned.
bool read_checkpoint(StateRecord &r, const StateRecord &unit);

// Replaces "ckpt.txt" by the record as it stands, atomically: written whole
// to "ckpt.txt.tmp", synced, renamed over it, the directory synced. A process
// ended at any moment leaves either the previous checkpoint or the new one. A
// failure keeps the previous checkpoint (or, when only the directory could
// not be synced, the new one), says so on standard error and returns false;
// the run goes on.
bool write_checkpoint(const StateRecord &r);

// Writes "result.txt": the record, then the findings tail from "err.txt" (or
// the completion mark when there is none), durably, once the record's end
// line is in the trail. A result that cannot be
// written throws a RunFailure with ERR_FOPEN, ERR_FWRITE or ERR_FREAD.
void write_result(const StateRecord &r);

// Appends what `write` writes to the plain file `name` through one durable
// write (open, write, flush, sync, close), so that it survives the process
// and the host before the walk goes on. What cannot be appended ends the
// run: ERR_FOPEN when the file cannot be opened, ERR_FWRITE ("can't write
// `what` to `name`") when the write fails (a RunFailure).
void append_durably(const char *name, const char *what, const std::function<void(FILE *)> &write);

// Appends the line of `r` to the trail "trail.txt" (state/trail.h), durably.
void append_trail(TrailTag tag, const StateRecord &r);

// Cuts the trail back to its last whole line when it ends inside one (a
// line torn by a power cut, or the zeros some file systems leave there),
// replacing it atomically; a trail that ends with a line feed is left as it
// is. Start-up calls it before the first append: the lines that were lost
// are written again by the walk after the checkpoint. A trail that cannot be
// read or replaced ends the run (ERR_FREAD, ERR_FWRITE).
void repair_trail();
