#!/usr/bin/env bash
# Runs the main program of one app-version folder of the release in the
# current directory, under an emulator when this machine cannot run it
# natively: the stand-in for the application binary with which the process
# tests run the release builds. With --empty-root the directory is also the
# program's root (see run_in_empty_root in packaged.sh).
#
#   run_packaged.sh PLATFORM [--empty-root]
set -euo pipefail
. "$(dirname "$0")/packaged.sh"
folder=$ABUNDIA_RELEASE_FOLDERS/$1
bin=$(packaged_binary "$folder")
if [ "${2:-}" = --empty-root ]; then
  status=0
  run_in_empty_root "$1" "$bin" "$PWD" || status=$?
  exit "$status"
fi
emulator=$(emulator_for "$1")
# shellcheck disable=SC2086
exec $emulator "$bin"
