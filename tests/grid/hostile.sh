#!/usr/bin/env bash
# The hostile run of the local grid (scripts/local-grid.sh hostile): a grid
# of its own, under the spot policy (or BOINC's adaptive replication with
# the project's random re-checks), runs a campaign while hosts try
# every attack an upload can make, through the real client and the
# project's upload handler, in an order drawn from a seed that is printed
# first:
#   - host 3 finishes a task honestly, and before each upload its owner
#     changes it with its client stopped (tests/grid/tamper.py): a
#     flood of 2,000 findings, one finding repeated over the whole tail,
#     counters at 2^63-1, a result past the 64 KiB the project signed for,
#     and a task reported a success with its result never uploaded. A host
#     without a record, its units go to two hosts;
#   - host 4 has a record (as after ten agreeing results), so its units are
#     mostly accepted on its result alone, and every result it returns is
#     forged (a counter raised, the wrong-counter test build): the spot
#     check of a result accepted alone, a unit sent to a second host or a
#     random re-check catches it, and every unit it alone vouched for is
#     computed again;
#   - host 5 has a record too and reports a finding (the kill-points test
#     build), which the verify task must reach at once.
# Then it checks what each attack came to and prints one line:
#   attacks A, results accepted that should not be X, units stalled S, findings lost L,
#   finding verified N s after upload, peak memory of the server tools M MB
# It ends non-zero unless X = 0, S = 0, L = 0, the finding was verified,
# the tools stayed below 64 MB, the ledger's totals equal standalone runs
# and every attack had its effect. The grid is taken down at the end, also
# when the run fails or is stopped; its files stay in GRID_DIR.
#
#   scripts/local-grid.sh hostile [--seed S] [--units N] [--policy spot|adaptive]
#
# Run on its own or as scripts/local-grid.sh hostile; the grid's functions
# come from scripts/local-grid/lib.sh. Settings (environment), beside the
# grid's own:
#   GRID_HOSTILE_TIMEOUT  seconds the campaign may take (default 3600)
#   ABUNDIA_WRONG_COUNTER_BIN, ABUNDIA_KILL_POINTS_BIN
#                         the test builds (default build/tests/abundia_wrong_counter,
#                         build/tests/abundia_kill_points)

set -euo pipefail
# shellcheck source=../../scripts/local-grid/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/local-grid/lib.sh"
# shellcheck source=../../scripts/local-grid/inspect.sh
. "$root/scripts/local-grid/inspect.sh"

HOSTILE_ATTACKS=(flood duplicated absurd oversized no-upload)
HOSTILE_HOST=3 FORGING_HOST=4 FINDING_HOST=5
# A record of ten agreeing results: BOINC's adaptive replication then sends
# a unit to that host alone nine times in ten.
TRUSTED_RECORD=10
# The tools' peak memory must stay below this, whatever a host uploads.
TOOL_MEMORY_LIMIT_KB=65536
HOSTILE_UNITS="w.name like 'e13\\_%' and w.name not like '%-recheck'"

hostile_failures=0
hostile_fail() { log "FAIL: $*"; hostile_failures=$((hostile_failures + 1)); }

# Run from cmd_up between the installer and the start (it sees up's $release
# and $tool): the policy, re-checks and spot checks every half minute, findings
# verified every 10 seconds as on any test grid (the installer, run again,
# set its own period), and the operator's program behind a wrapper that
# logs each run's peak memory.
configure_hostile_grid() {
  : "${release:?}" "${tool:?}"
  "$root/server/install-app.sh" --project "$project" --release "$release" --tool "$tool" \
    --replication "$policy" >> "$grid/logs/install.log" 2>&1 || die "install-app.sh --replication $policy failed"
  python3 "$root/server/project_files.py" config "$project/config.xml" \
    --task "30 s|abundia_recheck.out|abundia_recheck" --task "10 s|abundia_verify.out|abundia_verify 60"
  [ "$policy" != spot ] || python3 "$root/server/project_files.py" config "$project/config.xml" \
    --task "30 s|abundia_spot_check.out|abundia_spot_check"
  mkdir -p "$grid/measured"
  cat > "$grid/measured/abundia-grid" <<WRAPPER
#!/usr/bin/env python3
# abundia-grid, its peak memory (kB) and command appended to tools-memory.log.
import resource, subprocess, sys
status = subprocess.call(["$tool"] + sys.argv[1:])
with open("$grid/logs/tools-memory.log", "a") as log:
    log.write("%d %s\n" % (resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, " ".join(sys.argv[1:3])))
sys.exit(status if status >= 0 else 128 - status)
WRAPPER
  chmod 755 "$grid/measured/abundia-grid"
  sed -i "s|^ABUNDIA_GRID=.*|ABUNDIA_GRID=$grid/measured/abundia-grid|" "$project/abundia/grid.conf"
}

hostile_campaign() {
  printf 'e13 %s 2 %s\n' "$root/server/starts/e13.txt" "$1" > "$project/abundia/campaign"
}

# Host I's record in the project: as if its last COUNT results had all
# agreed with another host's. Waits until the scheduler has made one.
give_record() {
  local i=$1 count=$2 id k
  for ((k = 0; k < 150; k++)); do
    id=$(client_hostid "$i")
    [ -n "$id" ] && [ "$id" != 0 ] &&
      [ "$(db_query "select count(*) from host_app_version where host_id = $id")" -gt 0 ] && break
    sleep 2
  done
  [ "$k" -lt 150 ] || { hostile_fail "host $i has no record in the project to raise"; return; }
  db_query "update host_app_version set consecutive_valid = $count where host_id = $id"
  log "host $i (host id $id) has a record of $count agreeing results"
}

# More units whenever none waits to be sent, so that a host that asks for
# work finds some.
keep_work_coming() {
  [ "$(db_query "select count(*) from result where server_state = 2")" = 0 ] || return 0
  [ "$(db_query "select count(*) from workunit w where $HOSTILE_UNITS")" -ge "$units" ] || return 0
  units=$((units + 4))
  hostile_campaign "$units"
  log "the campaign grows to $units units"
}

# Host 4 turns to forging once the tasks it took before it had a record
# (each sent to a second host too) are all in.
forger_step() {
  [ -z "${forging:-}" ] || return 0
  [ "$(db_query "select count(*) from result where hostid = ${forger_id:-0} and id <= ${forger_before:-0}
                 and server_state <> 5")" = 0 ] || return 0
  turn_bad "$FORGING_HOST"
  forging=$(date +%s)
  log "host $FORGING_HOST turns to forging, with its record"
}

# Host 5 takes work, its record kept up (a unit's second replica, its
# finding outvoted, costs it the record), until the ledger has its finding.
finder_step() {
  : "${url:?}"
  [ -z "${finding_in:-}" ] || return 0
  if [ -n "$(ledger_query "select 1 from findings where host = ? limit 1" "${finder_id:-0}" 2>/dev/null)" ]; then
    boinccmd_of "$FINDING_HOST" --project "$url" nomorework > /dev/null
    finding_in=1
    log "host $FINDING_HOST's finding is in the ledger; it takes no more work"
  elif [ "$(db_query "select min(consecutive_valid) from host_app_version where host_id = ${finder_id:-0}")" -lt "$TRUSTED_RECORD" ]; then
    give_record "$FINDING_HOST" $((100 * TRUSTED_RECORD))
  fi
}

# The tasks of host I, one "NAME STATE" line each (boinccmd's words).
host_tasks() {
  boinccmd_of "$1" --get_tasks 2>/dev/null | awk '/^   name: / { n = $2 } /^   state: / { print n, $2 }'
}

# One attack of host 3: a task taken with the network on, then the network
# off so that the finished task waits to upload, changed with the client
# stopped, and the client started again with the network on.
attack() {
  local kind=$1 k name
  : "${url:?}"
  boinccmd_of "$HOSTILE_HOST" --set_network_mode always 0 > /dev/null
  # Its input in: with the network off it could not come.
  for ((k = 0; k < 150; k++)); do
    host_tasks "$HOSTILE_HOST" | grep -q ' downloaded$' && break
    boinccmd_of "$HOSTILE_HOST" --project "$url" update > /dev/null 2>&1
    keep_work_coming
    sleep 2
  done
  [ "$k" -lt 150 ] || { hostile_fail "host $HOSTILE_HOST got no task for the $kind attack"; return; }
  boinccmd_of "$HOSTILE_HOST" --set_network_mode never 0 > /dev/null
  for ((k = 0; k < 150; k++)); do
    host_tasks "$HOSTILE_HOST" | grep ' uploading$' | grep -qvwFf <(cat "$grid/tampered" 2>/dev/null; echo '^$') &&
      break
    sleep 2
  done
  [ "$k" -lt 150 ] || { hostile_fail "no task of host $HOSTILE_HOST finished for the $kind attack"; return; }
  stop_pidfile "$grid/pids/client$HOSTILE_HOST" "client $HOSTILE_HOST"
  if name=$(python3 "$root/tests/grid/tamper.py" "$grid/client$HOSTILE_HOST" "$kind" "$grid/tampered" \
              2>> "$grid/logs/tamper.log"); then
    echo "$kind $name" >> "$grid/attacks"
    log "attack: $kind, on task $name"
  else
    hostile_fail "the $kind attack found no task to change (see $grid/logs/tamper.log)"
  fi
  launch_client "$HOSTILE_HOST"
  boinccmd_of "$HOSTILE_HOST" --set_network_mode always 0 > /dev/null
}

# --- what each attack must come to --------------------------------------------

# Each attack's result: refused, its unit finished by others, and for the
# task reported without its file exactly one replica more than its quorum
# (and one more for each other refused result of the unit: the forger or
# the host with a finding may take its second replica). Sets
# attacks_accepted to the number of results accepted that should not be.
check_attacks() {
  local kind name row outcome vstate wu id sent refused n
  attacks_accepted=0
  while read -r kind name; do
    row=$(db_query "select outcome, validate_state, workunitid, id from result where name = '$name'")
    read -r outcome vstate wu id <<< "$row"
    [ -n "$id" ] || { hostile_fail "the $kind task $name is not in the project"; continue; }
    # Refused: invalid, or (an upload the client gave up on) a client error.
    [ "$vstate" = 2 ] || [ "$outcome" = 3 ] ||
      hostile_fail "the $kind result $name has outcome $outcome and validate state $vstate, neither invalid nor an error"
    if [ "$kind" = oversized ]; then
      grep -q "exceeds limit" "$project/log_$(hostname)"/file_upload_handler.log ||
        hostile_fail "the upload handler never refused a file past its limit"
      [ -z "$(find "$project/upload" -name "${name}_r*_0")" ] || hostile_fail "the oversized result of $name is in the upload directory"
    fi
    [ "$vstate" = 1 ] && attacks_accepted=$((attacks_accepted + 1))
    # A result the check refuses records nothing; the repeated finding passes
    # the check (and is outvoted after), recorded once, as any result's.
    n=$(ledger_query "select count(*) from findings where result_id = ?" "$id")
    if [ "$kind" = duplicated ]; then
      [ "$n" -le 1 ] || hostile_fail "the repeated finding of $name is in the ledger $n times"
    else
      [ "$n" = 0 ] || hostile_fail "the $kind result $name left $n findings in the ledger"
    fi
    [ "$(db_query "select assimilate_state from workunit where id = $wu")" = 2 ] ||
      hostile_fail "the unit of the $kind task $name was not finished"
    if [ "$kind" = no-upload ]; then
      sent=$(db_query "select count(*) from result where workunitid = $wu and sent_time > 0")
      refused=$(db_query "select count(*) from result where workunitid = $wu and sent_time > 0
                          and not (outcome = 1 and validate_state = 1)")
      [ "$sent" = $((2 + refused)) ] ||
        hostile_fail "the unit of the task reported without its file took $sent results for $refused refused ones, not its quorum of 2 and one more for each"
      log "  no-upload: invalid, its unit took $sent results, its quorum of 2 and one more for each of $refused refused"
    else
      log "  $kind: outcome $outcome, validate state $vstate"
    fi
  done < "$grid/attacks"
}

# Units whose accepted result is one host 4 returned forging (received
# since it turned) and, with "left", that were not computed again: what the
# forger got past the policy.
forged_accepted() {
  db_query "select count(*) from workunit w join result c on c.id = w.canonical_resultid
            where $HOSTILE_UNITS and c.hostid = ${forger_id:-0} and c.received_time >= ${forging:-0}
              ${1:+and not exists (select 1 from workunit x where x.name = concat(w.name, '-recheck')
                                   and x.assimilate_state = 2)}"
}

# Seconds from the upload of host 5's first result with a finding to the
# verify task's verdict on its line; empty when it was never verified.
finding_latency() {
  local row received verified
  row=$(ledger_query "select result_id, line from findings where host = ? order by id limit 1" "${finder_id:-0}")
  [ -n "$row" ] || return 0
  received=$(db_query "select received_time from result where id = ${row%%$'\t'*}")
  verified=$(ledger_query "select strftime('%s', verified_at) from verifications where line = ?" "${row#*$'\t'}")
  [ -n "$verified" ] && [ -n "$received" ] && echo $((verified - received))
}

# --- the run ------------------------------------------------------------------------

cmd_hostile() {
  local seed=$((RANDOM * 32768 + RANDOM)) units=16
  policy=spot
  while [ $# -gt 0 ]; do
    case $1 in
      --seed) seed=${2:?}; shift ;;
      --units) units=${2:?}; shift ;;
      --policy) policy=${2:?}; shift ;;
      *) die "usage: $0 hostile [--seed S] [--units N] [--policy spot|adaptive]" ;;
    esac
    shift
  done
  { [[ $seed =~ ^[0-9]+$ ]] && [[ $units =~ ^[0-9]+$ ]] && [ "$units" -ge 8 ]; } ||
    die "--seed takes a number, --units a number of at least 8"
  [[ $policy == spot || $policy == adaptive ]] || die "--policy is spot or adaptive"
  # shellcheck disable=SC2034  # read by standalone_totals (inspect.sh)
  worker=$(realpath "${ABUNDIA_BIN:-$root/build/abundia}")
  local wrong_bin kill_points_bin
  wrong_bin=$(realpath "${ABUNDIA_WRONG_COUNTER_BIN:-$root/build/tests/abundia_wrong_counter}")
  kill_points_bin=$(realpath "${ABUNDIA_KILL_POINTS_BIN:-$root/build/tests/abundia_kill_points}")
  { [ -x "$wrong_bin" ] && [ -x "$kill_points_bin" ]; } ||
    die "no test builds at $wrong_bin and $kill_points_bin (set ABUNDIA_WRONG_COUNTER_BIN and ABUNDIA_KILL_POINTS_BIN)"
  RANDOM=$seed
  # Drawn in this shell: a subshell would draw from a seed of its own.
  local order=() drawn=() a
  for a in "${HOSTILE_ATTACKS[@]}"; do drawn+=("$RANDOM $a"); done
  mapfile -t order < <(printf '%s\n' "${drawn[@]}" | sort -n | cut -d' ' -f2)
  log "hostile: seed $seed, $units units, policy $policy; host $HOSTILE_HOST's attacks in this order: ${order[*]}"

  up_own_grid configure_hostile_grid
  hostile_campaign "$units"
  start_poke_loop
  local t0 timeout=${GRID_HOSTILE_TIMEOUT:-3600}
  t0=$(date +%s)
  # The hostile host first, so that it has work; its results are honest but
  # for its attacks, and it waits out 15 s before each ends, time enough to
  # turn its network off before the task finishes. Then the hosts with a
  # record: the forger honest until it has one.
  cmd_host "$HOSTILE_HOST" "$wrong_bin" ABUNDIA_WRONG_COUNTER=0 ABUNDIA_TEST_SLEEP=15 > /dev/null
  cmd_host "$FORGING_HOST" "$wrong_bin" ABUNDIA_WRONG_COUNTER=0 > /dev/null
  cmd_host "$FINDING_HOST" "$kill_points_bin" ABUNDIA_TEST_FINDING=1 > /dev/null
  # The honest stock hosts have a record too, so that what goes to two
  # hosts is what the hostile host takes, and BOINC's draw.
  for a in 1 2; do give_record "$a" $((100 * TRUSTED_RECORD)); done
  give_record "$FORGING_HOST" "$TRUSTED_RECORD"
  forger_before=$(db_query "select max(id) from result")
  give_record "$FINDING_HOST" $((100 * TRUSTED_RECORD))
  forger_id=$(client_hostid "$FORGING_HOST") finder_id=$(client_hostid "$FINDING_HOST")
  : > "$grid/attacks"
  for a in "${order[@]}"; do attack "$a"; finder_step; forger_step; done
  boinccmd_of "$HOSTILE_HOST" --project "$url" nomorework > /dev/null

  # The campaign goes on until every unit is in, the forger has been caught
  # by a unit sent to a second host and every unit it alone vouched for is
  # computed again, and host 5's finding is in; it grows by four units
  # whenever no unit waits to be sent before then.
  local left caught=''
  while :; do
    finder_step
    forger_step
    if [ -z "$caught" ]; then
      caught=$(db_query "select min(received_time) from result where hostid = $forger_id and validate_state = 2" | grep -v NULL)
      [ -z "$caught" ] || boinccmd_of "$FORGING_HOST" --project "$url" nomorework > /dev/null
    fi
    { [ -n "$caught" ] && [ -n "${finding_in:-}" ]; } || keep_work_coming
    # Over once the forger is caught and has nothing out or unchecked, the
    # re-checks of what it alone vouched for are made (looked at before the
    # units left, which include them) and every unit is in.
    if [ -n "$caught" ] && [ -n "${finding_in:-}" ] &&
       [ "$(db_query "select count(*) from result where hostid = $forger_id and
                      (server_state = 4 or (server_state = 5 and outcome = 1 and validate_state = 0))")" = 0 ] &&
       [ "$(awaiting_recheck)" = 0 ] &&
       [ -z "$(db_query "select 1 from result where server_state = 5 and outcome = 1 and validate_state = 0 limit 1")" ]; then
      left=$(db_query "select count(*) from workunit where assimilate_state <> 2")
      [ "${left:-1}" != 0 ] || break
    fi
    left=$(db_query "select count(*) from workunit where assimilate_state <> 2")
    log "$left units to go; host $FORGING_HOST $([ -n "$caught" ] && echo caught || echo 'not caught yet')"
    if [ $(($(date +%s) - t0)) -ge "$timeout" ]; then
      hostile_fail "the campaign did not finish in $timeout s"
      break
    fi
    sleep 10
  done
  local elapsed=$(($(date +%s) - t0))
  log "campaign over after ${elapsed}s; checking"

  local wrong forged stalled lost latency peak equal=no expected totals
  check_attacks
  wrong=$attacks_accepted
  forged=$(forged_accepted left)
  log "  forger: $(forged_accepted) units accepted on a forged result of its alone, $forged still accepted after the re-checks"
  wrong=$((wrong + forged))
  stalled=$(db_query "select count(*) from workunit where assimilate_state <> 2")
  "$tool" ledger --db "$(grid_ledger)" status > "$grid/ledger-status.csv"
  lost=$(lost_findings "validate_state = 1")
  latency=$(finding_latency)
  [ -n "$latency" ] || hostile_fail "host $FINDING_HOST's finding was never verified"
  peak=$(sort -n "$grid/logs/tools-memory.log" | tail -n 1)
  log "  the tools' largest run: ${peak#* } (${peak%% *} kB)"
  [ "${peak%% *}" -lt "$TOOL_MEMORY_LIMIT_KB" ] || hostile_fail "a server tool took ${peak%% *} kB"
  expected=$(standalone_totals) || hostile_fail "the standalone runs failed"
  totals="$(ledger_status_column tested) $(ledger_status_column divisor_work) $(ledger_status_column checksum)"
  [ "$totals" = "$expected" ] && equal=yes
  [ $equal = yes ] || hostile_fail "ledger totals $totals, standalone runs $expected"
  [ "$(ledger_status_column gaps)" = 0 ] || hostile_fail "the ledger has gaps"
  log "figures: seed $seed, $units units, ${elapsed}s, $(db_query "select count(*) from result where sent_time > 0") results"
  echo "attacks $(($(wc -l < "$grid/attacks") + 1)), results accepted that should not be $wrong, units stalled $stalled, findings lost $lost, finding verified ${latency:-never} s after upload, peak memory of the server tools $(((${peak%% *} + 1023) / 1024)) MB"
  [ "$wrong" = 0 ] && [ "$stalled" = 0 ] && [ "$lost" = 0 ] && [ $hostile_failures = 0 ]
}

cmd_hostile "$@"
