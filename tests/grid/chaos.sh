#!/usr/bin/env bash
# The chaos run of the local grid (scripts/local-grid.sh chaos): a grid of
# its own runs a campaign while the server side breaks and hostile hosts
# join, each fault at a moment drawn from a seed that is printed first, so
# that a run can be repeated:
#   - each project daemon (feeder, transitioner, validator, assimilator, file
#     deleter, work generator) killed with SIGKILL once and started again the
#     way an operator's crontab does it (bin/start --cron, which the local
#     grid runs every few seconds);
#   - MariaDB stopped and started again;
#   - the file system holding the ledger (a small tmpfs) filled up until the
#     assimilator has failed on it, then given space back;
#   - a unit already assimilated handed to the assimilator again;
#   - a host that uploads a truncated result.txt, a garbage one, an empty
#     one and one with another unit's header (tests/support/bad_result.cpp);
#   - a host that takes a task and vanishes with it (the units' deadline is
#     short here, so the task is sent to another host);
#   - two hosts of one volunteer (one_result_per_user_per_wu: they never get
#     the same unit, so never validate each other);
#   - a host that reports a forced finding, whose result is outvoted.
# Then it checks each fault's effect and every unit, and prints one line:
#   faults F, units planned P, done D, gaps G, findings lost L, totals equal standalone: yes|no
# It ends non-zero unless D = P, G = 0, L = 0, the totals equal standalone
# runs and every fault had its effect. The grid is taken down at the end,
# also when the run fails or is stopped; its files stay in GRID_DIR.
#
# Run on its own or as scripts/local-grid.sh chaos; the grid's functions
# come from scripts/local-grid/lib.sh. Settings
# (environment), beside the grid's own:
#   GRID_CHAOS_TIMEOUT   seconds the campaign may take (default 5400)
#   GRID_CHAOS_DEADLINE  the units' delay bound in seconds (default 300)
#   ABUNDIA_BAD_RESULT_BIN, ABUNDIA_KILL_POINTS_BIN
#                        the test builds of the hostile hosts (default
#                        build/tests/abundia_bad_result, build/tests/abundia_kill_points)

set -euo pipefail
# shellcheck source=../../scripts/local-grid/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/local-grid/lib.sh"
# shellcheck source=../../scripts/local-grid/inspect.sh
. "$root/scripts/local-grid/inspect.sh"

CHAOS_DAEMONS=(feeder transitioner script_validator script_assimilator file_deleter abundia_work_generator)
BAD_KINDS=truncated,garbage,empty,foreign
# Hosts: 1 and 2 (made by up) and 3 and 4 (one volunteer) are honest; 5
# uploads bad files, 6 vanishes, 7 reports a forced finding.
TWIN_A=3 TWIN_B=4 BAD_HOST=5 VANISHING_HOST=6 FINDING_HOST=7
# What abundia-grid says when the ledger can't be written for want of space.
LEDGER_FULL='abundia-grid: .*(disk is full|disk I/O error)'

chaos_failures=0
chaos_fail() { log "FAIL: $*"; chaos_failures=$((chaos_failures + 1)); }

daemon_pid() { cat "$project/pid_$(hostname)/$1.pid" 2>/dev/null; }
alive() { [[ ${1:-} =~ ^[0-9]+$ ]] && kill -0 "$1" 2>/dev/null; }
campaign_units="(name like 'e13\\_%' or name like 'e21\\_%')"
results_of_campaign="workunitid in (select id from workunit where $campaign_units)"
assimilated() { db_query "select count(*) from workunit where assimilate_state = 2 and $campaign_units" 2>/dev/null || echo 0; }

# --- the grid's own settings ---------------------------------------------------

# Run from cmd_up between the installer and the start (it sees up's $release
# and $tool): the ledger on a file system of its own that can be filled, and
# a short deadline (a value in the template wins over the work generator's).
configure_chaos_grid() {
  : "${release:?}" "${tool:?}"
  mkdir -p "$grid/ledger-fs"
  mount -t tmpfs -o size=16m,mode=0755 tmpfs "$grid/ledger-fs" || die "can't mount a tmpfs for the ledger"
  log "the ledger on its own file system, $grid/ledger-fs"
  "$root/server/install-app.sh" --project "$project" --release "$release" --tool "$tool" \
    --ledger "$grid/ledger-fs/ledger" >> "$grid/logs/install.log" 2>&1 || die "install-app.sh --ledger failed"
  python3 "$root/server/project_files.py" template "$project/templates/abundia_in" \
    "delay_bound=${GRID_CHAOS_DEADLINE:-300}"
}

# --- the faults ------------------------------------------------------------------

# SIGKILL of daemon NAME; it must be running again, started by the cron line.
fault_kill() {
  local name=$1 pid new k
  for ((k = 0; k < 60; k++)); do
    pid=$(daemon_pid "$name")
    alive "$pid" && break
    sleep 2
  done
  alive "$pid" || { chaos_fail "$name is not running, so it can't be killed"; return; }
  kill -9 "$pid"
  log "fault: $name ($pid) killed"
  for ((k = 0; k < 120; k++)); do
    new=$(daemon_pid "$name")
    if [ "$new" != "$pid" ] && alive "$new"; then
      log "  $name running again as $new after ${k}s"
      return
    fi
    sleep 1
  done
  chaos_fail "$name was not started again within 120 s of its kill"
}

fault_mariadb() {
  local pause=$((3 + RANDOM % 15))
  stop_pidfile "$grid/mysql.pid" mariadb
  log "fault: mariadb stopped for ${pause}s"
  sleep "$pause"
  launch_mariadb
  log "  mariadb running again"
}

# The ledger's file system full until the assimilator has failed on it
# (at most five minutes) and half a minute to a minute and a half more, then
# space back.
fault_ledger_full() {
  local log_file before k assimilator
  log_file=$project/log_$(hostname)/script_assimilator.log
  before=$(grep -cE "$LEDGER_FULL" "$log_file" 2>/dev/null)
  # Filled while a unit waits for the assimilator: once the disk is full the
  # validator, which records every result it judges in the ledger, holds
  # every unit back, and the assimilator would then never meet the full
  # ledger. So the assimilator is paused until a unit waits for it (at most
  # five minutes), and goes on once the disk is full.
  assimilator=$(daemon_pid script_assimilator)
  alive "$assimilator" && kill -STOP "$assimilator"
  for ((k = 0; k < 600; k++)); do
    [ "$(db_query "select count(*) from workunit where assimilate_state = 1 and $campaign_units")" -gt 0 ] && break
    sleep 0.5
  done
  dd if=/dev/zero of="$grid/ledger-fs/filler" bs=64k > /dev/null 2>&1 || true
  alive "$assimilator" && kill -CONT "$assimilator"
  log "fault: the ledger's file system is full ($(df --output=avail -h "$grid/ledger-fs" | tail -n 1 | tr -d ' ') left)"
  for ((k = 0; k < 300; k++)); do
    [ "$(grep -cE "$LEDGER_FULL" "$log_file" 2>/dev/null)" -gt "${before:-0}" ] && break
    sleep 1
  done
  if [ "$k" -lt 300 ]; then
    log "  the assimilator failed on it after ${k}s: $(grep -E "$LEDGER_FULL" "$log_file" | tail -n 1)"
    ledger_full_seen=1
  else
    chaos_fail "the assimilator did not fail on a full ledger file system within 300 s"
  fi
  # Held a while longer, so that the validator and the work generator meet
  # it too (the validator waits out up to three minutes).
  sleep $((30 + RANDOM % 60))
  rm -f "$grid/ledger-fs/filler"
  log "  space back"
}

# A unit already assimilated given to the assimilator again, as after a
# crash between its script and its database update.
fault_replay() {
  local wu='' name before k
  # Drawn early, the replay may come before any unit is assimilated: it
  # waits for one (at most ten minutes).
  for ((k = 0; k < 600; k++)); do
    read -r wu name < <(db_query "select id, name from workunit where assimilate_state = 2 and canonical_resultid > 0
                                  and $campaign_units order by rand() limit 1") || true
    [ -n "$wu" ] && break
    sleep 1
  done
  [ -n "$wu" ] || { chaos_fail "no assimilated unit to replay within 600 s"; return; }
  before=$(ledger_query "select count(*) from results where unit = ?" "$name")
  db_query "update workunit set assimilate_state = 1, transition_time = unix_timestamp() where id = $wu"
  log "fault: $name handed to the assimilator again (the ledger holds $before results of it)"
  for ((k = 0; k < 300; k++)); do
    [ "$(db_query "select assimilate_state from workunit where id = $wu")" = 2 ] && break
    sleep 1
  done
  [ "$k" -lt 300 ] || { chaos_fail "$name was not assimilated again within 300 s"; return; }
  replayed=$name replayed_results=$before
  log "  assimilated again after ${k}s"
}

# Host I takes work until it holds a task (at most ten minutes).
wait_for_task() {
  local i=$1 k
  for ((k = 0; k < 300; k++)); do
    boinccmd_of "$i" --get_tasks 2>/dev/null | grep -q '^   name: ' && return 0
    sleep 2
  done
  return 1
}

# The hosts that take work now fetch no more until resume_hosts, so that a
# host joining even late in a short campaign finds work left.
pause_hosts() {
  local f
  : "${url:?}"
  paused=()
  for f in "$grid"/pids/client*; do
    [ -e "$f" ] && [ "${f##*client}" != "$FINDING_HOST" ] && paused+=("${f##*client}")
  done
  for f in "${paused[@]}"; do boinccmd_of "$f" --project "$url" nomorework > /dev/null 2>&1; done
}
resume_hosts() {
  local i
  for i in "${paused[@]}"; do boinccmd_of "$i" --project "$url" allowmorework > /dev/null 2>&1; done
}

# The host with bad files joins and makes one of each kind.
fault_bad_host() {
  local k kinds
  kinds=$(tr ',' ' ' <<< "$BAD_KINDS" | wc -w)
  pause_hosts
  cmd_host "$BAD_HOST" "$bad_bin" "ABUNDIA_BAD_RESULTS=$BAD_KINDS" \
    "ABUNDIA_BAD_RESULTS_STATE=$grid/client$BAD_HOST/bad-results-done" \
    "ABUNDIA_FOREIGN_HEADERS=$root/server/starts/e13.txt:$root/server/starts/e21.txt" > /dev/null
  log "fault: host $BAD_HOST joins, uploading bad files ($BAD_KINDS)"
  for ((k = 0; k < 300; k++)); do
    [ "$(cat "$grid/client$BAD_HOST/bad-results-done" 2>/dev/null || echo 0)" -ge "$kinds" ] && break
    sleep 2
  done
  resume_hosts
  [ "$k" -lt 300 ] || { chaos_fail "host $BAD_HOST did not run a task for each bad kind within 600 s"; return; }
  log "  host $BAD_HOST has made its $kinds bad files"
}

fault_vanishing_host() {
  local pid apps=()
  pause_hosts
  prepare_client "$VANISHING_HOST"
  launch_client "$VANISHING_HOST"
  attach_client "$VANISHING_HOST"
  wait_for_task "$VANISHING_HOST" || { resume_hosts; chaos_fail "host $VANISHING_HOST got no task to vanish with"; return; }
  resume_hosts
  vanished_hostid=$(client_hostid "$VANISHING_HOST")
  pid=$(cat "$grid/pids/client$VANISHING_HOST")
  mapfile -t apps < <(ps -o pid= --ppid "$pid" | tr -d ' ')
  { kill -9 "$pid" "${apps[@]}"; wait "$pid"; } 2>/dev/null
  rm -f "$grid/pids/client$VANISHING_HOST"
  log "fault: host $VANISHING_HOST (host id $vanished_hostid) vanished with its tasks"
}

fault_twins() {
  local i
  pause_hosts
  prepare_client "$TWIN_A"; launch_client "$TWIN_A"; attach_client "$TWIN_A"
  prepare_client "$TWIN_B"; launch_client "$TWIN_B"; attach_client "$TWIN_B" "$TWIN_A"
  log "fault: hosts $TWIN_A and $TWIN_B of one volunteer join"
  for i in "$TWIN_A" "$TWIN_B"; do wait_for_task "$i" || chaos_fail "host $i got no task"; done
  resume_hosts
}

fault_finding_host() {
  pause_hosts
  cmd_host "$FINDING_HOST" "$kill_points_bin" ABUNDIA_TEST_FINDING=1 > /dev/null
  log "fault: host $FINDING_HOST joins, reporting a forced finding"
  wait_for_task "$FINDING_HOST" || chaos_fail "host $FINDING_HOST got no task"
  resume_hosts
  finding_hostid=$(client_hostid "$FINDING_HOST")
}

# A unit with no candidate for the weirdness test gives the finding host
# nothing to report, so it takes work until the ledger has its finding.
finding_host_done() {
  [ -n "${finding_hostid:-}" ] && [ -z "${finding_seen:-}" ] || return 0
  "$tool" ledger --db "$(grid_ledger)" findings 2>/dev/null |
    awk -F, -v h="$finding_hostid" '$3 == h && /WEIRD ODD/ { f = 1 } END { exit !f }' || return 0
  boinccmd_of "$FINDING_HOST" --project "$url" nomorework > /dev/null
  finding_seen=1
  log "  host $FINDING_HOST's finding is in the ledger; it takes no more work"
}

inject() {
  faults_injected=$((faults_injected + 1))
  case $1 in
    kill:*) fault_kill "${1#kill:}" ;;
    mariadb) fault_mariadb ;;
    ledger-full) fault_ledger_full ;;
    replay) fault_replay ;;
    bad-host) fault_bad_host; faults_injected=$((faults_injected + $(tr ',' ' ' <<< "$BAD_KINDS" | wc -w) - 1)) ;;
    vanishing-host) fault_vanishing_host ;;
    twins) fault_twins ;;
    finding-host) fault_finding_host ;;
  esac
}

# Each fault with the share of the campaign (in percent of its units
# assimilated) within which its moment is drawn: hosts early enough to get
# their work, the full disk while units still flow.
# The hosts that join need units no host has had yet (the host with bad
# files four of them), and the faults come one after the other: so the
# joins come first, at the start and before the other faults due there,
# since the work generator makes a small campaign's units within a minute
# or two and the first hosts then hold every one of them; and the full
# disk, which holds the run for minutes while the hosts go on, only after
# them.
FAULT_WINDOWS=(bad-host:0:0 twins:0:0 vanishing-host:0:0 finding-host:0:0 mariadb:5:75 ledger-full:30:60 replay:5:75)
for d in "${CHAOS_DAEMONS[@]}"; do FAULT_WINDOWS+=("kill:$d:0:75"); done

# --- what the campaign must come to ---------------------------------------------

check_faults() {
  local f kind wu n hid user rows
  # The bad files: each kind uploaded once, found invalid, and its unit sent
  # again and finished by other hosts.
  hid=$(client_hostid "$BAD_HOST")
  for kind in ${BAD_KINDS//,/ }; do
    rows=$(db_query "select r.validate_state, r.workunitid from result r where r.hostid = ${hid:-0}
                     and r.stderr_out like '%bad result: $kind%'")
    [ -n "$rows" ] || { chaos_fail "no $kind result of host $BAD_HOST reached the server"; continue; }
    read -r f wu <<< "$rows"
    [ "$f" = 2 ] || chaos_fail "the $kind result of host $BAD_HOST has validate state $f, not invalid (2)"
    n=$(db_query "select count(*) from result where workunitid = $wu and hostid <> $hid and validate_state = 1")
    [ "$n" -ge 2 ] || chaos_fail "the unit of the $kind result was not sent again and validated ($n valid results)"
    log "  bad file $kind: invalid, its unit sent again and validated by $n other hosts"
  done
  # The vanished host's tasks passed their deadline and went to others.
  if [ -n "${vanished_hostid:-}" ]; then
    rows=$(db_query "select count(*), sum(outcome = 4) from result where hostid = $vanished_hostid")
    read -r n f <<< "$rows"
    { [ "$n" -ge 1 ] && [ "$n" = "$f" ]; } || chaos_fail "host $VANISHING_HOST's $n tasks: $f timed out (no reply)"
    log "  vanished host: $f of $n tasks timed out and were sent to others"
  fi
  # One volunteer's two hosts never on one unit, and both did work.
  user=$(db_query "select userid from host where id = $(client_hostid "$TWIN_A")")
  n=$(db_query "select count(*) from (select r.workunitid from result r join host h on h.id = r.hostid
                where h.userid = $user group by r.workunitid having count(*) > 1) twice")
  [ "$n" = 0 ] || chaos_fail "$n units went to two hosts of one volunteer"
  for f in "$TWIN_A" "$TWIN_B"; do
    [ "$(db_query "select count(*) from result where hostid = $(client_hostid "$f") and validate_state = 1")" -ge 1 ] \
      || chaos_fail "host $f (one volunteer's) returned no valid result"
  done
  log "  one volunteer's hosts $TWIN_A and $TWIN_B: never on one unit"
  # The replay recorded nothing twice.
  if [ -n "${replayed:-}" ]; then
    n=$(ledger_query "select count(*) from results where unit = ?" "$replayed")
    [ "$n" = "$replayed_results" ] || chaos_fail "the replay of $replayed changed its results in the ledger ($replayed_results, now $n)"
  fi
  [ -n "${ledger_full_seen:-}" ] || chaos_fail "the full ledger disk was never seen by the assimilator"
  ledger_intact || chaos_fail "the ledger's integrity check fails"
  # Nothing crashed: no script of the validator ended by a signal.
  ! grep -h "didn't exit" "$project/log_$(hostname)"/script_validator.log* 2>/dev/null ||
    chaos_fail "a script of the validator ended by a signal"
}

# --- the run ------------------------------------------------------------------------

cmd_chaos() {
  local seed=$((RANDOM * 32768 + RANDOM)) units=30
  while [ $# -gt 0 ]; do
    case $1 in
      --seed) seed=${2:?}; shift ;;
      --units) units=${2:?}; shift ;;
      *) die "usage: $0 [--seed S] [--units N]" ;;
    esac
    shift
  done
  { [[ $seed =~ ^[0-9]+$ ]] && [[ $units =~ ^[0-9]+$ ]] && [ "$units" -ge 5 ]; } || die "--seed takes a number, --units a number of at least 5"
  # shellcheck disable=SC2034  # read by standalone_totals (inspect.sh)
  worker=$(realpath "${ABUNDIA_BIN:-$root/build/abundia}")
  bad_bin=$(realpath "${ABUNDIA_BAD_RESULT_BIN:-$root/build/tests/abundia_bad_result}")
  kill_points_bin=$(realpath "${ABUNDIA_KILL_POINTS_BIN:-$root/build/tests/abundia_kill_points}")
  { [ -x "$bad_bin" ] && [ -x "$kill_points_bin" ]; } ||
    die "no test builds at $bad_bin and $kill_points_bin (cmake --build build builds them; or set ABUNDIA_BAD_RESULT_BIN and ABUNDIA_KILL_POINTS_BIN)"
  log "chaos: seed $seed, $units units"
  RANDOM=$seed

  local t0 fault at timeout=${GRID_CHAOS_TIMEOUT:-5400} done_units i
  faults_injected=0
  local -a schedule
  for fault in "${FAULT_WINDOWS[@]}"; do
    local name=${fault%:*:*} from to
    to=${fault##*:} from=${fault%:*}
    from=${from##*:}
    at=$(((units * from + RANDOM % (units * (to - from) + 1)) / 100))
    schedule+=("$at $name")
  done
  mapfile -t schedule < <(printf '%s\n' "${schedule[@]}" | sort -n -s -k1,1)
  log "faults, each when that many units are assimilated: $(printf '%s; ' "${schedule[@]}")"

  up_own_grid configure_chaos_grid
  local n13=$((units - units / 5)) n21=$((units / 5))
  printf 'e13 %s 2 %s\ne21 %s 1 %s\n' "$root/server/starts/e13.txt" "$n13" "$root/server/starts/e21.txt" "$n21" \
    > "$project/abundia/campaign"
  start_poke_loop
  t0=$(date +%s)
  local next=0 last_report=-1
  while :; do
    done_units=$(assimilated)
    while [ "$next" -lt "${#schedule[@]}" ] && [ "${schedule[next]%% *}" -le "$done_units" ]; do
      inject "${schedule[next]#* }"
      next=$((next + 1))
    done
    finding_host_done
    if [ "$done_units" != "$last_report" ]; then
      log "assimilated $done_units of $units, $next of ${#schedule[@]} faults injected"
      last_report=$done_units
    fi
    [ "$done_units" -lt "$units" ] || [ "$next" -lt "${#schedule[@]}" ] || break
    if [ $(($(date +%s) - t0)) -ge "$timeout" ]; then
      chaos_fail "the campaign did not finish in $timeout s"
      break
    fi
    sleep 5
  done
  # Results still out at hosts, and results waiting for the validator, come
  # in before the count (at most two deadlines).
  local deadline=${GRID_CHAOS_DEADLINE:-300}
  for ((i = 0; i < 2 * deadline / 5; i++)); do
    [ "$(db_query "select count(*) from result where (server_state = 4 and hostid <> ${vanished_hostid:-0})
                   or (server_state = 5 and outcome = 1 and validate_state = 0)")" = 0 ] && break
    sleep 5
  done
  local elapsed=$(($(date +%s) - t0))
  log "campaign over after ${elapsed}s; checking"
  # A daemon killed between its reads and writes leaves a unit to BOINC's
  # ten-day safety net; the server's own periodic task hands it back.
  log "  units left to BOINC's ten-day safety net, handed to the transitioner again: $(stranded_handed_back)"

  local planned=0 dir totals expected gaps done_count lost equal=no
  for dir in "$project"/abundia/plan/*/; do
    [ -f "$dir/manifest.csv" ] && planned=$((planned + $(wc -l < "$dir/manifest.csv") - 1))
  done
  "$tool" ledger --db "$(grid_ledger)" status > "$grid/ledger-status.csv"
  done_count=$(ledger_status_column 'done')
  gaps=$(ledger_status_column gaps)
  [ "$(db_query "select count(*) from workunit where $campaign_units and canonical_resultid > 0 and assimilate_state = 2")" = "$units" ] ||
    chaos_fail "not every unit has an assimilated canonical result in the project's database"
  lost=$(lost_findings "$results_of_campaign")
  [ "$(grep -c 'WEIRD ODD' "$grid/ledger-findings.csv")" -ge 1 ] || chaos_fail "the forced finding is not in the ledger"
  expected=$(standalone_totals) || chaos_fail "the standalone runs failed"
  totals="$(ledger_status_column tested) $(ledger_status_column divisor_work) $(ledger_status_column checksum)"
  [ "$totals" = "$expected" ] && equal=yes
  [ $equal = yes ] || log "ledger totals $totals, standalone runs $expected"
  check_faults
  log "figures: seed $seed, $units units, ${elapsed}s, $(db_query "select count(*) from result where $results_of_campaign") results"
  echo "faults $faults_injected, units planned $planned, done $done_count, gaps $gaps, findings lost $lost, totals equal standalone: $equal"
  [ "$planned" = "$units" ] && [ "$done_count" = "$units" ] && [ "$gaps" = 0 ] && [ "$lost" = 0 ] &&
    [ $equal = yes ] && [ $chaos_failures = 0 ]
}

cmd_chaos "$@"
