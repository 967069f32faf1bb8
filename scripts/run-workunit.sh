#!/usr/bin/env bash
# Runs abundia on one work unit in a fresh scratch directory, as a grid
# client would start it, and prints the result file. A BINARY ending in .exe
# is the Windows build and runs under Wine (scripts/wine.sh).
#   scripts/run-workunit.sh WORKUNIT [BINARY]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wu=$(realpath "${1:?usage: run-workunit.sh WORKUNIT [BINARY]}")
bin=$(realpath "${2:-$root/build/abundia}")
dir=$(mktemp -d /tmp/abundia-wu-XXXXXX)
cp "$wu" "$dir/inp.txt"
cd "$dir"
set +e
case "$bin" in
  *.exe) bash "$root/scripts/wine.sh" "$bin" . ;;
  *) "$bin" ;;
esac
status=$?
set -e
echo "== work unit: $wu"
echo "== scratch directory: $dir"
echo "== exit status: $status"
if [ -f result.txt ]; then
  echo "== result.txt:"
  cat result.txt
fi
if [ -s stderr.txt ] && grep -qv -e "running in standalone mode" -e "called boinc_finish" stderr.txt; then
  echo "== messages (stderr.txt):"
  grep -v -e "running in standalone mode" -e "called boinc_finish" stderr.txt
fi
exit $status
