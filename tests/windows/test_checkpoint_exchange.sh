#!/usr/bin/env bash
# Checkpoints are one format on both systems: the Linux and the Windows
# builds write the same checkpoint bytes at the same point of a unit, and a
# checkpoint written by either build, resumed by the other, gives the result
# of the uninterrupted run.
source "$(dirname "$0")/support.sh"
exchange_checkpoints "$linux_bin" "$linux_checkpoint_always_bin" "$windows_exe" "$windows_checkpoint_always_exe" windows
end_test
