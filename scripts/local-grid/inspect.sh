# shellcheck shell=bash
# What the local grid's checking runs read from a grid that is up: a host's
# id in the project, the ledger, the findings it lacks, what uninterrupted
# standalone runs of the campaign count, and the units a re-check is due
# for. Sourced, after scripts/local-grid/lib.sh, by the chaos, replication,
# hostile and scale runs; uses
# its variables (grid, project) and the run's tool.

: "${grid:?}" "${project:?}"

# The project's id of host I, once its client has talked to the scheduler.
client_hostid() {
  sed -n 's:.*<hostid>\([0-9]*\)</hostid>.*:\1:p' "$grid/client$1/client_state.xml" 2>/dev/null | head -n 1
}

# Rows of a read-only query of the ledger, tab-separated; the values after
# the statement are bound to its parameters. Only for what no command of
# abundia-grid answers (the results the ledger holds, of a unit or in all).
ledger_query() {
  python3 -c 'import sqlite3, sys
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True, timeout=60)
for row in db.execute(sys.argv[2], sys.argv[3:]): print(*row, sep="\t")' "$(grid_ledger)" "$@"
}

# One column of "abundia-grid ledger status", as written into
# $grid/ledger-status.csv.
ledger_status_column() { status_column "$1" < "$grid/ledger-status.csv"; }

# Whether the ledger passes SQLite's integrity check, said on standard
# error when it does not: abundia-grid's backup checks the copy it makes,
# page for page the ledger's, and refuses one that fails.
ledger_intact() {
  : "${tool:?}"
  local copy=$grid/ledger-check.db out status=0
  rm -f "$copy"
  out=$("$tool" ledger --db "$(grid_ledger)" backup "$copy" 2>&1) || status=$?
  rm -f "$copy"
  [ "$status" = 0 ] || echo "$out" >&2
  return "$status"
}

# The counters the ledger totals (tested, divisor work, checksum) of
# uninterrupted standalone runs of the worker $worker over each chain of
# the campaign file: its start with all its units' sectors at once.
# Chains of the same start and length are run once.
standalone_totals() {
  : "${worker:?}"
  local totals=(0 0 0) chain start sectors units d k line key
  local -A counted=()
  while read -r chain start sectors units; do
    { [ -n "$chain" ] && [ "${chain:0:1}" != "#" ]; } || continue
    key="$(md5sum < "$start") $((sectors * units))"
    if [ -z "${counted[$key]:-}" ]; then
      d=$(mktemp -d "$grid/standalone-XXXXXX")
      { head -n 8 "$start"; echo $((sectors * units)); tail -n +10 "$start"; } > "$d/inp.txt"
      (cd "$d" && "$worker" > /dev/null) || { echo "the standalone run of $chain failed" >&2; return 1; }
      counted[$key]=$(for line in 5 6 8; do sed -n ${line}p "$d/result.txt"; done | tr '\n' ' ')
    fi
    read -r -a line <<< "${counted[$key]}"
    for k in 0 1 2; do totals[k]=$((totals[k] + line[k])); done
  done < "$project/abundia/campaign"
  echo "${totals[*]}"
}

# The finding lines in the files of every result the server took (of those
# that CONDITION, on the table result, selects) that the ledger does not list
# under that result; each is named on standard error, their count printed.
# One pass over the uploads: an output file is named after its result, then
# _r and BOINC's random digits, then the file's index.
lost_findings() {
  local condition=$1
  : "${tool:?}"
  "$tool" ledger --db "$(grid_ledger)" findings > "$grid/ledger-findings.csv"
  awk -F, 'NR > 1 { print $2 "," $5 }' "$grid/ledger-findings.csv" > "$grid/ledger-findings.keys"
  db_query "select name, id from result where server_state = 5 and outcome = 1 and $condition" > "$grid/results-taken.tsv"
  grep -raHE '^[0-9]+( is WEIRD ODD!!!|: too many divisors)$' "$project/upload" > "$grid/upload-findings.txt"
  awk -v keys="$grid/ledger-findings.keys" -v taken="$grid/results-taken.tsv" '
    BEGIN {
      while ((getline k < keys) > 0) known[k] = 1
      while ((getline t < taken) > 0) { split(t, f, "\t"); id[f[1]] = f[2] }
    }
    {
      colon = index($0, ":"); path = substr($0, 1, colon - 1); line = substr($0, colon + 1)
      name = path; sub(/.*\//, "", name); sub(/_r[0-9]+_[0-9]+$/, "", name)
      if (!(name in id) || (id[name] "," line) in known) next
      print "lost: " line " of result " id[name] " (" path ")" > "/dev/stderr"
      lost++
    }
    END { print lost + 0 }' "$grid/upload-findings.txt"
}

# Units that a host caught since alone vouched for, with no re-check yet
# (what abundia_recheck looks for), and work the policy has not finished:
# spot checks queued, random re-checks drawn and not compared yet.
awaiting_recheck() {
  local n
  n=$(db_query "select count(*) from workunit w join result c on c.id = w.canonical_resultid
            where w.assimilate_state = 2 and c.hostid in (select hostid from result where validate_state = 2)
              and not exists (select 1 from result v where v.workunitid = w.id and v.validate_state = 1 and v.hostid <> c.hostid)
              and not exists (select 1 from workunit x where x.name = concat(w.name, '-recheck'))") || return 1
  echo $((n + $(find "$project/abundia/spot-queue" "$project/abundia/recheck-drawn" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)))
}

# How many units the server's periodic task abundia_release_stranded has
# handed back to the transitioner, from its log.
stranded_handed_back() {
  cat "$project"/log_*/abundia_release_stranded.out 2>/dev/null | grep -c 'handed to the transitioner'
}
