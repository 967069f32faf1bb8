#!/usr/bin/env bash
# A whole campaign on a grid on this machine (scripts/local-grid.sh, which
# sets the server up by the operators' steps as docs/operators.md gives
# them): BOINC's server built from source, the abundia app version from the
# release folder, its validator, assimilator and work generator, two stock
# clients as hosts, and three faults on the way:
#   - a third host whose application returns a wrong counter: its results are
#     outvoted, the unit gets a further replica and the right canonical result;
#   - a client killed in the middle of a task (a unit that checkpoints half
#     way): started again, the task resumes from its checkpoint and validates;
#   - a fourth host whose application reports a forced finding: the finding is
#     in the ledger's findings although that result is outvoted, and the
#     periodic verification task, which ran while the grid validated, finds
#     it semiperfect with a certificate;
#   - a fifth host, honest, whose tasks report ten times the run time of
#     their replicas': granted the same credit.
# The campaign page, made by the project's periodic task: there while the
# campaign runs and made again after new results; its numbers equal the
# ledger's status; it lists the forced finding with its host and host 3's
# invalid results; the status page links to it; headless Chromium renders it
# (kept as an artifact, GRID_ARTIFACTS) with its plots drawn, and nothing it
# asks for leaves 127.0.0.1.
# Then: every campaign unit validated by two hosts' agreeing results and
# assimilated; every unit carries its own estimate, and the runtime the
# stock client expects for a task is within a factor of 2 of the CPU time it
# took for most tasks; the ledger shows measured against estimated CPU and
# the share of the forecast done; a sector heavier than the work cap
# (10^18, below 3·5·7·17·59) stops its run at the cap and the grid carries
# it on by itself at the gap priority until it is walked; every valid result is granted its unit's
# estimated work as credit, the same for every replica; every task's peak
# memory and disk stay within half the template's bounds; the ledger's
# counters per segment equal one uninterrupted
# standalone run of the same range; each unit's result ends where the next
# unit starts (no gap).
set -euo pipefail
: "${ABUNDIA_BIN:?}" "${ABUNDIA_SOURCE_DIR:?}" "${ABUNDIA_WRONG_COUNTER_BIN:?}" "${ABUNDIA_KILL_POINTS_BIN:?}"
src=$ABUNDIA_SOURCE_DIR
grid_sh=$src/scripts/local-grid.sh
export GRID_DIR=${GRID_DIR:-$(mktemp -d /tmp/abundia-grid-test-XXXXXX)}
export ABUNDIA_BIN
# The page is made every 20 s here (every few minutes on a real server).
export GRID_REPORT_PERIOD="20 s"
work=$(mktemp -d /tmp/abundia-grid-check-XXXXXX)
run_pid=
cleanup() {
  local status=$? left
  [ -z "$run_pid" ] || kill "$run_pid" 2>/dev/null || true
  bash "$grid_sh" down || true
  left=$(bash "$grid_sh" processes)
  [ -z "$left" ] || { echo "FAIL: after down the grid left processes $(tr '\n' ' ' <<< "$left")"; status=1; }
  if [ $status = 0 ]; then rm -rf "$GRID_DIR" "$work"; else echo "kept for a look: $GRID_DIR $work"; fi
  exit $status
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
# Killed past ctest's timeout (SIGKILL, no trap runs), the guard that up
# leaves behind takes the grid down.
export GRID_GUARD_PID=$$

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
project=$GRID_DIR/project
db() { mariadb --defaults-extra-file="$project/abundia/db.cnf" --batch --skip-column-names -e "$1"; }
client_hostid() { sed -n 's:.*<hostid>\([0-9]*\)</hostid>.*:\1:p' "$GRID_DIR/client$1/client_state.xml" | head -n 1; }
tool=
standalone() {   # standalone result of the work unit $1 into $2
  local d
  d=$(mktemp -d "$work/run-XXXXXX")
  cp "$1" "$d/inp.txt"
  (cd "$d" && "$ABUNDIA_BIN" > /dev/null)
  cp "$d/result.txt" "$2"
}
# Standalone runs of the work unit $1 to the end of its range, into $2.1,
# $2.2, ...: where a run stops at the work cap (mark t, its countdown not
# spent) the worker carries on from the path it reached, its counters
# cleared and that countdown as its sectors. Prints the number of runs.
standalone_covered() {
  local unit=$1 k=1
  standalone "$unit" "$2.$k"
  while [ "$(tail -n 1 "$2.$k")" = t ]; do
    { head -n 4 "$2.$k"; printf '0\n0\n0\n0\n'; sed -n '9,$p' "$2.$k" | sed '$d'; } > "$2.next"
    k=$((k + 1))
    standalone "$2.next" "$2.$k"
  done
  echo "$k"
}

# The app version is the release's x86_64 folder, made here, as a real
# server installs it.
if [ -z "${ABUNDIA_RELEASE:-}" ]; then
  release_dir=${BOINC_SERVER_BUILD:-$src/build-grid/boinc-server}/../grid-release
  rm -rf "$release_dir/apps"
  bash "$src/scripts/release.sh" --out "$release_dir" x86_64-pc-linux-gnu
  versions=("$release_dir"/apps/abundia/*)
  ABUNDIA_RELEASE=${versions[-1]}
  export ABUNDIA_RELEASE
fi
bash "$grid_sh" up
tool=$(sed -n 's/^ABUNDIA_GRID=//p' "$project/abundia/grid.conf")
url=$(sed -n 's/^http_port=//p' "$GRID_DIR/state"); url=http://127.0.0.1:$url/abundia/
boinccmd_of() {
  local i=$1; shift
  boinccmd --host "127.0.0.1:$(sed -n "s/^client${i}_port=//p" "$GRID_DIR/state")" \
    --passwd "$(cat "$GRID_DIR/client$i/gui_rpc_auth.cfg")" "$@"
}
# The unit that checkpoints half way goes to hosts 1 and 2 before anything
# else is there to send.
ckpt=ckpt_000000
mkdir -p "$project/abundia/plan/ckpt"
cp "$src/examples/sample-1e13-checkpoint.txt" "$project/abundia/plan/ckpt/$ckpt"
# Made by hand, as an operator would, with its credit from BOINC's default
# estimate (3600e9).
# The project's settings for the subshell only (bin/abundia_env is checked on its own).
# shellcheck source=/dev/null
(cd "$project" && . bin/abundia_env && bin/stage_file --copy "abundia/plan/ckpt/$ckpt" > /dev/null &&
  bin/create_work --appname abundia --wu_name "$ckpt" --priority 100 --credit "$(credit_of_fpops 3600e9)" \
    --wu_template templates/abundia_in --result_template templates/abundia_out "$ckpt")

for ((t = 0; t < 60; t++)); do
  [ "$(db "select count(*) from result r join workunit w on r.workunitid = w.id
           where w.name = '$ckpt' and r.server_state = 4")" = 2 ] && break
  for i in 1 2; do boinccmd_of "$i" --project "$url" update > /dev/null 2>&1 || true; done
  sleep 3
done
bash "$grid_sh" host 3 "$ABUNDIA_WRONG_COUNTER_BIN"
bash "$grid_sh" host 4 "$ABUNDIA_KILL_POINTS_BIN" ABUNDIA_TEST_FINDING=1
# Host 5 is honest but dawdles a minute before each task ends: the run time
# its client reports is many times the work's.
bash "$grid_sh" host 5 "$ABUNDIA_WRONG_COUNTER_BIN" ABUNDIA_WRONG_COUNTER=0 ABUNDIA_TEST_SLEEP=60

bash "$grid_sh" run & run_pid=$!

# While the campaign runs: hosts 3 and 4 take one fetch of work each, and the
# client running the checkpointing unit is killed once it has checkpointed.
killed='' stopped3='' stopped4='' stopped5=''
# The runtime each client expects for a task before it starts it.
note_estimates() {
  local i
  for i in 1 2; do
    boinccmd_of "$i" --get_tasks 2>/dev/null | awk '
      /^   name: / { name = $2 }
      /^   fraction done: / { done = $3 }
      /^   estimated CPU time remaining: / { if (done + 0 == 0) print name, $5 }' >> "$work/estimates.txt" || true
  done
}
page=$project/html/user/campaign
page_figure() { sed -n "s:.*id=\"status-$1\">\([^<]*\)<.*:\1:p" "$page/index.html" 2> /dev/null | head -n 1; }
page_made() { sed -n 's:.*<span id="made">\([^<]*\)<.*:\1:p' "$page/index.html" 2> /dev/null | head -n 1; }
first_page='' page_renewed=''
while kill -0 "$run_pid" 2>/dev/null; do
  note_estimates
  # The page while the campaign runs: seen with some units done, then seen
  # again, made later, with more done.
  if [ -f "$page/index.html" ]; then
    done_now=$(page_figure 'done')
    if [ -z "$first_page" ] && [ "${done_now:-0}" -gt 0 ]; then
      first_page="$(page_made)|$done_now"
      echo "campaign page while the campaign runs: made $(page_made), $done_now units done"
    elif [ -n "$first_page" ] && [ -z "$page_renewed" ] && [ "$(page_made)" != "${first_page%|*}" ] &&
      [ "${done_now:-0}" -gt "${first_page#*|}" ]; then
      page_renewed=1
      echo "campaign page made again: made $(page_made), $done_now units done"
    fi
  fi
  for i in 3 4 5; do
    v=stopped$i
    if [ -z "${!v}" ] && boinccmd_of "$i" --get_tasks 2>/dev/null | grep -q '^   name: '; then
      boinccmd_of "$i" --project "$url" nomorework; printf -v "$v" 1
    fi
  done
  if [ -z "$killed" ]; then
    for i in 1 2; do
      if grep -q "\\[checkpoint\\] result ${ckpt}_[0-9]* checkpointed" "$GRID_DIR/logs/client$i.log" 2>/dev/null; then
        client_pid=$(cat "$GRID_DIR/pids/client$i")
        app_pids=$(ps -o pid= --ppid "$client_pid" || true)
        echo "killing client $i ($client_pid) and its application ($app_pids) after the checkpoint"
        # shellcheck disable=SC2086  # a list of pids, split into one argument each
        kill -9 "$client_pid" $app_pids 2>/dev/null || true
        sleep 2
        bash "$grid_sh" start-host "$i"
        killed=$i
        break
      fi
    done
  fi
  sleep 2
done
wait "$run_pid" || { run_pid=; fail "the campaign did not finish"; exit 1; }
run_pid=
# The periodic task that verifies findings ran while the grid validated.
verify_log() { cat "$project"/log_*/abundia_verify.out 2>/dev/null; }
runs_during_campaign=$(verify_log | grep -c 'finding lines verified:' || true)
[ -n "$killed" ] || fail "no client ran the checkpointing unit to its checkpoint"
{ [ -n "$stopped3" ] && [ -n "$stopped4" ] && [ -n "$stopped5" ]; } || fail "hosts 3, 4 and 5 did not all get work"
[ -n "$first_page" ] || fail "no campaign page while the campaign ran"
[ -n "$page_renewed" ] || fail "the campaign page was not made again after new results"

# Every unit, the fault ones too, must come to an end, and the gaps of
# runs stopped at the work cap be closed by the grid.
for ((t = 0; t < 90; t++)); do
  left=$(db "select count(*) from workunit where assimilate_state <> 2")
  open_gaps=$("$tool" ledger --db "$project/abundia/ledger" status |
    awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "gaps") c = i } NR == 2 { print $c }')
  [ "$left" = 0 ] && [ "$open_gaps" = 0 ] && break
  for i in 1 2; do boinccmd_of "$i" --project "$url" update > /dev/null 2>&1 || true; done
  sleep 10
done
[ "$left" = 0 ] || fail "$left units not assimilated"
bash "$grid_sh" status > "$work/status.txt"
cat "$work/status.txt"

# Every campaign unit: a canonical result, assimilated, two hosts agreeing.
# The plan's units; the units the grid made to close gaps are NAME-gapK.
campaign="(name like 'e13\\_%' or name like 'e21\\_%' or name like 'e18\\_%') and name not like '%-gap%'"
gap_units="name like 'e18\\_%-gap%'"
while read -r name canonical state hosts; do
  { [ "$canonical" != 0 ] && [ "$state" = 2 ] && [ "$hosts" -ge 2 ]; } \
    || fail "$name: canonical $canonical, assimilate state $state, $hosts hosts with valid results"
done < <(db "select w.name, w.canonical_resultid, w.assimilate_state,
               (select count(distinct r.hostid) from result r where r.workunitid = w.id and r.validate_state = 1)
             from workunit w where ($campaign) or ($gap_units)")
[ "$(db "select count(*) from workunit where $campaign")" = 21 ] || fail "the campaign does not have 21 units"


# The output file of the canonical result of unit $1 (the file deleter keeps
# result files on this grid).
canonical_file() {
  local rname
  rname=$(db "select r.name from result r join workunit w on r.id = w.canonical_resultid where w.name = '$1'")
  find "$project/upload" -name "${rname}_r*_0" | head -n 1
}

# The unit of the heavy sector stopped at the work cap, and the grid
# carried it on by itself: units made by the work generator at the gap
# priority, sent to reliable hosts only with the shortened deadline.
[ "$(tail -n 1 "$(canonical_file e18_000000)")" = t ] || fail "e18_000000 did not stop at the work cap"
gap_count=$(db "select count(*) from workunit where $gap_units")
[ "$gap_count" -ge 1 ] || fail "no unit carried e18_000000 on"
bad=$(db "select name from workunit where ($gap_units) and priority <> 1000")
[ -z "$bad" ] || fail "gap units not at priority 1000: $bad"
bad=$(db "select concat(r.name, ' ', r.report_deadline - r.sent_time, ' s of ', w.delay_bound)
          from result r join workunit w on w.id = r.workunitid
          where (${gap_units/name/w.name}) and r.sent_time > 0 and r.report_deadline - r.sent_time > 0.51 * w.delay_bound")
[ -z "$bad" ] || fail "gap units' tasks sent without the reliable hosts' shortened deadline: $bad"
# It carries its own estimate (the ledger's, of the stretch it walks), as
# rsc_fpops_est and so as credit.
made=$(grep -h "created e18_000000-gap1 " "$project"/log_*/abundia_work_generator.log | head -n 1)
read -r gap_est gap_scale < <(sed -n 's/.*(estimate \([0-9.]*\) s, scaled by \([0-9.]*\):.*/\1 \2/p' <<< "$made")
gap_fpops=$(db "select rsc_fpops_est from workunit where name = 'e18_000000-gap1'")
awk -v e="${gap_est:-0}" -v s="${gap_scale:-0}" -v f="${gap_fpops:-0}" 'BEGIN { exit !(e > 0 && f > 0 && (e * s * 1e9 - f) ^ 2 < (1e-5 * f) ^ 2) }' ||
  fail "e18_000000-gap1 does not carry its own estimate: '$made', rsc_fpops_est $gap_fpops"
echo "e18_000000 carried on by $gap_count units the grid made"

# The ledger: its counter totals equal uninterrupted standalone runs of the
# same ranges (each segment's start with all its sectors, carried on where
# a run stops at the work cap, and the checkpointing unit), every unit is
# done, and there is no gap.
ledger=$project/abundia/ledger
expected=(0 0 0)
add_expected() {
  local k=0 line
  for line in 5 6 8; do
    expected[k]=$((expected[k] + $(sed -n ${line}p "$1"))); k=$((k + 1))
  done
}
while read -r seg start _; do
  # Units cut by CPU time hold different numbers of sectors.
  sectors=$(tail -n +2 "$project/abundia/plan/$seg/manifest.csv" | awk -F, '{ s += $3 } END { print s }')
  { head -n 8 "$start"; echo "$sectors"; tail -n +10 "$start"; } > "$work/$seg-whole.txt"
  runs=$(standalone_covered "$work/$seg-whole.txt" "$work/$seg-whole.result")
  for ((k = 1; k <= runs; k++)); do add_expected "$work/$seg-whole.result.$k"; done
  [ "$seg" != e18 ] || [ "$runs" = $((gap_count + 1)) ] ||
    fail "the heavy sector takes $runs standalone runs, the grid ran it in $((gap_count + 1)) units"
done < <(sed -e '/^#/d' -e '/^$/d' "$project/abundia/campaign")
standalone "$src/examples/sample-1e13-checkpoint.txt" "$work/ckpt.result"
# That unit starts with counters of its own; the ledger counts what it adds.
{ head -n 4 "$work/ckpt.result"; for line in 5 6 7 8; do
    echo $(($(sed -n ${line}p "$work/ckpt.result") - $(sed -n ${line}p "$src/examples/sample-1e13-checkpoint.txt"))); done
  tail -n +9 "$work/ckpt.result"; } > "$work/ckpt.added"
add_expected "$work/ckpt.added"
"$tool" ledger --db "$ledger" status > "$work/ledger-status.csv"
column() { awk -F, -v name="$1" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == name) c = i } NR == 2 { print $c }' "$work/ledger-status.csv"; }
units_expected=$((22 + gap_count))
{ [ "$(column units)" = $units_expected ] && [ "$(column 'done')" = $units_expected ] && [ "$(column failed)" = 0 ]; } \
  || fail "ledger: $(column units) units, $(column 'done') done, $(column failed) failed; $units_expected done expected"
[ "$(column gaps)" = 0 ] || fail "ledger: $(column gaps) gaps"
k=0
for name in tested divisor_work checksum; do
  [ "$(column $name)" = "${expected[k]}" ] || fail "ledger: $name totals $(column $name), uninterrupted runs give ${expected[k]}"
  k=$((k + 1))
done

# Estimates: every campaign unit has its own rsc_fpops_est, a bound 50 times
# it (at least an hour of the reference host) and a delay bound of at least
# three days.
[ "$(db "select count(distinct rsc_fpops_est) from workunit where $campaign")" -ge 10 ] \
  || fail "the campaign's units do not carry their own rsc_fpops_est"
bad=$(db "select name from workunit where ($campaign) and (rsc_fpops_est <= 0
            or rsc_fpops_bound < least(49.99 * rsc_fpops_est, 3599e9) or delay_bound < 259200)")
[ -z "$bad" ] || fail "units with a bound or delay bound below the rule: $bad"
# Credit: every valid result is granted its unit's estimated work on
# BOINC's scale (200 a day of 1 GFLOPS), the same for every replica.
bad=$(db "select concat(w.name, ': result ', r.id, ' granted ', r.granted_credit, ', rsc_fpops_est ', w.rsc_fpops_est)
          from result r join workunit w on w.id = r.workunitid
          where r.validate_state = 1 and abs(r.granted_credit - w.rsc_fpops_est * 200 / 86400e9)
                > 1e-5 * w.rsc_fpops_est * 200 / 86400e9")
[ -z "$bad" ] || fail "results not granted rsc_fpops_est * 200 / 86400e9: $bad"
[ "$(db "select count(*) from result where validate_state = 1 and granted_credit > 0")" -ge 40 ] ||
  fail "fewer than 40 valid results with credit"
bad=$(db "select w.name from workunit w join result r on r.workunitid = w.id where r.validate_state = 1
          group by w.id having count(distinct r.granted_credit) > 1")
[ -z "$bad" ] || fail "units whose valid results were granted different credit: $bad"
# Host 5 reported a run time at least ten times its replicas' and was
# granted the same credit (checked above for every unit).
host5=$(client_hostid 5)
dawdled=$(db "select count(*) from result r where r.hostid = $host5 and r.validate_state = 1 and r.elapsed_time >= 10 *
                (select min(o.elapsed_time) from result o where o.workunitid = r.workunitid and o.hostid <> $host5
                 and o.validate_state = 1)")
[ "${dawdled:-0}" -ge 1 ] || fail "no valid result of host 5 with ten times its replica's run time: $(db "select
  r.name, r.elapsed_time, r.validate_state, r.granted_credit from result r where r.hostid = $host5")"
# Memory and disk: every task's peak as its client reported it stays within
# half the template's bounds.
read -r peak_ws peak_disk mem_bound disk_bound < <(db "select max(r.peak_working_set_size), max(r.peak_disk_usage),
    min(w.rsc_memory_bound), min(w.rsc_disk_bound) from result r join workunit w on w.id = r.workunitid
    where r.outcome = 1")
echo "tasks' peak working set $peak_ws bytes, disk $peak_disk bytes; bounds $mem_bound and $disk_bound"
awk -v p="$peak_ws" -v d="$peak_disk" -v m="$mem_bound" -v b="$disk_bound" 'BEGIN { exit !(p > 0 && 2 * p <= m && 2 * d <= b) }' ||
  fail "a task's peak (working set $peak_ws, disk $peak_disk) is not within half the bounds ($mem_bound, $disk_bound)"
# The runtime the stock client expected for each task against the CPU time
# it took (the elapsed time adds the client library's pause of 2 s at exit,
# which would swamp units of a second).
compared=0 within=0
while read -r name expected; do
  cpu=$(db "select cpu_time from result where name = '$name' and outcome = 1 and cpu_time > 0")
  [ -n "$cpu" ] || continue
  compared=$((compared + 1))
  awk -v e="$expected" -v c="$cpu" 'BEGIN { exit !(e <= 2 * c && c <= 2 * e) }' && within=$((within + 1))
  echo "estimate $name: expected $expected s, took $cpu s of CPU"
done < <(sort -u -k1,1 "$work/estimates.txt" 2>/dev/null | grep -E '^(e13|e21)_')
[ "$compared" -ge 10 ] || fail "only $compared tasks' estimates could be compared"
[ $((3 * within)) -ge $((2 * compared)) ] || fail "only $within of $compared tasks expected within a factor 2 of their CPU time"
"$tool" ledger --db "$ledger" status > "$work/ledger-status.csv"
# A ratio for every campaign unit whose canonical result carries a CPU time
# (the client reports none, 0, for some tasks of a few milliseconds), the
# units that closed gaps with their own estimates too.
timed=$(db "select count(*) from workunit where (($campaign) or ($gap_units)) and exists
             (select 1 from result r where r.id = workunit.canonical_resultid and r.cpu_time > 0)")
{ [ "$(column estimated_results)" = "$timed" ] && [ "$timed" -ge 10 ] && [ -n "$(column cpu_over_estimate_median)" ]; } \
  || fail "ledger: measured against estimated CPU for $(column estimated_results) results, $timed units with a CPU time"
{ [ -n "$(column share_done)" ] && awk -v s="$(column share_done)" 'BEGIN { exit !(s > 0 && s <= 1.5) }'; } \
  || fail "ledger: no share of the forecast done ('$(column share_done)')"
cat "$work/ledger-status.csv"

# Wrong answer: host 3's results are invalid, their units got a further
# replica, and the canonical result is the standalone one.
host3=$(client_hostid 3)
wrong=$(db "select workunitid from result where hostid = $host3 and validate_state = 2")
[ -n "$wrong" ] || fail "no result of host 3 was found invalid"
[ -z "$(db "select id from result where hostid = $host3 and validate_state = 1")" ] || fail "a result of host 3 was accepted"
for wu in $wrong; do
  name=$(db "select name from workunit where id = $wu")
  n=$(db "select count(*) from result where workunitid = $wu")
  [ "$n" -ge 3 ] || fail "$name: host 3's wrong result did not bring a further replica ($n results)"
  standalone "$(ls "$project"/abundia/plan/*/"$name")" "$work/$name.result"
  cmp -s "$work/$name.result" "$(canonical_file "$name")" || fail "$name: the canonical result is not the right one"
done

# Killed client: its task resumed from the checkpoint and validated.
if [ -n "$killed" ]; then
  hostk=$(client_hostid "$killed")
  row=$(db "select validate_state from result r join workunit w on r.workunitid = w.id
            where w.name = '$ckpt' and r.hostid = $hostk")
  [ "$row" = 1 ] || fail "the killed client's result of $ckpt is not valid (validate state '$row')"
  db "select stderr_out from result r join workunit w on r.workunitid = w.id
      where w.name = '$ckpt' and r.hostid = $hostk" | grep -q 'resuming from ckpt\.txt' \
    || fail "the killed client's task did not resume from its checkpoint"
  cmp -s "$work/ckpt.result" "$(canonical_file "$ckpt")" || fail "$ckpt: the canonical result is not the standalone one"
fi

# Forced finding: host 4's finding is in the ledger's findings, with its host.
host4=$(client_hostid 4)
"$tool" ledger --db "$ledger" findings > "$work/findings.csv"
awk -F, -v h="$host4" '$3 == h && /WEIRD ODD/ { found = 1 } END { exit !found }' "$work/findings.csv" \
  || { fail "host 4's forced finding is not in the ledger"; cat "$work/findings.csv"; }

# Verified findings: the periodic task (the grid's cron loop runs it, and
# so does this wait) decides every finding line. Host 4's forced finding
# is a candidate the worker itself found semiperfect: the verdict is
# semiperfect, with a certificate that holds, and no alert is raised.
[ "$runs_during_campaign" -ge 1 ] || fail "the verification task did not run during the campaign"
for ((t = 0; t < 60; t++)); do
  (cd "$project" && /usr/bin/python3 bin/start --cron-tasks > /dev/null 2>&1) || true
  "$tool" ledger --db "$ledger" findings > "$work/findings.csv"
  ! grep -q ',unverified,' "$work/findings.csv" && break
  sleep 5
done
read -r number verdict certificate < <(awk -F, -v h="$host4" '$3 == h && /WEIRD ODD/ {
  split($5, w, " "); print w[1], $6, $7; exit }' "$work/findings.csv") || true
[ "$verdict" = semiperfect ] || { fail "host 4's finding ${number:-?} is '${verdict:-unverified}', not semiperfect"; cat "$work/findings.csv"; verify_log; }
python3 - "${number:-0}" "${certificate:-0}" <<'PY' || fail "the certificate of host 4's finding $number does not hold: $certificate"
import sys
n, terms = int(sys.argv[1]), [int(t) for t in sys.argv[2].split('+')]
sys.exit(0 if sum(terms) == n and len(set(terms)) == len(terms) and all(0 < d < n and n % d == 0 for d in terms) else 1)
PY
"$tool" ledger --db "$ledger" status > "$work/ledger-status.csv"
{ [ "$(column findings_unverified)" = 0 ] && [ "$(column findings_weird)" = 0 ] && [ "$(column findings_semiperfect)" -ge 1 ]; } \
  || fail "ledger: findings $(column findings_unverified) unverified, $(column findings_semiperfect) semiperfect, $(column findings_weird) weird"
[ ! -e "$project/WEIRD_NUMBER_FOUND" ] || fail "an alert was raised: $(cat "$project/WEIRD_NUMBER_FOUND")"
verify_log | grep -q "': semiperfect in " || fail "the task's log does not show the verdict"

# The campaign page, once made after the last result: the same figures as
# the ledger's status, the forced finding with its host (named from the
# project's database), host 3 among the hosts whose results were invalid.
settled=$(date +%s)
for ((t = 0; t < 60; t++)); do
  made=$(page_made)
  [ -n "$made" ] && [ "$(date -d "$made" +%s)" -gt "$settled" ] && break
  (cd "$project" && /usr/bin/python3 bin/start --cron-tasks > /dev/null 2>&1) || true
  sleep 2
done
{ [ -n "$made" ] && [ "$(date -d "$made" +%s)" -gt "$settled" ]; } || fail "the campaign page was not made after the campaign"
"$tool" ledger --db "$ledger" status > "$work/ledger-status.csv"
for name in $(head -n 1 "$work/ledger-status.csv" | tr , ' '); do
  [ "$(page_figure "$name")" = "$(column "$name")" ] ||
    fail "campaign page: $name is $(page_figure "$name"), the ledger's status says $(column "$name")"
done
# The credit granted in all, from the project's database.
credit_sum=$(db "select sum(granted_credit) from result where validate_state = 1 and hostid > 0")
page_credit=$(sed -n 's:.*<span id="credit-total">\([^<]*\)<.*:\1:p' "$page/index.html" | head -n 1)
{ [ -n "$page_credit" ] && [ "$page_credit" = "$(awk -v c="$credit_sum" 'BEGIN { printf "%.2f", c }')" ]; } ||
  fail "campaign page: credit granted '$page_credit', the project's database says $credit_sum"
grep -q "WEIRD ODD!!!</td><td>[^<]*</td><td>[^<]*</td><td>$host4 (host4)</td><td>semiperfect</td><td><details>" "$page/index.html" ||
  fail "the campaign page does not list host 4's forced finding with its host"
invalid_hosts=$(sed -n '/id="invalid-hosts"/,/<\/table>/p' "$page/index.html")
grep -q "<tr><td>$host3</td><td>host3</td>" <<< "$invalid_hosts" ||
  fail "the campaign page does not list host 3 among the hosts whose results were invalid"
# (fetched whole first: grep -q would leave early and, under pipefail, fail curl)
curl -sf "${url}server_status.php" > "$work/server_status.html" || fail "the status page does not answer"
grep -q 'href="campaign/"' "$work/server_status.html" || fail "the status page has no link to the campaign page"
if grep -Eq '(src|href)="([A-Za-z]+:|//)' "$page/index.html"; then fail "the campaign page names an outside address"; fi

# Rendered by headless Chromium from the project's site: every name but
# 127.0.0.1 resolves to nothing and anything else would go to a proxy
# where nothing listens; the network log shows where it connected.
artifacts=${GRID_ARTIFACTS:-$work/artifacts}
mkdir -p "$artifacts"
shot=$artifacts/campaign-page.png
rm -f "$shot"
timeout 180 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/chromium" --host-resolver-rules="MAP * ~NOTFOUND, EXCLUDE 127.0.0.1" \
  --proxy-server=http://127.0.0.1:9 --log-net-log="$work/netlog.json" \
  --window-size=1100,3400 --hide-scrollbars --screenshot="$shot" "${url}campaign/" > "$work/chromium.log" 2>&1 ||
  fail "chromium did not render the campaign page (see $work/chromium.log)"
echo "campaign page rendered: $shot"
rm -rf "$artifacts/campaign"
cp -r "$page" "$artifacts/campaign"
# The plots: throughput (blue), sectors (red), the units along the walk of
# the chains e13 (green) and e21 (purple; e18, orange between them, is two
# points only).
python3 "$src/tests/grid/page_rendering.py" pixels "$shot" '#1f77b4' '#d62728' '#2ca02c' '#9467bd' ||
  fail "the rendered campaign page is blank or lacks a plot"
python3 "$src/tests/grid/page_rendering.py" netlog "$work/netlog.json" || fail "chromium connected beyond 127.0.0.1"
images=$(grep -c 'GET /abundia/campaign/page-[0-9]*/[a-z]*\.png' "$GRID_DIR/logs/apache-access.log" || true)
[ "$images" -ge 2 ] || fail "the site did not serve the page's images ($images requests)"

# Code signing: the private key is not on the server, every file of the
# installed version has its signature, and the hosts ran it (a download
# whose signature fails is an error on the host, and the campaign above
# would not have finished).
[ ! -e "$project/keys/code_sign_private" ] || fail "the code-signing private key is on the server"
for f in "$project"/apps/abundia/*/*/*; do
  case $f in *.sig | */version.xml) continue ;; esac
  [ -s "$f.sig" ] || fail "$f has no signature"
done
if grep -qi 'signature' "$GRID_DIR"/logs/client[12].log; then
  fail "a host complained of a signature: $(grep -i signature "$GRID_DIR"/logs/client[12].log | head -n 3)"
fi
# What the web server's user (www-data) may touch: nothing that the
# project's owner runs or takes commands from, no private key and no
# database password.
# shellcheck disable=SC2012  # the one log folder make_project made
for f in config.xml bin/start bin/abundia_check abundia/grid.conf keys "$(basename "$(ls -d "$project"/log_* | head -n 1)")"; do
  ! runuser -u www-data -- test -w "$project/$f" || fail "the web server can write $f"
done
for f in keys/upload_private abundia/db.cnf; do
  ! runuser -u www-data -- test -r "$project/$f" || fail "the web server can read $f"
done
! runuser -u www-data -- ls "$project/keys" > /dev/null 2>&1 || fail "the web server can list keys/"
runuser -u www-data -- test -r "$project/keys/upload_public" || fail "the upload handler can't read keys/upload_public"

# Uploads larger than the output template's max_nbytes are refused by the
# upload handler itself, and so is a max_nbytes the server did not sign:
# sent as a client sends an upload, with the signed file description of
# a result of the campaign. Its file on the server stays as it was.
upload_url=$(sed -n 's:.*<upload_url>\(.*\)</upload_url>.*:\1:p' "$project/config.xml")
rname=$(db "select r.name from result r join workunit w on r.id = w.canonical_resultid where w.name like 'e13\\_%' limit 1")
file_info=$(db "select xml_doc_in from result where name = '$rname'" | sed 's/\\n/\n/g' |
  awk '/<file_info>/ { inside = 1 } inside { print } /<\/file_info>/ { if (inside) exit }')
output=$(canonical_file "${rname%_*}")
cp "$output" "$work/output-before"
upload_request() {   # file description, bytes claimed
  printf '<data_server_request>\n<core_client_major_version>7</core_client_major_version>\n'
  printf '<core_client_minor_version>20</core_client_minor_version>\n<core_client_release>5</core_client_release>\n'
  printf '<file_upload>\n%s\n<nbytes>%s</nbytes>\n<md5_cksum>0</md5_cksum>\n<offset>0</offset>\n<data>\n' "$1" "$2"
  head -c "$2" /dev/zero
}
grep -q '<xml_signature>' <<< "$file_info" || fail "the result's file description carries no upload signature: $file_info"
limit=$(sed -n 's:.*<max_nbytes>\([0-9]*\)</max_nbytes>.*:\1:p' <<< "$file_info")
reply=$(upload_request "$file_info" $((limit + 1)) | curl -s --data-binary @- "$upload_url")
grep -q 'exceeds limit' <<< "$reply" || fail "an upload of $((limit + 1)) bytes (limit $limit) was not refused: $reply"
# shellcheck disable=SC2001  # the first limit on each line, as sed replaces it
forged=$(sed "s:<max_nbytes>$limit</max_nbytes>:<max_nbytes>100000000</max_nbytes>:" <<< "$file_info")
reply=$(upload_request "$forged" $((limit + 1)) | curl -s --data-binary @- "$upload_url")
grep -q 'invalid signature' <<< "$reply" || fail "an upload with a max_nbytes of its own was not refused: $reply"
cmp -s "$work/output-before" "$output" || fail "a refused upload changed $output"

[ $failures = 0 ]
