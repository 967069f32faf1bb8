#!/usr/bin/env bash
# Checkpoints are one format on both systems: the Linux and the Windows
# builds write the same checkpoint bytes at the same point of a unit, and a
# checkpoint written by either build, resumed by the other, gives the result
# of the uninterrupted run.
source "$(dirname "$0")/support.sh"

# Each build walks the unit whole, checkpointing whenever it may; its last
# checkpoint stays in the directory.
declare -A writer_dir
for writer in linux windows; do
  dir=$(new_dir "write-$writer")
  printf "$checkpointed_unit" >"$dir/inp.txt"
  if [ "$writer" = linux ]; then bin=$linux_checkpoint_always_bin; else bin=$windows_checkpoint_always_exe; fi
  status=$(run_in "$bin" "$dir")
  [ "$status" = 0 ] || fail "$writer writer: exit status $status"
  [ -f "$dir/ckpt.txt" ] || fail "$writer writer: no checkpoint written"
  writer_dir[$writer]=$dir
done
same_file "writers" ckpt.txt "${writer_dir[linux]}" "${writer_dir[windows]}"
same_file "writers" result.txt "${writer_dir[linux]}" "${writer_dir[windows]}"

# The other system resumes from that checkpoint.
for writer in linux windows; do
  if [ "$writer" = linux ]; then reader=windows bin=$windows_exe; else reader=linux bin=$linux_bin; fi
  dir=$(new_dir "resume-$writer-on-$reader")
  printf "$checkpointed_unit" >"$dir/inp.txt"
  cp "${writer_dir[$writer]}/ckpt.txt" "$dir/ckpt.txt"
  status=$(run_in "$bin" "$dir")
  [ "$status" = 0 ] || fail "$reader resuming a $writer checkpoint: exit status $status"
  resumed "$dir" || fail "$reader did not resume from the $writer checkpoint: $(cat "$dir/stderr.txt" 2>/dev/null)"
  same_file "$reader resuming a $writer checkpoint" result.txt "${writer_dir[$writer]}" "$dir"
  echo "$reader resumed from the $writer checkpoint: $(sed -n 5p "$dir/result.txt") candidates"
done
end_test
