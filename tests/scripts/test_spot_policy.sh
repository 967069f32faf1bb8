#!/usr/bin/env bash
# The policy for results accepted alone, through the project's scripts with
# the real abundia-grid and worker, and stand-ins for the database client
# and BOINC's create_work and stage_file:
#   - under the spot policy a result that BOINC's adaptive replication lets
#     through alone is spot-checked by the validator's script: its trail
#     walked again, the verdict in the ledger; a trail forged in one counter,
#     or none at all, makes the result invalid; a unit sent to two hosts, or
#     the adaptive policy, has no spot check;
#   - a check slower than the validator may wait is accepted, queued and
#     finished by abundia_spot_check, which on a mismatch makes the result
#     invalid and zeroes its host's record (the host is caught), and
#     abundia_recheck then computes again, by two hosts, the unit the host
#     alone vouched for;
#   - a unit drawn for a random re-check is computed again once assimilated,
#     and the assimilator catches the first result's host when the
#     re-check's outcome differs from it, and only then.
set -u
src=${ABUNDIA_SOURCE_DIR:?}
worker=${ABUNDIA_BIN:?}
grid_tool=${ABUNDIA_GRID:?}
tmp=$(mktemp -d /tmp/abundia-spot-policy-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

project=$tmp/project state=$tmp/state
mkdir -p "$project/bin" "$project/abundia/plan" "$tmp/path" "$state"
cp "$src"/server/bin/abundia_* "$project/bin/"
printf '[client]\n' > "$project/abundia/db.cnf"
export PATH=$tmp/path:$PATH STATE=$state

# The database client: every statement logged to $STATE/queries; the
# answers the scripts need, from $STATE.
cat > "$tmp/path/mariadb" <<'SH'
#!/usr/bin/env bash
q=${*: -1}
printf '%s\n' "$q" >> "$STATE/queries"
case $q in
  *"from result where name ="*) printf '%s\t5\t2.5\n' "$(cat "$STATE/result-id")" ;;
  *"w.target_nresults = 1 and a.target_nresults > 1"*) printf 'e13_000000\t%s\n' "$(cat "$STATE/alone")" ;;
  *"select distinct hostid from result where validate_state = 2"*) cat "$STATE/caught" 2>/dev/null || true ;;
  *"select rsc_fpops_est, rsc_fpops_bound"*) printf '1e9\t1e11\t86400\n' ;;
  *"w.canonical_resultid = 17"*) cat "$STATE/ready" 2>/dev/null || echo 0 ;;
  *"where w.id = 91"*) printf 'e13_000000-recheck\t18\t6\t2.0\n' ;;
esac
SH
# BOINC's tools in the project's bin/: each call logged.
for t in stage_file create_work; do
  cat > "$project/bin/$t" <<SH
#!/usr/bin/env bash
echo "$t \$*" >> "\$STATE/boinc"
SH
done
# abundia-grid, slowed down for the spot check by $STATE/spot-delay seconds.
cat > "$tmp/path/slow-grid" <<SH
#!/usr/bin/env bash
[ "\$1" != spot-check ] || sleep "\$(cat "\$STATE/spot-delay" 2>/dev/null || echo 0)"
exec "$grid_tool" "\$@"
SH
chmod 755 "$tmp/path/mariadb" "$tmp/path/slow-grid" "$project/bin/stage_file" "$project/bin/create_work"
ledger=$tmp/ledger
printf 'ABUNDIA_GRID=%s\nLEDGER=%s\n' "$tmp/path/slow-grid" "$ledger" > "$project/abundia/grid.conf"

# A unit of 10^13 whose trail has several stretches, and its honest run.
"$grid_tool" plan --out "$project/abundia/plan/e13" --sectors 2 --units 1 --prefix e13 \
  "$src/server/starts/e13.txt" > /dev/null 2>&1 || fail "plan failed"
run=$tmp/run
mkdir -p "$run" && cp "$project/abundia/plan/e13/e13_000000" "$run/inp.txt"
(cd "$run" && "$worker" > /dev/null 2>&1) || fail "the worker failed"
[ "$(grep -c '^p ' "$run/trail.txt")" -ge 3 ] || fail "the unit's trail has fewer than 3 points"
up=$tmp/upload
mkdir -p "$up"
cp "$run/result.txt" "$up/honest_result"
cp "$run/trail.txt" "$up/honest_trail"
# A forger's trail: the checksum of its first point one higher, so that the
# first stretch, which every spot check walks, cannot agree.
awk '!done && $1 == "p" { $6 = $6 + 1; done = 1 } { print }' "$run/trail.txt" > "$up/forged_trail"
cmp -s "$up/honest_trail" "$up/forged_trail" && fail "the forged trail is the honest one"

# Writes the policy file: POLICY [NAME=VALUE...].
policy() {
  printf 'REPLICATION=%s\n' "$1" > "$project/abundia/policy.conf"
  shift
  printf '%s\n' "$@" >> "$project/abundia/policy.conf"
}
# Uploads result.txt and the trail TRAIL ("none": no trail) as the host's
# files, and runs the validator's script on them; prints its status.
validate() {
  rm -f "$up"/e13_000000_0_r42_*
  cp "$up/honest_result" "$up/e13_000000_0_r42_0"
  [ "$1" = none ] || cp "$up/$1_trail" "$up/e13_000000_0_r42_2"
  "$project/bin/abundia_check" "$up/e13_000000_0_r42_0" "$up/e13_000000_0_r42_1" "$up/e13_000000_0_r42_2" \
    2> "$tmp/err" > /dev/null
  echo $?
}
# The ledger's status figures NAME... as "VALUE|VALUE...".
figures() {
  "$grid_tool" ledger --db "$ledger" status --json |
    python3 -c 'import json, sys; s = json.load(sys.stdin); print("|".join(str(s[k]) for k in sys.argv[1:]))' "$@"
}
spot_rows() { figures spot_checks spot_checks_failed; }

# result id | policy | alone (1: the unit asks for one result) | trail | status | spot checks in the ledger
# after, failed of them
cases=(
  "21|spot|1|honest|0|1|0"
  "22|spot|1|forged|1|2|1"
  "23|spot|1|none|1|3|2"
  "24|spot|0|forged|0|3|2"
  "25|adaptive|1|forged|0|3|2"
)
for c in "${cases[@]}"; do
  IFS='|' read -r rid pol alone trail want checks failed <<< "$c"
  echo "$rid" > "$state/result-id"
  policy "$pol" SPOT_EXTRA=2 SPOT_SECONDS=60
  echo "$alone" > "$state/alone"
  got=$(validate "$trail")
  [ "$got" = "$want" ] || fail "case '$c': abundia_check ended with $got, $want expected: $(cat "$tmp/err")"
  [ "$(spot_rows)" = "$checks|$failed" ] || fail "case '$c': the ledger holds spot checks '$(spot_rows)', '$checks|$failed' expected"
done
# Each result judged once: the first again adds nothing.
validate honest > /dev/null
[ "$(figures results_checked campaign_cpu_s)" = "5|12.5" ] ||
  fail "the ledger did not record each judged result once with its run time: $(figures results_checked campaign_cpu_s)"
grep -q 'update result set validate_state = 2' "$state/queries" &&
  fail "the validator's script itself changed a result: $(grep update "$state/queries")"

# A slow check: accepted, queued, then found wrong off the validator's path.
ledger=$tmp/ledger2
printf 'ABUNDIA_GRID=%s\nLEDGER=%s\n' "$tmp/path/slow-grid" "$ledger" > "$project/abundia/grid.conf"
policy spot SPOT_EXTRA=2 SPOT_SECONDS=1
echo 17 > "$state/result-id"
echo 1 > "$state/alone"
echo 3 > "$state/spot-delay"
got=$(validate forged)
[ "$got" = 0 ] || fail "a slow spot check: abundia_check ended with $got, 0 expected: $(cat "$tmp/err")"
[ -d "$project/abundia/spot-queue/17" ] || fail "the slow spot check was not queued"
[ "$(spot_rows)" = "0|0" ] || fail "the check cut short recorded a verdict: $(spot_rows)"
echo 0 > "$state/spot-delay"
# The assimilator has taken the result as the unit's outcome by now.
"$grid_tool" ledger --db "$ledger" add --result-id 17 --host 5 --planned-elsewhere e13_000000 \
  "$up/e13_000000_0_r42_0" > /dev/null 2>&1 || fail "ledger add failed"
printf 'e13_000000\t17\t5\n' > "$state/caught"
: > "$state/queries" && : > "$state/boinc"
"$project/bin/abundia_spot_check" > "$tmp/spot.log" 2>&1 || fail "abundia_spot_check failed: $(cat "$tmp/spot.log")"
[ "$(spot_rows)" = "1|1" ] || fail "the queued check recorded '$(spot_rows)', one failed check expected"
[ -e "$project/abundia/spot-queue/17" ] && fail "the finished check is still queued"
grep -q 'update result set validate_state = 2, granted_credit = 0 where id = 17' "$state/queries" ||
  fail "the wrong result was not made invalid: $(cat "$state/queries")"
grep -q 'update host_app_version set consecutive_valid = 0' "$state/queries" ||
  fail "the host's record was not zeroed: $(cat "$state/queries")"
grep -q '^create_work .*--wu_name e13_000000-recheck --wu_template templates/abundia_recheck_in ' "$state/boinc" ||
  fail "the unit the host alone vouched for was not computed again by two: $(cat "$state/boinc") $(cat "$tmp/spot.log")"
[ "$(figures 'done' in_flight)" = "0|1" ] || fail "the ledger still counts the wrong result: $(figures 'done' in_flight)"

# Random re-checks: drawn always (rate 1), computed again once assimilated,
# and compared with the re-check's outcome by the assimilator.
for outcome in same differ; do
  policy adaptive RECHECK_RATE=1
  rm -f "$state/caught"
  rm -rf "$project/abundia/recheck-drawn"
  got=$(validate honest)
  [ "$got" = 0 ] || fail "random re-check ($outcome): abundia_check ended with $got: $(cat "$tmp/err")"
  [ -f "$project/abundia/recheck-drawn/e13_000000" ] || fail "random re-check ($outcome): the unit was not drawn"
  : > "$state/boinc"
  echo 1 > "$state/ready"
  "$project/bin/abundia_recheck" > "$tmp/recheck.log" 2>&1 || fail "abundia_recheck failed: $(cat "$tmp/recheck.log")"
  grep -q '^create_work .*--wu_name e13_000000-recheck ' "$state/boinc" ||
    fail "random re-check ($outcome): the drawn unit was not computed again: $(cat "$tmp/recheck.log")"
  cp "$up/honest_result" "$up/again_0"
  [ $outcome = same ] || sed -i '5s/.*/7/' "$up/again_0"
  : > "$state/queries"
  "$project/bin/abundia_assimilate" 91 "$up/again_0" > "$tmp/assimilate.log" 2>&1
  if [ $outcome = same ]; then
    grep -q 'update result set validate_state = 2' "$state/queries" &&
      fail "an agreeing re-check caught the host: $(cat "$tmp/assimilate.log")"
  else
    grep -q 'update result set validate_state = 2, granted_credit = 0 where id = 17' "$state/queries" ||
      fail "a re-check that differs did not catch the first result's host: $(cat "$tmp/assimilate.log")"
  fi
  [ -e "$project/abundia/recheck-drawn/e13_000000" ] && fail "random re-check ($outcome): the draw was kept after the compare"
done

[ $failures = 0 ] && echo "spot policy: all cases pass"
[ $failures = 0 ]
