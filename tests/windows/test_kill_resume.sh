#!/usr/bin/env bash
# Under Wine, a run killed outright after its checkpoint and started again
# in the same directory, as the grid client would, resumes from that
# checkpoint and writes the result of an uninterrupted Linux run.
source "$(dirname "$0")/support.sh"

whole_dir=$(new_dir whole)
printf '%b' "$checkpointed_unit" >"$whole_dir/inp.txt"
status=$(run_in "$linux_bin" "$whole_dir")
[ "$status" = 0 ] || fail "uninterrupted Linux run: exit status $status"

dir=$(new_dir killed)
printf '%b' "$checkpointed_unit" >"$dir/inp.txt"
wine_spawn "$windows_checkpoint_always_exe" "$dir"
# Kill at the first sight of the checkpoint. The run then still has about
# three quarters of its walk ahead.
while [ ! -f "$dir/ckpt.txt" ] && kill -0 "$wine_pid" 2>/dev/null; do sleep 0.05; done
kill -KILL "$wine_pid" 2>/dev/null
wait "$wine_pid" 2>/dev/null
[ -f "$dir/ckpt.txt" ] || fail "the run ended without a checkpoint"
[ ! -f "$dir/result.txt" ] || fail "the run had finished before the kill, so nothing was interrupted"

status=$(run_in "$windows_exe" "$dir")
[ "$status" = 0 ] || fail "restart under Wine: exit status $status"
resumed "$dir" || fail "the restart did not resume from the checkpoint: $(cat "$dir/stderr.txt" 2>/dev/null)"
same_file "killed and restarted under Wine" result.txt "$whole_dir" "$dir"
end_test
