#!/usr/bin/env bash
# The replication run of the local grid (scripts/local-grid.sh replication):
# what a replication policy costs in results per unit, and what it lets
# through when hosts with a good record start to forge.
#
#   scripts/local-grid.sh replication [--policy quorum2|adaptive|spot] [--forge MODES] [--units N]
#                                     [--campaign e13|e21] [--recheck-rate F] [--replicate-share F]
#
# A grid of its own with the policy installed (server/install-app.sh
# --replication) and two stock clients, and a forging host for each of the
# comma-separated MODES (hosts 3, 4, ...; default "counter"; "none": honest
# hosts only):
#   counter  the wrong-counter test build: one counter of its result off by one
#   invent   the forger build (tests/support/forger.cpp): no candidate tested
#   tenth    the forger build: one candidate in ten left untested
#   stretch  the forger build: about one period of divisor work left untested
#            just after its first resume point, one inner stretch of its trail
# Each starts honest (its switch off). Once it has a record (BOINC 1.6.2
# trusts a host's app version after 10 consecutive valid results that were
# compared with another host's) and, under adaptive replication or the spot
# policy, RECORD_ALONE of its units were accepted on its result alone, it
# turns bad: its client starts again with the switch on. The run goes on
# until every forging host has a result found invalid (a second result, a
# spot check, a random re-check), the units it spoiled are computed again
# (abundia_recheck) and every unit is assimilated; the campaign grows by ten
# units whenever it would end first (at most MAX_UNITS). Then it prints the
# figures (results per unit, the spot checks and their CPU against the
# hosts', per forging host the units spoiled before and after it was
# caught) and checks that the ledger's totals equal standalone runs, so that
# no spoiled unit is left counted. The grid is taken down at the end; its
# files stay in GRID_DIR.
#
# The campaign: e13, units of 2 sectors from the start of 10^13 (about 2.5
# CPU seconds each; the default of quorum2 and adaptive), or e21, units of
# SPOT_UNIT_SIZE from the start of 10^21 (about 10 CPU seconds and 100
# stretches each; the default of spot, whose check walks a few stretches of
# a unit again: on short units those few are a large share).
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
FIRST_FORGER=3
SPOT_UNIT_SIZE=28s
RECHECK_UNITS="w.name like '%-recheck'"

# Run from cmd_up between the installer and the start (it sees up's $release
# and $tool): the policy, and the re-check task every half minute.
configure_replication_grid() {
  : "${release:?}" "${tool:?}"
  "$root/server/install-app.sh" --project "$project" --release "$release" --tool "$tool" \
    --replication "$policy" "${policy_options[@]}" >> "$grid/logs/install.log" 2>&1 ||
    die "install-app.sh --replication $policy failed"
  python3 "$root/server/project_files.py" config "$project/config.xml" \
    --task "30 s|abundia_recheck.out|abundia_recheck" --task "30 s|abundia_spot_check.out|abundia_spot_check"
}

# The campaign: one chain of N units.
write_replication_campaign() {
  printf '%s %s %s %s\n' "$chain" "$root/server/starts/$chain.txt" "$unit_size" "$1" > "$project/abundia/campaign"
}

cmd_replication() {
  policy=adaptive
  local units=60 forge=counter
  chain='' policy_options=()
  while [ $# -gt 0 ]; do
    case $1 in
      --policy) policy=${2:?}; shift ;;
      --units) units=${2:?}; shift ;;
      --forge) forge=${2:?}; shift ;;
      --campaign) chain=${2:?}; shift ;;
      --recheck-rate | --replicate-share) policy_options+=("$1" "${2:?}"); shift ;;
      *) die "usage: $0 [--policy quorum2|adaptive|spot] [--forge MODES] [--units N] [--campaign e13|e21] [--recheck-rate F] [--replicate-share F]" ;;
    esac
    shift
  done
  [[ $policy == quorum2 || $policy == adaptive || $policy == spot ]] || die "--policy is quorum2, adaptive or spot"
  { [[ $units =~ ^[0-9]+$ ]] && [ "$units" -ge 20 ]; } || die "--units takes a number of at least 20"
  [ -n "$chain" ] || { [ "$policy" = spot ] && chain=e21 || chain=e13; }
  case $chain in
    e13) unit_size=2 ;;
    e21) unit_size=$SPOT_UNIT_SIZE ;;
    *) die "--campaign is e13 or e21" ;;
  esac
  CAMPAIGN_UNITS="w.name like '$chain\\_%' and w.name not like '%-recheck'"
  local wrong_bin forger_bin m i
  wrong_bin=$(realpath "${ABUNDIA_WRONG_COUNTER_BIN:-$root/build/tests/abundia_wrong_counter}")
  forger_bin=$(realpath "${ABUNDIA_FORGER_BIN:-$root/build/tests/abundia_forger}")
  worker=$(realpath "${ABUNDIA_BIN:-$root/build/abundia}")
  forgers=() forge_mode=()
  if [ "$forge" != none ]; then
    i=$FIRST_FORGER
    for m in ${forge//,/ }; do
      case $m in
        counter) [ -x "$wrong_bin" ] || die "no wrong-counter test build at $wrong_bin (set ABUNDIA_WRONG_COUNTER_BIN)" ;;
        invent | tenth | stretch) [ -x "$forger_bin" ] || die "no forger test build at $forger_bin (set ABUNDIA_FORGER_BIN)" ;;
        *) die "--forge takes counter, invent, tenth or stretch, comma-separated, or none: '$m'" ;;
      esac
      forgers+=("$i")
      forge_mode[i]=$m
      i=$((i + 1))
    done
  fi

  up_own_grid configure_replication_grid
  for i in "${forgers[@]}"; do
    if [ "${forge_mode[i]}" = counter ]; then
      cmd_host "$i" "$wrong_bin" ABUNDIA_WRONG_COUNTER=0 > /dev/null
    else
      cmd_host "$i" "$forger_bin" ABUNDIA_FORGE=0 > /dev/null
    fi
  done
  write_replication_campaign "$units"
  start_poke_loop
  log "replication run: policy $policy, $units units of $chain to begin with; forging hosts ${forgers[*]:-none} (${forge}), honest for now"

  local t0 cv alone assimilated_n left t all_caught waiting r
  trusted_at=''
  hid=() turned_at=() turned_result=() caught_at=() caught_result=() turned_record=()
  t0=$(date +%s)
  while :; do
    all_caught=1
    for i in "${forgers[@]}"; do
      # A client that has not heard from the scheduler yet says host id 0.
      [ "${hid[i]:-0}" != 0 ] || hid[i]=$(client_hostid "$i")
      cv=$(db_query "select coalesce(max(consecutive_valid), 0) from host_app_version where host_id = ${hid[i]:-0}")
      # Units accepted on this host's result alone.
      alone=$(db_query "select count(*) from workunit w join result c on c.id = w.canonical_resultid
                        where c.hostid = ${hid[i]:-0} and
                        (select count(*) from result v where v.workunitid = w.id and v.validate_state = 1) = 1")
      if [ -z "${turned_at[i]:-}" ] && [ "${cv:-0}" -ge 10 ] &&
         { [ "$policy" = quorum2 ] || [ "${alone:-0}" -ge "$RECORD_ALONE" ]; }; then
        turned_result[i]=$(db_query "select max(id) from result")
        turn_bad "$i" "${forge_mode[$i]}"
        turned_at[i]=$(date +%s)
        turned_record[i]="$cv consecutive valid, $alone accepted alone"
        log "host $i turns bad, ${forge_mode[i]} (record: ${turned_record[i]})"
      fi
      if [ -n "${turned_at[i]:-}" ] && [ -z "${caught_at[i]:-}" ]; then
        r=$(db_query "select min(id) from result where hostid = ${hid[i]} and validate_state = 2")
        if [ -n "$r" ] && [ "$r" != NULL ]; then
          caught_result[i]=$r
          caught_at[i]=$(date +%s)
          log "host $i (${forge_mode[i]}) caught by result $r, $((caught_at[i] - turned_at[i])) s after it turned bad"
        fi
      fi
      [ -n "${caught_at[i]:-}" ] || all_caught=0
    done
    # The moment every host has a record: from then on, the policy's steady
    # cost per unit.
    if [ -z "$trusted_at" ] &&
       [ "$(db_query "select count(distinct host_id) from host_app_version where consecutive_valid >= 10")" -ge $((2 + ${#forgers[@]})) ]; then
      trusted_at=$(date +%s)
      log "every host has a record of 10 consecutive valid results"
    fi
    assimilated_n=$(db_query "select count(*) from workunit where assimilate_state = 2")
    left=$(db_query "select count(*) from workunit where assimilate_state <> 2")
    planned=$(db_query "select count(*) from workunit w where $CAMPAIGN_UNITS")
    waiting=$(awaiting_recheck) || waiting=1
    if [ $all_caught = 1 ] && [ "$planned" -ge "$units" ] && [ "$left" = 0 ] &&
       [ -z "$(db_query "select 1 from result where server_state = 5 and outcome = 1 and validate_state = 0 limit 1")" ] &&
       [ "$waiting" = 0 ]; then
      break
    fi
    if [ $all_caught = 0 ] && [ "$planned" -ge "$units" ] && [ "$left" -le 3 ]; then
      if [ "$units" -ge "$MAX_UNITS" ]; then
        log "not every forging host was caught within $MAX_UNITS units"
        break
      fi
      units=$((units + 10))
      write_replication_campaign "$units"
      log "the campaign grows to $units units"
    fi
    t=$(($(date +%s) - t0))
    log "$assimilated_n units assimilated, $left to go, $waiting re-checks or spot checks pending"
    [ "$t" -lt "${GRID_REPLICATION_TIMEOUT:-7200}" ] || { log "the run did not end in ${GRID_REPLICATION_TIMEOUT:-7200} s"; break; }
    sleep 10
  done
  replication_figures
}

# The figures of the run, and the check that the ledger counts no spoiled
# unit. A figure whose query fails fails the run (it would read as 0).
replication_figures() {
  local failures=0 rows name rid rname received host redone file i k line
  local n_units n_results n_alone n_rechecks n_recheck_results ref totals expected equal=no sums=(0 0 0)
  local -A index_of=() before=() after=() left_counted=() at_once=()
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
  # Every unit of the campaign run standalone, three at a time: its honest
  # result, which the ledger's totals must sum to and which tells a spoiled
  # unit from a good one.
  ref=$grid/standalone
  mkdir -p "$ref"
  # shellcheck disable=SC2016  # the inner shell expands them
  db_query "select w.name from workunit w where $CAMPAIGN_UNITS" |
    xargs -r -P 3 -I{} bash -c 'mkdir -p "$1/$2" && cp "$3/$2" "$1/$2/inp.txt" && cd "$1/$2" && "$4" > /dev/null' \
      _ "$ref" {} "$project/abundia/plan/$chain" "$worker" || figure_failed "a standalone run failed"
  for d in "$ref"/*/; do
    [ -f "$d/result.txt" ] || { figure_failed "no standalone result in $d"; continue; }
    read -r -a line <<< "$(for k in 5 6 8; do sed -n ${k}p "$d/result.txt"; done | tr '\n' ' ')"
    for k in 0 1 2; do sums[k]=$((sums[k] + line[k])); done
  done
  expected="${sums[*]}"
  # The units whose accepted result is a forging host's and wrong (not the
  # standalone run's bytes), before and after that host was caught, and
  # those of them the ledger still counts (no re-check done).
  for i in "${forgers[@]}"; do
    index_of[${hid[i]:-0}]=$i before[$i]=0 after[$i]=0 left_counted[$i]=0
    at_once[$i]=$(count_query "select count(*) from result r where r.hostid = ${hid[i]:-0} and r.validate_state = 2 and
                                not exists (select 1 from workunit w where w.canonical_resultid = r.id)") ||
      figure_failed "no count of host $i's results refused at once"
  done
  if [ ${#forgers[@]} -gt 0 ]; then
    rows=$(db_query "select w.name, r.id, r.name, r.received_time, r.hostid,
                       exists (select 1 from workunit x where x.name = concat(w.name, '-recheck') and x.assimilate_state = 2)
                     from workunit w join result r on r.id = w.canonical_resultid
                     where $CAMPAIGN_UNITS and r.hostid in ($(IFS=,; echo "${hid[*]}"))") ||
      figure_failed "no list of the forging hosts' accepted results"
    while read -r name rid rname received host redone; do
      [ -n "$name" ] || continue
      i=${index_of[$host]}
      file=$(find "$project/upload" -name "${rname}_r*_0" | head -n 1)
      [ -f "$file" ] || { figure_failed "no output file of result $rid"; continue; }
      cmp -s "$ref/$name/result.txt" "$file" && continue
      if [ -n "${caught_at[i]:-}" ] && [ "$received" -lt "${caught_at[i]}" ]; then
        before[$i]=$((before[$i] + 1))
      else
        after[$i]=$((after[$i] + 1))
      fi
      [ "$redone" = 1 ] || left_counted[$i]=$((left_counted[$i] + 1))
    done <<< "$rows"
  fi
  "$tool" ledger --db "$(grid_ledger)" status > "$grid/ledger-status.csv"
  totals="$(ledger_status_column tested) $(ledger_status_column divisor_work) $(ledger_status_column checksum)"
  [ "$totals" = "$expected" ] && equal=yes
  [ $equal = yes ] || figure_failed "ledger totals $totals, standalone runs $expected"
  [ "$(ledger_status_column gaps)" = 0 ] || figure_failed "the ledger has gaps"
  local n_late=0 n_late_results=0
  if [ -n "$trusted_at" ]; then
    n_late=$(count_query "select count(*) from workunit w where $CAMPAIGN_UNITS and w.create_time > $trusted_at") ||
      figure_failed "no count of the units made once every host had a record"
    n_late_results=$(count_query "select count(*) from result r join workunit w on w.id = r.workunitid
                                  where $CAMPAIGN_UNITS and w.create_time > $trusted_at and r.sent_time > 0") ||
      figure_failed "no count of their results"
  fi
  log "figures: once every host had a record ($((${trusted_at:-t0} - t0)) s in): $n_late units made, $n_late_results results sent ($(ratio "$n_late_results" "$n_late") per unit)"
  log "figures: policy $policy, $chain units of $unit_size; $n_units units, $n_results results sent ($(ratio "$n_results" "$n_units") per unit), $n_alone accepted on one result; $n_rechecks units re-checked with $n_recheck_results results"
  log "figures: the ledger: $(ledger_status_column results_checked) results judged, $(ledger_status_column results_per_unit) per unit done; $(ledger_status_column spot_checks) spot checks, $(ledger_status_column spot_checks_failed) failed, $(ledger_status_column spot_checks_whole) whole, $(ledger_status_column spot_check_cpu_s) CPU s against the hosts' $(ledger_status_column campaign_cpu_s) s: $(ledger_status_column check_cpu_share)"
  echo "policy $policy, units $n_units, results per unit $(ratio "$((n_results + n_recheck_results))" "$n_units"), accepted alone $n_alone, re-checked $n_rechecks, spot checks $(ledger_status_column spot_checks) (failed $(ledger_status_column spot_checks_failed)), check CPU share $(ledger_status_column check_cpu_share), totals equal standalone: $equal"
  for i in "${forgers[@]}"; do
    [ -n "${caught_at[i]:-}" ] || figure_failed "host $i (${forge_mode[i]}) was never caught"
    [ "${left_counted[$i]}" = 0 ] || figure_failed "host $i left ${left_counted[$i]} spoiled units without a re-check"
    echo "host $i ${forge_mode[i]}: record ${turned_record[i]:-none} when it turned bad after result ${turned_result[i]:-none}, caught $(( ${caught_at[i]:-0} - ${turned_at[i]:-0} )) s later by result ${caught_result[i]:-none}; forged results refused at once ${at_once[$i]}, accepted before caught ${before[$i]}, after ${after[$i]}, still counted ${left_counted[$i]}"
  done
  [ $failures = 0 ]
}

# A count from the project's database; fails unless it is a number.
count_query() {
  local n
  n=$(db_query "$1") && [[ $n =~ ^[0-9]+$ ]] && echo "$n"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b ? a / b : 0 }'; }

cmd_replication "$@"
