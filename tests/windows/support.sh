# Sourced by the Windows tests: the exes of both builds, one Wine prefix for
# the whole test, scratch run directories, and the comparison of what two
# runs left behind.
set -u
linux_bin=${ABUNDIA_BIN:?}
linux_checkpoint_always_bin=${ABUNDIA_CHECKPOINT_ALWAYS_BIN:?}
windows_exe=${ABUNDIA_WINDOWS_BUILD:?}/abundia.exe
windows_checkpoint_always_exe=$ABUNDIA_WINDOWS_BUILD/abundia_checkpoint_always.exe
source "${ABUNDIA_SOURCE_DIR:?}/scripts/wine.sh"

failures=0
work_root=$(mktemp -d "${TMPDIR:-/tmp}/abundia-windows-test-XXXXXX")
# Run directories stay for inspection when a check failed.
finish_test() {
  wine_stop
  if [ "$failures" -eq 0 ]; then rm -rf "$work_root"; else echo "run directories kept in $work_root" >&2; fi
}
trap finish_test EXIT
wine_start

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A fresh run directory under the test's scratch root.
new_dir() {
  mkdir -p "$work_root/$1"
  echo "$work_root/$1"
}

# Runs a Linux binary or, for a .exe, a Windows one under Wine, in DIR;
# prints the exit status (0..255 as the shell sees it).
run_in() {  # BINARY DIR
  local status=0
  case "$1" in
    *.exe) wine_run "$1" "$2" >/dev/null 2>&1 || status=$? ;;
    *) (cd "$2" && "$1" </dev/null >/dev/null 2>&1) || status=$? ;;
  esac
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

# A unit at 10^21 from the path 3*5*7*11*389*30011 whose workpoint is past
# 2^32 and whose primepoint lies 1,000,000 prime steps below a multiple of
# 400,000,000, so that the one checkpoint of a checkpoint-always build comes
# about a quarter of the way into its 5 sectors.
checkpointed_unit='1000000000000000000000\n0\n100000000000000\n7\n10596394\n4947314943\n399000000\n128959461\n5\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3245 1 30011\n'

# The run in DIR resumed from its checkpoint rather than walking again.
resumed() {  # DIR
  grep -q "resuming from ckpt.txt" "$1/stderr.txt" 2>/dev/null
}
