# shellcheck shell=bash
# Sourced by the Windows tests: the exes of both builds, one Wine prefix for
# the whole test, and how to run either build; scratch directories, the
# shared units and the comparisons come from tests/support/cross_build.sh.
set -u
# shellcheck disable=SC2034  # read by the tests that source this
linux_bin=${ABUNDIA_BIN:?}
# shellcheck disable=SC2034  # read by the tests that source this
linux_checkpoint_always_bin=${ABUNDIA_CHECKPOINT_ALWAYS_BIN:?}
# shellcheck disable=SC2034  # read by the tests that source this
windows_exe=${ABUNDIA_WINDOWS_BUILD:?}/abundia.exe
# shellcheck disable=SC2034  # read by the tests that source this
windows_checkpoint_always_exe=$ABUNDIA_WINDOWS_BUILD/abundia_checkpoint_always.exe
source "${ABUNDIA_SOURCE_DIR:?}/scripts/wine.sh"
source "$ABUNDIA_SOURCE_DIR/tests/support/cross_build.sh"

finish_test() {
  wine_stop
  clean_work_root
}
trap finish_test EXIT
wine_start

# Runs a Linux binary or, for a .exe, a Windows one under Wine, in DIR;
# prints the exit status (0..255 as the shell sees it).
run_in() {  # BINARY DIR
  local status=0
  case "$1" in
    *.exe) wine_run "$1" "$2" >/dev/null 2>&1 || status=$? ;;
    *) status=$(run_native "$1" "$2") ;;
  esac
  echo "$status"
}
