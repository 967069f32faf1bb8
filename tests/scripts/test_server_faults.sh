#!/usr/bin/env bash
# The project's scripts when the database or the ledger is away for a while,
# with stand-ins for the database client, BOINC's tools and abundia-grid:
#   - the validator's script waits a short outage out (the database client
#     failing, the tool saying "try again later") and gives the verdict; it
#     says "try again later" itself (status 3) only when the outage outlasts
#     its wait, and an invalid result is invalid at once;
#   - what the host uploaded is never "try again later": a result.txt that
#     is missing or larger than the upload limit, or an err.txt larger than
#     it, is invalid at once without the tool reading it; a file of exactly
#     the limit goes to the tool; the compare script's two files likewise;
#   - err.txt, when there is one, goes to the tool with the result;
#   - the limit the scripts enforce is the output template's max_nbytes;
#   - the work generator creates every unit it planned exactly once, also
#     those whose create_work failed, before it plans further, and gives
#     each its own figures, also those whose figures the database failed;
#     a segment whose units are all planned gets the units the operator
#     adds to it; nothing is planned while more than two cushions of units
#     wait for the validator;
#   - it creates the units that close gaps (ledger gaps --write) once the
#     ledger changes, each once, at the gap priority, and leaves a range the
#     grid gave up on too often to the operator.
set -u
src=${ABUNDIA_SOURCE_DIR:?}
tmp=$(mktemp -d /tmp/abundia-server-faults-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

project=$tmp/project state=$tmp/state
mkdir -p "$project/bin" "$project/abundia/plan/e13" "$tmp/path" "$state"
cp "$src"/server/bin/abundia_* "$project/bin/"
printf '[client]\n' > "$project/abundia/db.cnf"
export PATH=$tmp/path:$PATH STATE=$state

# The database client: fails while $STATE/db-down holds a number above 0
# (counting it down), else answers the scripts' queries from $STATE.
cat > "$tmp/path/mariadb" <<'SH'
#!/usr/bin/env bash
down=$(cat "$STATE/db-down" 2>/dev/null || echo 0)
if [ "$down" -gt 0 ]; then echo $((down - 1)) > "$STATE/db-down"; echo "ERROR 2002: can't connect" >&2; exit 1; fi
q=${*: -1}
case $q in
  *"from result where name ="*) printf '17\t5\n' ;;
  *"from workunit where name in ("*)
    # The units created, with the credit their figures gave them (0 before).
    for name in $(grep -o "'[^']*'" <<< "$q" | tr -d "'"); do
      grep -qx "$name" "$STATE/created" 2>/dev/null || continue
      printf '%s\t%s\n' "$name" "$(cat "$STATE/credit-$name" 2>/dev/null || echo 0)"
    done ;;
  "start transaction; "*)
    if [ -e "$STATE/figures-fail-once" ]; then rm "$STATE/figures-fail-once"; echo "ERROR 1205: lock wait timeout" >&2; exit 1; fi
    tr ';' '\n' <<< "$q" | sed -n 's/^ *update workunit set .*canonical_credit = \([^ ]*\) where name = .\(.*\).$/\2 \1/p' |
      while read -r name credit; do echo "$credit" > "$STATE/credit-$name"; done
    tr ';' '\n' <<< "$q" | sed -n 's/^ *update/update/p' >> "$STATE/figures" ;;
  *"from workunit w where w.assimilate_state = 0"*) printf '0\t%s\n' "$(cat "$STATE/validating" 2>/dev/null || echo 0)" ;;
  *"from workunit where (name = "*)
    name=${q#*name = \'}; name=${name%%\'*}
    cat "$STATE/failed-$name" 2>/dev/null || echo 0 ;;
esac
SH
# abundia-grid: "check" ends with the statuses listed in $STATE/check, one
# per call (the last one again when they run out); "plan" adds the next
# units of its chain to the manifest, and "manifest" lists them (with no
# estimates); the calibration is 1. Every call is logged.
cat > "$tmp/path/abundia-grid" <<'SH'
#!/usr/bin/env bash
echo "$*" >> "$STATE/calls"
case $1 in
  check)
    n=$(grep -c '^check' "$STATE/calls")
    status=$(sed -n "${n}p" "$STATE/check"); [ -n "$status" ] || status=$(tail -n 1 "$STATE/check")
    exit "$status" ;;
  plan)
    while [ $# -gt 0 ]; do case $1 in --out) out=$2 ;; --prefix) prefix=$2 ;; --units) units=$2 ;; esac; shift; done
    [ -f "$out/manifest.csv" ] || echo name,first_path,sectors > "$out/manifest.csv"
    for ((i = 0; i < units; i++)); do
      k=$(($(wc -l < "$out/manifest.csv") - 1))
      unit=$(printf '%s_%06d' "$prefix" "$k")
      echo unit > "$out/$unit"
      echo "$unit,,2" >> "$out/manifest.csv"
    done ;;
  manifest)
    case $2 in
      --count) echo $(($(wc -l < "$3/manifest.csv") - 1)) ;;
      --from) tail -n +$(($3 + 2)) "$4/manifest.csv" | awk -F, '{ print $1, "-" }' ;;
    esac ;;
  compare) exit 0 ;;
  ledger)
    case $* in
      *" gaps --write "*)
        # The closing units' files, as the ledger writes them.
        for unit in $(tail -n +2 "$STATE/gaps.csv" | cut -d, -f5); do echo unit > "${*: -1}/$unit"; done
        cat "$STATE/gaps.csv" ;;
      *calibration) echo 1 ;;
    esac ;;
esac
SH
chmod 755 "$tmp/path/mariadb" "$tmp/path/abundia-grid"

# An upload of N bytes at PATH (N "none": no file there).
upload() {
  rm -f "$1"
  [ "$2" = none ] || head -c "$2" /dev/zero | tr '\0' x > "$1"
}
limit=$(sed -n 's/^UPLOAD_LIMIT=//p' "$src/server/bin/abundia_env")
[ -n "$limit" ] || fail "abundia_env sets no UPLOAD_LIMIT"
# The max_nbytes of result.txt's and err.txt's file descriptions (OUTFILE_0, OUTFILE_1).
max_nbytes=$(awk '/<name><OUTFILE_[01]\/><\/name>/ { f = 1 }
                  f && /<max_nbytes>/ { gsub(/[^0-9]/, ""); print; f = 0 }' "$src/server/templates/abundia_out")
[ "$max_nbytes" = "$(printf '%s\n%s' "$limit" "$limit")" ] ||
  fail "the output template's max_nbytes of result.txt and err.txt (${max_nbytes//$'\n'/ }) are not the scripts' upload limit $limit"

# The validator's script: database failures before the lookup | the tool's
# statuses | seconds it may wait | its exit status | the tool's calls |
# bytes of result.txt | bytes of err.txt ("none": not there).
cases=(
  "0|0|180|0|1|7|none"
  "1|3 0|180|0|2|7|none"
  "0|1|180|1|1|7|none"
  "0|3|5|3|2|7|none"
  "0|3|180|1|0|none|none"
  "0|0|180|0|1|$limit|$limit"
  "0|3|180|1|0|$((limit + 1))|none"
  "0|3|180|1|0|7|$((limit + 1))"
)
for c in "${cases[@]}"; do
  IFS='|' read -r db_down statuses wait want calls result_bytes err_bytes <<< "$c"
  printf 'ABUNDIA_GRID=%s\nLEDGER=%s\nABUNDIA_TRANSIENT_WAIT=%s\n' "$tmp/path/abundia-grid" "$tmp/ledger" "$wait" \
    > "$project/abundia/grid.conf"
  echo "$db_down" > "$state/db-down"
  tr ' ' '\n' <<< "$statuses" > "$state/check"
  : > "$state/calls"
  upload "$tmp/e13_000003_0_r42_0" "$result_bytes"
  upload "$tmp/e13_000003_0_r42_1" "$err_bytes"
  "$project/bin/abundia_check" "$tmp/e13_000003_0_r42_0" "$tmp/e13_000003_0_r42_1" 2> "$tmp/err"
  got=$?
  [ "$got" = "$want" ] || fail "case '$c': abundia_check ended with $got, $want expected: $(cat "$tmp/err")"
  [ "$(grep -c '^check' "$state/calls")" = "$calls" ] || fail "case '$c': the tool was called $(grep -c '^check' "$state/calls") times, $calls expected"
  [ "$calls" = 0 ] || grep -q -- '--result-id 17 --host 5' "$state/calls" ||
    fail "case '$c': the tool did not get the result's id and host: $(cat "$state/calls")"
  # err.txt, when uploaded, is checked with the result.
  if [ "$calls" != 0 ] && [ "$err_bytes" != none ]; then
    grep -q -- "--findings $tmp/e13_000003_0_r42_1 " "$state/calls" || fail "case '$c': the tool did not get err.txt: $(cat "$state/calls")"
  elif [ "$calls" != 0 ] && grep -q -- '--findings' "$state/calls"; then
    fail "case '$c': the tool got an err.txt that was not uploaded: $(cat "$state/calls")"
  fi
done

# The compare script: bytes of the first and the second result.txt (each
# with its err.txt, absent) | its exit status | the tool's calls.
printf 'ABUNDIA_GRID=%s\nLEDGER=%s\n' "$tmp/path/abundia-grid" "$tmp/ledger" > "$project/abundia/grid.conf"
for c in "7|7|0|1" "none|7|1|0" "7|none|1|0" "$((limit + 1))|7|1|0" "7|$((limit + 1))|1|0"; do
  IFS='|' read -r first second want calls <<< "$c"
  : > "$state/calls"
  upload "$tmp/a_0" "$first"
  upload "$tmp/b_0" "$second"
  "$project/bin/abundia_compare" "$tmp/a_0" "$tmp/a_1" "$tmp/b_0" "$tmp/b_1" 2> "$tmp/err"
  got=$?
  [ "$got" = "$want" ] || fail "compare case '$c': abundia_compare ended with $got, $want expected: $(cat "$tmp/err")"
  [ "$(grep -c '^compare' "$state/calls")" = "$calls" ] ||
    fail "compare case '$c': the tool was called $(grep -c '^compare' "$state/calls") times, $calls expected"
done

# The work generator: three units planned; create_work fails once on the
# second (the database away), which is created on a later pass, and each
# unit is created once.
printf 'ABUNDIA_GRID=%s\nLEDGER=%s\n' "$tmp/path/abundia-grid" "$tmp/ledger" > "$project/abundia/grid.conf"
echo 0 > "$state/db-down"
echo start > "$tmp/start"
echo "e13 $tmp/start 2 3" > "$project/abundia/campaign"
echo e13_000001 > "$state/fail-once"
touch "$state/figures-fail-once"
cat > "$project/bin/stage_file" <<'SH'
#!/usr/bin/env bash
exit 0
SH
# create_work --stdin: a unit a line; the whole batch fails, nothing
# created, when one of its units is in $STATE/fail-once (the first time).
cat > "$project/bin/create_work" <<'SH'
#!/usr/bin/env bash
batch=$(cat)
failed=0
while read -r line; do
  name=${line##* }
  echo "$name $* | $line " >> "$STATE/create-calls"
  if grep -qx "$name" "$STATE/fail-once"; then sed -i "/^$name\$/d" "$STATE/fail-once"; failed=1; fi
done <<< "$batch"
[ "$failed" = 0 ] || exit 1
while read -r line; do echo "${line##* }" >> "$STATE/created"; done <<< "$batch"
SH
chmod 755 "$project/bin/stage_file" "$project/bin/create_work"
mkdir -p "$project/tmp" "$project/templates"
printf '<input_template>\n  <workunit>\n    <min_quorum>2</min_quorum>\n  </workunit>\n</input_template>\n' \
  > "$project/templates/abundia_in"
# Nothing is planned while more than two cushions of units wait for the
# validator, and planning goes on once they are fewer.
echo 5 > "$state/validating"
(cd "$project/tmp" && timeout 60 ../bin/abundia_work_generator --cushion 2 --sleep 1 > "$tmp/generator.log" 2>&1) &
generator=$!
sleep 3
[ ! -e "$project/abundia/plan/e13/manifest.csv" ] ||
  fail "units were planned while 5 units waited for the validator (cushion 2): $(cat "$tmp/generator.log")"
grep -q "5 units wait for the validator: no unit is planned" "$tmp/generator.log" ||
  fail "the generator did not say why it waits: $(cat "$tmp/generator.log")"
echo 4 > "$state/validating"
for ((t = 0; t < 50; t++)); do
  [ -f "$state/created" ] && [ "$(wc -l < "$state/created")" -ge 3 ] && break
  sleep 0.5
done
sleep 3   # passes after the last unit: nothing is created twice
[ "$(cat "$state/created" 2>/dev/null)" = "$(printf 'e13_000000\ne13_000001\ne13_000002')" ] ||
  fail "units created: $(tr '\n' ' ' < "$state/created" 2>/dev/null), each of the three once in order expected (log: $(cat "$tmp/generator.log"))"
# The operator gives the segment, all planned, one unit more.
echo "e13 $tmp/start 2 4" > "$project/abundia/campaign"
for ((t = 0; t < 20; t++)); do
  [ "$(wc -l < "$state/created")" -ge 4 ] && break
  sleep 0.5
done
touch "$project/stop_daemons"
wait "$generator"
[ "$(sed -n 4p "$state/created")" = e13_000003 ] ||
  fail "the segment given a fourth unit after all three were planned did not get it (created: $(tr '\n' ' ' < "$state/created"))"
[ "$(grep -c '^e13_000001 ' "$state/create-calls")" = 2 ] || fail "create_work was not tried again for e13_000001"
# The figures of the batch created when the database failed them are
# written on a later pass, and each unit created has its own.
grep -q "e13_000000 created before, given its figures" "$tmp/generator.log" ||
  fail "the units whose figures failed were not given them later (log: $(cat "$tmp/generator.log"))"
while read -r unit; do
  [ "$(cat "$state/credit-$unit" 2>/dev/null || echo 0)" != 0 ] || fail "unit $unit was created without its figures"
done < "$state/created"
grep -q "create_work of [0-9]* units of abundia/plan/e13 failed" "$tmp/generator.log" || fail "the generator did not log the failed create_work"
[ "$(($(wc -l < "$project/abundia/plan/e13/manifest.csv") - 1))" = 4 ] || fail "the generator planned beyond the campaign"

# Gaps: the generator asks the ledger for the units that close them when
# the ledger changes and creates each once at the gap priority; a range
# the grid gave up on three times (its unit and two gap units) is left to
# the operator.
header=unit,kind,reached_path,target_path,closing_unit,candidate,est_cpu_s
printf '%s\n%s\n' "$header" 'e13_000000,short,1 1 3,1 1 5,e13_000000-gap1,,12.5' > "$state/gaps.csv"
rm -f "$project/stop_daemons" "$state/create-calls" "$state/figures"
# The input template sets the deadline: it wins over the generator's.
sed -i 's|<min_quorum>|<delay_bound>60</delay_bound><min_quorum>|' "$project/templates/abundia_in"
: > "$tmp/ledger"
(cd "$project/tmp" && timeout 60 ../bin/abundia_work_generator --cushion 0 --sleep 1 --gap-priority 77 > "$tmp/gaps.log" 2>&1) &
generator=$!
for ((t = 0; t < 20; t++)); do grep -q '^e13_000000-gap1 ' "$state/create-calls" 2>/dev/null && break; sleep 0.5; done
# The ledger changes: a short unit's second gap unit, a failed unit sent
# again, and one the grid gave up on three times.
echo 1 > "$state/failed-e13_000001"
echo 3 > "$state/failed-e13_000002"
printf '%s\n%s\n%s\n%s\n' "$header" 'e13_000000,short,1 1 3,1 1 5,e13_000000-gap2,,3.25' \
  'e13_000001,failed,1 1 5,1 1 7,e13_000001-gap1,,' 'e13_000002,failed,1 1 7,1 1 11,e13_000002-gap3,,' > "$state/gaps.csv"
sleep 1.1; echo changed >> "$tmp/ledger"
for ((t = 0; t < 20; t++)); do grep -q '^e13_000001-gap1 ' "$state/create-calls" 2>/dev/null && break; sleep 0.5; done
sleep 3
touch "$project/stop_daemons"
wait "$generator"
created_gaps=$(awk '{ print $1 }' "$state/create-calls" 2>/dev/null | tr '\n' ' ')
[ "$created_gaps" = "e13_000000-gap1 e13_000000-gap2 e13_000001-gap1 " ] ||
  fail "gap units created: '$created_gaps'; e13_000000-gap1, e13_000000-gap2 and e13_000001-gap1 once each expected (log: $(cat "$tmp/gaps.log"))"
grep -q '^e13_000000-gap1 .*--priority 77 ' "$state/create-calls" || fail "the gap unit was not made at the gap priority: $(cat "$state/create-calls")"
grep -q "^update workunit set rsc_fpops_est = 3.25e+09, .* where name = 'e13_000000-gap2'" "$state/figures" ||
  fail "the gap unit does not carry the ledger's estimate: $(grep gap2 "$state/figures")"
grep -q 'delay_bound' "$state/figures" && fail "the generator wrote a deadline the input template sets: $(cat "$state/figures")"
grep -q 'rsc_fpops_bound = ' "$state/figures" || fail "the gap units were not given their bounds: $(cat "$state/figures")"
[ "$(grep -c 'e13_000002-gap3 is left to the operator' "$tmp/gaps.log")" = 1 ] ||
  fail "the range given up on three times is not left to the operator once in the log: $(cat "$tmp/gaps.log")"

[ $failures = 0 ] && echo PASS
