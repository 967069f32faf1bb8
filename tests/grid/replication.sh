#!/usr/bin/env bash
# The replication run of the local grid (scripts/local-grid.sh replication):
# what a replication policy costs in results per unit, and what it lets
# through when a host with a good record turns bad.
#
#   scripts/local-grid.sh replication [--policy quorum2|adaptive] [--units N]
#
# A grid of its own with the policy installed (server/install-app.sh
# --replication) and three hosts: two stock clients and host 3, which runs
# the wrong-counter test build switched off (ABUNDIA_WRONG_COUNTER=0), so
# honest. Once host 3 has a record (BOINC 1.6.2 trusts a host's app version
# after 10 consecutive valid results that were compared with another host's)
# and, under adaptive replication, RECORD_ALONE of its units were accepted
# on its result alone, it turns bad: its client starts again without the
# switch, so every result it returns from then on has a wrong counter. The
# run goes on until a result of host 3 is found invalid (under adaptive
# replication a random spot check), the units it spoiled are computed again
# (abundia_recheck) and every unit is assimilated; the campaign grows by ten
# units whenever it would end first (at most MAX_UNITS). Then it prints the
# figures and checks that the ledger's totals equal uninterrupted standalone
# runs, so that no spoiled unit is left counted. The grid is taken down at
# the end; its files stay in GRID_DIR.
#
# Run on its own or as scripts/local-grid.sh replication; the grid's
# functions come from scripts/local-grid/lib.sh.

set -euo pipefail
# shellcheck source=../../scripts/local-grid/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/local-grid/lib.sh"
# shellcheck source=../../scripts/local-grid/inspect.sh
. "$root/scripts/local-grid/inspect.sh"

RECORD_ALONE=3
MAX_UNITS=400
TURNING_HOST=3
# The campaign's own units (a re-check is NAME-recheck, a unit of its own).
# Both are conditions on a unit "w".
CAMPAIGN_UNITS="w.name like 'e13\\_%' and w.name not like '%-recheck'"
RECHECK_UNITS="w.name like '%-recheck'"

# Run from cmd_up between the installer and the start (it sees up's $release
# and $tool): the policy, and the re-check task every half minute.
configure_replication_grid() {
  : "${release:?}" "${tool:?}"
  "$root/server/install-app.sh" --project "$project" --release "$release" --tool "$tool" \
    --replication "$policy" >> "$grid/logs/install.log" 2>&1 || die "install-app.sh --replication $policy failed"
  python3 "$root/server/project_files.py" config "$project/config.xml" \
    --task "30 s|abundia_recheck.out|abundia_recheck"
}

# The campaign: one chain of 10^13 units of 2 sectors.
write_replication_campaign() {
  printf 'e13 %s 2 %s\n' "$root/server/starts/e13.txt" "$1" > "$project/abundia/campaign"
}

# Units accepted on the one valid result of a host caught since, that have
# no re-check yet (what abundia_recheck looks for).
awaiting_recheck() {
  db_query "select count(*) from workunit w join result c on c.id = w.canonical_resultid
            where w.assimilate_state = 2 and c.hostid in (select hostid from result where validate_state = 2)
              and (select count(*) from result v where v.workunitid = w.id and v.validate_state = 1) = 1
              and not exists (select 1 from workunit x where x.name = concat(w.name, '-recheck'))"
}

# Host 3 turns bad: its client stops, loses the switch and starts again.
turn_bad() {
  stop_pidfile "$grid/pids/client$TURNING_HOST" "client $TURNING_HOST"
  sed -i '/^ABUNDIA_WRONG_COUNTER=/d' "$grid/client$TURNING_HOST/abundia_env"
  launch_client "$TURNING_HOST"
}

cmd_replication() {
  policy=adaptive
  local units=60
  while [ $# -gt 0 ]; do
    case $1 in
      --policy) policy=${2:?}; shift ;;
      --units) units=${2:?}; shift ;;
      *) die "usage: $0 [--policy quorum2|adaptive] [--units N]" ;;
    esac
    shift
  done
  [[ $policy == quorum2 || $policy == adaptive ]] || die "--policy is quorum2 or adaptive"
  { [[ $units =~ ^[0-9]+$ ]] && [ "$units" -ge 20 ]; } || die "--units takes a number of at least 20"
  local wrong_bin
  wrong_bin=$(realpath "${ABUNDIA_WRONG_COUNTER_BIN:-$root/build/tests/abundia_wrong_counter}")
  [ -x "$wrong_bin" ] || die "no wrong-counter test build at $wrong_bin (set ABUNDIA_WRONG_COUNTER_BIN)"
  worker=$(realpath "${ABUNDIA_BIN:-$root/build/abundia}")

  up_own_grid configure_replication_grid
  cmd_host "$TURNING_HOST" "$wrong_bin" ABUNDIA_WRONG_COUNTER=0 > /dev/null
  write_replication_campaign "$units"
  start_poke_loop
  log "replication run: policy $policy, $units units to begin with; host $TURNING_HOST honest for now"

  local t0 h3 cv alone turned_at='' turned_result=0 caught_at='' caught_result='' assimilated_n left t
  t0=$(date +%s)
  h3=
  while :; do
    # A client that has not heard from the scheduler yet says host id 0.
    [ "${h3:-0}" != 0 ] || h3=$(client_hostid "$TURNING_HOST")
    cv=$(db_query "select coalesce(max(consecutive_valid), 0) from host_app_version where host_id = ${h3:-0}")
    # Units accepted on one result alone, per host 3 or any.
    alone=$(db_query "select count(*) from workunit w join result c on c.id = w.canonical_resultid
                      where c.hostid = ${h3:-0} and
                      (select count(*) from result v where v.workunitid = w.id and v.validate_state = 1) = 1")
    if [ -z "$turned_at" ] && [ "${cv:-0}" -ge 10 ] && { [ "$policy" = quorum2 ] || [ "${alone:-0}" -ge "$RECORD_ALONE" ]; }; then
      turned_result=$(db_query "select max(id) from result")
      turn_bad
      turned_at=$(date +%s)
      log "host $TURNING_HOST turns bad (record: $cv consecutive valid, $alone units accepted on its result alone)"
    fi
    if [ -n "$turned_at" ] && [ -z "$caught_at" ]; then
      caught_result=$(db_query "select min(id) from result where hostid = $h3 and validate_state = 2")
      if [ -n "$caught_result" ] && [ "$caught_result" != NULL ]; then
        caught_at=$(date +%s)
        log "host $TURNING_HOST caught by result $caught_result, $((caught_at - turned_at)) s after it turned bad"
      fi
    fi
    assimilated_n=$(db_query "select count(*) from workunit where assimilate_state = 2")
    left=$(db_query "select count(*) from workunit where assimilate_state <> 2")
    planned=$(db_query "select count(*) from workunit w where $CAMPAIGN_UNITS")
    if [ -n "$caught_at" ] && [ "$planned" -ge "$units" ] && [ "$left" = 0 ] &&
       [ -z "$(db_query "select 1 from result where server_state = 5 and outcome = 1 and validate_state = 0 limit 1")" ] &&
       [ "$(awaiting_recheck)" = 0 ]; then
      break
    fi
    if [ -z "$caught_at" ] && [ "$planned" -ge "$units" ] && [ "$left" -le 3 ]; then
      if [ "$units" -ge "$MAX_UNITS" ]; then
        log "host $TURNING_HOST not caught within $MAX_UNITS units"
        break
      fi
      units=$((units + 10))
      write_replication_campaign "$units"
      log "the campaign grows to $units units"
    fi
    t=$(($(date +%s) - t0))
    log "$assimilated_n units assimilated, $left to go; host $TURNING_HOST: $cv consecutive valid, $alone accepted alone"
    [ "$t" -lt "${GRID_REPLICATION_TIMEOUT:-7200}" ] || { log "the run did not end in ${GRID_REPLICATION_TIMEOUT:-7200} s"; break; }
    sleep 10
  done
  replication_figures
}

# The figures of the run, and the check that the ledger counts no spoiled
# unit. A figure whose query fails fails the run (it would read as 0).
replication_figures() {
  local failures=0 rows name rid received file d
  local n_units n_results n_alone n_rechecks n_recheck_results spoiled_before=0 spoiled_after=0
  figure_failed() { log "FAIL: $*"; failures=$((failures + 1)); }
  n_units=$(count_query "select count(*) from workunit w where $CAMPAIGN_UNITS") || figure_failed "no count of units"
  n_results=$(count_query "select count(*) from result r join workunit w on w.id = r.workunitid
                           where $CAMPAIGN_UNITS and r.sent_time > 0") || figure_failed "no count of results"
  n_alone=$(count_query "select count(*) from workunit w where $CAMPAIGN_UNITS and w.canonical_resultid > 0 and
                         (select count(*) from result v where v.workunitid = w.id and v.validate_state = 1) = 1") ||
    figure_failed "no count of units accepted alone"
  n_rechecks=$(count_query "select count(*) from workunit w where $RECHECK_UNITS") || figure_failed "no count of re-checks"
  n_recheck_results=$(count_query "select count(*) from result r join workunit w on w.id = r.workunitid
                                   where $RECHECK_UNITS and r.sent_time > 0") || figure_failed "no count of re-checks' results"
  # Units whose accepted result is host 3's and wrong (not the standalone
  # run's bytes), before and after it was caught.
  rows=$(db_query "select w.name, r.id, r.name, r.received_time from workunit w join result r on r.id = w.canonical_resultid
                   where $CAMPAIGN_UNITS and r.hostid = ${h3:-0}") || figure_failed "no list of host $TURNING_HOST's accepted results"
  while read -r name rid rname received; do
    [ -n "$name" ] || continue
    file=$(find "$project/upload" -name "${rname}_r*_0" | head -n 1)
    [ -f "$file" ] || { figure_failed "no output file of result $rid"; continue; }
    d=$(mktemp -d "$grid/standalone-XXXXXX")
    cp "$project/abundia/plan/e13/$name" "$d/inp.txt"
    (cd "$d" && "$worker" > /dev/null) || { figure_failed "the standalone run of $name failed"; continue; }
    cmp -s "$d/result.txt" "$file" && continue
    if [ -n "${caught_at:-}" ] && [ "$received" -lt "$caught_at" ]; then
      spoiled_before=$((spoiled_before + 1))
    else
      spoiled_after=$((spoiled_after + 1))
    fi
  done <<< "$rows"
  "$tool" ledger --db "$(grid_ledger)" status > "$grid/ledger-status.csv"
  local expected totals equal=no
  expected=$(standalone_totals)
  totals="$(ledger_status_column tested) $(ledger_status_column divisor_work) $(ledger_status_column checksum)"
  [ "$totals" = "$expected" ] && equal=yes
  [ -n "${caught_at:-}" ] || figure_failed "host $TURNING_HOST was never caught"
  [ $equal = yes ] || figure_failed "ledger totals $totals, standalone runs $expected"
  [ "$(ledger_status_column gaps)" = 0 ] || figure_failed "the ledger has gaps"
  log "figures: policy $policy; $n_units units, $n_results results sent ($(ratio "$n_results" "$n_units") per unit), $n_alone accepted on one result"
  log "figures: host $TURNING_HOST turned bad after result $turned_result; spoiled $spoiled_before units before it was caught, $spoiled_after after; $n_rechecks units re-checked with $n_recheck_results results"
  echo "policy $policy, units $n_units, results per unit $(ratio "$((n_results + n_recheck_results))" "$n_units"), accepted alone $n_alone, spoiled before caught $spoiled_before, after $spoiled_after, re-checked $n_rechecks, totals equal standalone: $equal"
  [ $failures = 0 ]
}

# A count from the project's database; fails unless it is a number.
count_query() {
  local n
  n=$(db_query "$1") && [[ $n =~ ^[0-9]+$ ]] && echo "$n"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b ? a / b : 0 }'; }

cmd_replication "$@"
