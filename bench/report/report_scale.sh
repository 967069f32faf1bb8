#!/usr/bin/env bash
# What making the campaign page costs for a long campaign: a ledger of
# 100,000 units (tests/tools/ledger-100k.sql, the tool test's fixture) and
# the page made from it, REPEAT times. Prints the CPU seconds (user +
# system, GNU time) of `ledger status` and of `report` for each run, and the
# page's size. Wall time on a shared machine says little; CPU time is the
# figure.
#
#   bench/report/report_scale.sh [REPEAT]      (default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
grid=${ABUNDIA_GRID:-$root/build/abundia-grid}
repeat=${1:-3}
{ [[ $repeat =~ ^[1-9][0-9]*$ ]] && [ $# -le 1 ]; } || { echo "usage: report_scale.sh [REPEAT]" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 1; }
work=$(mktemp -d /tmp/abundia-report-scale-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$grid" ledger --db "$work/ledger.db" status > /dev/null
python3 -c 'import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript(open(sys.argv[2]).read())
db.commit()' "$work/ledger.db" "$root/tests/tools/ledger-100k.sql"
cpu() { /usr/bin/time -f '%U %S' -o "$work/time" "$@" > /dev/null; awk '{ printf "%.2f", $1 + $2 }' "$work/time"; }
echo "units: $("$grid" ledger --db "$work/ledger.db" status | awk -F, 'NR == 2 { print $1 }')"
for ((k = 1; k <= repeat; k++)); do
  status=$(cpu "$grid" ledger --db "$work/ledger.db" status)
  page=$(cpu "$grid" report --out "$work/page" --db "$work/ledger.db")
  echo "run $k: ledger status $status CPU s, report $page CPU s"
done
echo "page: $(wc -c < "$work/page/index.html") bytes of HTML, $(grep -o '<tr' "$work/page/index.html" | wc -l) table rows," \
  "images $(du -cb "$work"/page/page-*/*.png | tail -n 1 | cut -f1) bytes"
