# shellcheck shell=bash
# Sourced by the tests that hold a build for another system to the Linux
# x86_64 build: the Windows build under Wine (tests/windows) and the 32-bit
# ARM release build under the user-mode emulator (tests/release). Both have
# a 32-bit long, so every value past 2^32 crosses GMP's word interface
# there. Here: the shared units, scratch run directories, the comparison of
# what two runs left behind, and the two comparisons themselves. The test
# defines run_in BINARY DIR, which runs either build in DIR and prints its
# exit status (0..255 as the shell sees it); run_native does it for a Linux
# binary.
set -u

# name|inp.txt|err.txt present before the run (printf formats; - for none)
# shellcheck disable=SC2034  # read by the scripts that source this
cross_build_cases=(
  # a campaign's units: fresh at 10^21; from a path at 10^21 with counters
  # past 2^32 after the run; a deep one whose last slot holds a prime beyond
  # the table
  "Fresh10e21ThreeSectors|1000000000000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n3\n|-"
  "Path10e21FiveSectors|1000000000000000000000\n0\n100000000000000\n7\n10596394\n947314943\n27116758\n128959461\n5\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3245 1 30011\n|-"
  "DeepPathBeyondTheTable|2779578568882500000\n0\n100000000000000\n8\n0\n0\n0\n0\n1\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3242 1 29959\n11381331 1 205782847\n|-"
  # findings copied into the result as they are: a CR before a line feed and
  # a Ctrl-Z, which a text-mode read would drop or take for the end
  "FindingsWithCrAndCtrlZ|1000\n0\n100000000000000\n1\n0\n0\n0\n0\n1000000\n|945 is WEIRD ODD!!!\r\n\x1a1575 is WEIRD ODD!!!\n"
  # failures
  "SlotPrimeNotAPrime|10000000000\n0\n100000000000000\n2\n0\n0\n0\n0\n5\n1 1 9\n|-"
  "NoWorkUnit|-|-"
)

# A unit at 10^21 from the path 3*5*7*11*389*30011 whose workpoint is past
# 2^32 and whose primepoint lies 1,000,000 prime steps below a multiple of
# 400,000,000, so that the one checkpoint of a checkpoint-always build comes
# about a quarter of the way into its 5 sectors.
checkpointed_unit='1000000000000000000000\n0\n100000000000000\n7\n10596394\n4947314943\n399000000\n128959461\n5\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3245 1 30011\n'

failures=0
work_root=$(mktemp -d "${TMPDIR:-/tmp}/abundia-cross-test-XXXXXX")

# For the EXIT trap: run directories stay for inspection when a check failed.
clean_work_root() {
  if [ "$failures" -eq 0 ]; then rm -rf "$work_root"; else echo "run directories kept in $work_root" >&2; fi
}

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A fresh run directory under the test's scratch root.
new_dir() {
  mkdir -p "$work_root/$1"
  echo "$work_root/$1"
}

run_native() {  # BINARY DIR
  local status=0
  (cd "$2" && "$1" </dev/null >/dev/null 2>&1) || status=$?
  echo "$status"
}

# FILE must be absent from both directories or byte for byte the same in both.
same_file() {  # CASE FILE DIR_A DIR_B
  local a=$3/$2 b=$4/$2
  if [ -e "$a" ] && [ -e "$b" ]; then
    cmp -s "$a" "$b" || fail "$1: $2 differs: $(cmp "$a" "$b" 2>&1 | head -1)"
  elif [ -e "$a" ] || [ -e "$b" ]; then
    fail "$1: $2 exists in only one of $3 and $4"
  fi
}

end_test() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "ok"
  exit 0
}

# The run in DIR resumed from its checkpoint rather than walking again.
resumed() {  # DIR
  grep -q "resuming from ckpt.txt" "$1/stderr.txt" 2>/dev/null
}

# Each case of the table in a directory of its own for each build: the same
# exit status, result.txt and err.txt.
compare_cases() {  # LINUX_BIN OTHER_BIN NAME_OF_OTHER CASE...
  local linux=$1 other=$2 other_name=$3 c name input findings linux_dir other_dir d linux_status other_status
  shift 3
  for c in "$@"; do
    IFS='|' read -r name input findings <<<"$c"
    linux_dir=$(new_dir "$name/linux")
    other_dir=$(new_dir "$name/$other_name")
    for d in "$linux_dir" "$other_dir"; do
      [ "$input" = - ] || printf '%b' "$input" >"$d/inp.txt"
      [ "$findings" = - ] || printf '%b' "$findings" >"$d/err.txt"
    done
    linux_status=$(run_in "$linux" "$linux_dir")
    other_status=$(run_in "$other" "$other_dir")
    [ "$linux_status" = "$other_status" ] ||
      fail "$name: exit status $other_status on $other_name, $linux_status on Linux"
    same_file "$name" result.txt "$linux_dir" "$other_dir"
    same_file "$name" err.txt "$linux_dir" "$other_dir"
    echo "$name: exit status $other_status on $other_name, $linux_status on Linux"
  done
}

# Checkpoints are one format on both systems: the checkpoint-always builds
# write the same checkpoint bytes at the same point of checkpointed_unit
# (each walks it whole, its last checkpoint staying behind), and a
# checkpoint written by either build, resumed by the other's plain build,
# gives the result of the uninterrupted run.
exchange_checkpoints() {  # LINUX_BIN LINUX_CHECKPOINT_ALWAYS OTHER_BIN OTHER_CHECKPOINT_ALWAYS NAME_OF_OTHER
  local -A writer_bin=([linux]=$2 [$5]=$4) reader_bin=([linux]=$1 [$5]=$3) writer_dir=()
  local writer reader dir status
  for writer in linux "$5"; do
    dir=$(new_dir "write-$writer")
    printf '%b' "$checkpointed_unit" >"$dir/inp.txt"
    status=$(run_in "${writer_bin[$writer]}" "$dir")
    [ "$status" = 0 ] || fail "$writer writer: exit status $status"
    [ -f "$dir/ckpt.txt" ] || fail "$writer writer: no checkpoint written"
    writer_dir[$writer]=$dir
  done
  same_file "writers" ckpt.txt "${writer_dir[linux]}" "${writer_dir[$5]}"
  same_file "writers" result.txt "${writer_dir[linux]}" "${writer_dir[$5]}"

  for writer in linux "$5"; do
    if [ "$writer" = linux ]; then reader=$5; else reader=linux; fi
    dir=$(new_dir "resume-$writer-on-$reader")
    printf '%b' "$checkpointed_unit" >"$dir/inp.txt"
    cp "${writer_dir[$writer]}/ckpt.txt" "$dir/ckpt.txt"
    status=$(run_in "${reader_bin[$reader]}" "$dir")
    [ "$status" = 0 ] || fail "$reader resuming a $writer checkpoint: exit status $status"
    resumed "$dir" || fail "$reader did not resume from the $writer checkpoint: $(cat "$dir/stderr.txt" 2>/dev/null)"
    same_file "$reader resuming a $writer checkpoint" result.txt "${writer_dir[$writer]}" "$dir"
    echo "$reader resumed from the $writer checkpoint: $(sed -n 5p "$dir/result.txt") candidates"
  done
}
