#!/usr/bin/env bash
# The training runs of a build with the compiler's profile: runs a worker
# built with -DABUNDIA_PROFILE_GENERATE=DIR on the speed benchmark's units
# (the realistic units of bench/worker/speed_units.sh and the 10^11 unit of the
# ladder), each once in a scratch directory, so that the profile in DIR
# records where the worker spends its time. scripts/release.sh runs it
# between the instrumented build and the release build. The runs are short
# and their paths depend only on the units, never on the clock (no
# checkpoint falls due in them), so the profile, and with it the release,
# is the same on every build.
#
#   bench/worker/profile_train.sh INSTRUMENTED_BINARY
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/worker/speed_units.sh"
bin=$(realpath "$1")
units=("${speed_units[@]}" "1e11|100000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n1000000\n")
for entry in "${units[@]}"; do
  name=${entry%%|*}; text=${entry#*|}
  dir=$(mktemp -d /tmp/abundia-train-XXXXXX)
  printf '%b' "$text" > "$dir/inp.txt"
  if ! (cd "$dir" && "$bin" >/dev/null 2>&1) || [ ! -s "$dir/result.txt" ]; then
    echo "training run $name failed; see $dir" >&2
    exit 1
  fi
  echo "trained on $name"
  rm -rf "$dir"
done
