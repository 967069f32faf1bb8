#!/usr/bin/env bash
# Runs the Windows build under Wine (Debian's wine64), headless, in a
# scratch Wine prefix of its own, with Wine's own messages off.
#
# Run directly, it runs one exe in a directory and passes on its exit status:
#   scripts/wine.sh EXE [DIR]
# Sourced, it gives scripts and tests that run many exes one prefix for all:
#   wine_start            make a scratch prefix and start its wineserver
#   wine_run EXE [DIR]    run EXE with DIR (default .) as working directory
#   wine_spawn EXE DIR    the same in the background; the pid is in $wine_pid
#   wine_stop             stop that wineserver and remove the prefix
# The caller makes sure wine_stop runs (an EXIT trap).

wine_bin=${WINE:-/usr/lib/wine/wine64}
wineserver_bin=${WINESERVER:-/usr/lib/wine/wineserver64}
[ -x "$wineserver_bin" ] || wineserver_bin=/usr/lib/wine/wineserver

wine_start() {
  [ -x "$wine_bin" ] || { echo "wine.sh: $wine_bin is missing (package wine64)" >&2; return 1; }
  wine_prefix=$(mktemp -d "${TMPDIR:-/tmp}/abundia-wine-XXXXXX")
  # The environment of every Wine command: no display, the scratch prefix, no
  # debug channels, and none of the downloads a new prefix would offer.
  # "${wine_env[@]}" "$wine_bin" EXE runs an exe under any command prefix.
  wine_env=(env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$wine_prefix" WINEDEBUG=-all
    WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")
  # A persistent server for the prefix, so that runs don't each pay for its
  # start; wine_stop ends it. The first run creates the prefix.
  "${wine_env[@]}" "$wineserver_bin" -p
  "${wine_env[@]}" "$wine_bin" wineboot.exe -i >/dev/null 2>&1 || true
}

wine_run() {  # EXE [DIR]
  local exe
  exe=$(realpath "$1")
  (cd "${2:-.}" && "${wine_env[@]}" "$wine_bin" "$exe" </dev/null)
}

wine_spawn() {  # EXE DIR
  local exe
  exe=$(realpath "$1")
  # exec: $wine_pid is the Wine process of the exe itself, so a kill of it
  # is a kill of the exe.
  (cd "$2" && exec "${wine_env[@]}" "$wine_bin" "$exe" </dev/null >/dev/null 2>&1) &
  # shellcheck disable=SC2034  # read by the scripts that source this
  wine_pid=$!
}

wine_stop() {
  [ -n "${wine_prefix:-}" ] || return 0
  "${wine_env[@]}" "$wineserver_bin" -k 2>/dev/null || true
  "${wine_env[@]}" "$wineserver_bin" -w 2>/dev/null || true
  rm -rf "$wine_prefix"
  wine_prefix=
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  [ $# -ge 1 ] || { echo "usage: scripts/wine.sh EXE [DIR]" >&2; exit 2; }
  trap wine_stop EXIT
  wine_start
  set +e
  wine_run "$1" "${2:-.}"
  status=$?
  set -e
  wine_stop
  trap - EXIT
  exit $status
fi
