#!/usr/bin/env bash
# Runs abundia on one work unit under the real grid client (Debian's
# boinc-client), with no project server, and shows how the task ended.
#
#   scripts/run-under-client.sh WORKUNIT [options]
#     --bin FILE             application binary (default: build/abundia, or $ABUNDIA_BIN)
#     --package DIR          an app-version folder made by scripts/release.sh
#                            (apps/abundia/VERSION/PLATFORM) instead of a binary
#     --kill-app-after-ckpt  SIGKILL the application once its first checkpoint is in
#                            place; the client restarts it in the same slot
#     --restart-client       once a checkpoint is in place (and after the kill, if
#                            both are asked for) stop the client by its pid and start
#                            it again; the client restarts the application
#     --ckpt SEC             checkpoint period handed to the application (default 1)
#     --out FILE             copy the result file there
#     --keep DIR             client data directory, kept afterwards (default: a fresh
#                            temporary directory, removed at the end)
#     --port N               GUI RPC port on 127.0.0.1 (default: a free one above 31500)
#     --timeout SEC          give up after this long (default 600)
#     --progress-log FILE    while the task runs, ask the client for its tasks
#                            (boinccmd --get_tasks over the GUI RPC) about twice a
#                            second and append each "fraction done" it shows to FILE
#     --fpops-est F          the unit's estimated floating-point operations
#                            (rsc_fpops_est, default 1e11), as the work generator
#                            sets it; its bound is 50 times that, at least 1e16
#     --estimate-out FILE    write to FILE the runtime (s) the client expects for
#                            the task before any of it is done, as a manager shows
#                            it ("estimated CPU time remaining" at fraction done 0)
#
# How it works. The client only runs tasks of attached projects, and only asks a
# server for work when told to; here it gets everything by hand:
#   - an account file and an anonymous-platform project directory holding the
#     files of an app-version folder, whose app_info.xml names them as the
#     application's only version (a binary given with --bin becomes such a
#     folder of one file, version 1.00 for x86_64-pc-linux-gnu);
#   - client_state.xml with that project, the input file (already "downloaded"),
#     one workunit and one result whose output file is <sticky/> and has no
#     upload URL, so the client keeps it after the task ends; network mode
#     "never", so nothing is fetched or reported;
#   - global_prefs_override.xml, whose disk_interval is the checkpoint period the
#     client hands to the application;
#   - cc_config.xml refusing remote GUI RPC; the GUI RPC port is bound to
#     127.0.0.1 only.
# The client places inp.txt and result.txt in the slot directory as soft-link
# files, starts the application there, answers its checkpoint questions and
# restarts it after a kill. When client_state.xml marks the result ready to
# report, the client is stopped by its pid, the result file is copied out and
# the application's stderr.txt, as the client kept it in <stderr_txt>, is shown.
#
# The application asks for a checkpoint only when its prime-step counter passes
# a multiple of 400,000,000; a work unit meant to checkpoint here stores a
# primepoint below one (examples/sample-1e13-checkpoint.txt).
#
# Exit status: 0 when the task ended with exit status 0 and its result file
# exists (and, with --kill-app-after-ckpt / --restart-client, when the kill or
# the restart actually happened after a checkpoint); 1 otherwise; 2 on bad usage.
set -euo pipefail

usage() { sed -n '2,28p' "$0" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || usage
wu=$(realpath "$1"); shift
bin=${ABUNDIA_BIN:-$root/build/abundia}
package=
kill_app=0; restart_client=0; ckpt=1; out=; keep=; port=; timeout=600; progress_log=
fpops_est=1e11; estimate_out=
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin=$2; shift ;;
    --package) package=$2; shift ;;
    --kill-app-after-ckpt) kill_app=1 ;;
    --restart-client) restart_client=1 ;;
    --ckpt) ckpt=$2; shift ;;
    --out) out=$2; shift ;;
    --keep) keep=$2; shift ;;
    --port) port=$2; shift ;;
    --timeout) timeout=$2; shift ;;
    --progress-log) progress_log=$2; shift ;;
    --fpops-est) fpops_est=$2; shift ;;
    --estimate-out) estimate_out=$2; shift ;;
    *) usage ;;
  esac
  shift
done
[ -f "$wu" ] || { echo "no work unit $wu" >&2; exit 2; }
[[ $fpops_est =~ ^[0-9]+(\.[0-9]+)?([eE][+]?[0-9]+)?$ ]] || { echo "--fpops-est $fpops_est: give a positive number" >&2; exit 2; }
fpops_bound=$(awk -v e="$fpops_est" 'BEGIN { b = 50 * e; if (b < 1e16) b = 1e16; printf "%.6g", b }')
if [ -n "$package" ]; then
  [ -f "$package/version.xml" ] || { echo "no app-version folder $package (scripts/release.sh makes one)" >&2; exit 2; }
  package=$(realpath "$package")
else
  [ -x "$bin" ] || { echo "no application binary $bin (build it, or pass --bin)" >&2; exit 2; }
  bin=$(realpath "$bin")
fi
command -v boinc >/dev/null || { echo "boinc-client is not installed (scripts/setup.sh installs it)" >&2; exit 2; }
. "$root/packaging/package.sh"
. "$root/scripts/client-config.sh"

if [ -n "$keep" ]; then
  rm -rf "$keep"; mkdir -p "$keep"; data=$(realpath "$keep")
else
  data=$(mktemp -d /tmp/abundia-client-XXXXXX)
fi

# A port nobody listens on, so that concurrent runs do not meet.
if [ -z "$port" ]; then
  for p in $(shuf -i 31500-32499 -n 50); do
    if ! (exec 3<> "/dev/tcp/127.0.0.1/$p") 2> /dev/null; then port=$p; break; fi
  done
  [ -n "$port" ] || { echo "no free port for the GUI RPC" >&2; exit 1; }
fi

url=http://127.0.0.1:9/abundia/     # never contacted: network mode "never"; port 9 discards
pname=127.0.0.1_9_abundia           # the client's directory name for that URL
pdir=$data/projects/$pname
slot=$data/slots/0
now=$(date +%s)
log() { echo "[client-run $(date +%T)] $*"; }

mkdir -p "$pdir"
if [ -z "$package" ]; then
  package=$(binary_app_version "$data/apps" "$bin")
fi
platform=$(basename "$package")
version_num=$(app_version_num "$(basename "$(dirname "$package")")")
install_for_client "$package" "$pdir"
cp "$wu" "$pdir/wu_in"
in_size=$(stat -c %s "$pdir/wu_in")
in_md5=$(md5sum "$pdir/wu_in" | cut -d' ' -f1)

cat > "$data/account_$pname.xml" <<EOF
<account>
  <master_url>$url</master_url>
  <authenticator>0</authenticator>
  <project_name>abundia</project_name>
</account>
EOF
cat > "$data/client_state.xml" <<EOF
<client_state>
<platform_name>$platform</platform_name>
<user_run_request>1</user_run_request>
<user_network_request>3</user_network_request>
<new_version_check_time>$now</new_version_check_time>
<all_projects_list_check_time>$now</all_projects_list_check_time>
<project>
  <master_url>$url</master_url>
  <project_name>abundia</project_name>
  <scheduler_url>${url}cgi</scheduler_url>
  <dont_request_more_work/>
</project>
<file_info>
  <name>wu_in</name>
  <nbytes>$in_size</nbytes>
  <max_nbytes>0</max_nbytes>
  <md5_cksum>$in_md5</md5_cksum>
  <status>1</status>
</file_info>
<file_info>
  <name>wu_out</name>
  <nbytes>0</nbytes>
  <max_nbytes>100000000</max_nbytes>
  <status>0</status>
  <sticky/>
</file_info>
<workunit>
  <name>wu</name>
  <app_name>abundia</app_name>
  <version_num>$version_num</version_num>
  <rsc_fpops_est>$fpops_est</rsc_fpops_est>
  <rsc_fpops_bound>$fpops_bound</rsc_fpops_bound>
  <rsc_memory_bound>4e9</rsc_memory_bound>
  <rsc_disk_bound>1e10</rsc_disk_bound>
  <file_ref>
    <file_name>wu_in</file_name>
    <open_name>inp.txt</open_name>
  </file_ref>
</workunit>
<result>
  <name>wu_0</name>
  <wu_name>wu</wu_name>
  <platform>$platform</platform>
  <version_num>$version_num</version_num>
  <final_cpu_time>0</final_cpu_time>
  <exit_status>0</exit_status>
  <state>2</state>
  <received_time>$now</received_time>
  <report_deadline>$((now + 30 * 86400))</report_deadline>
  <file_ref>
    <file_name>wu_out</file_name>
    <open_name>result.txt</open_name>
  </file_ref>
</result>
</client_state>
EOF
write_client_config "$data" http://127.0.0.1:9/ "$ckpt"

client_pid=
start_client() {
  # --no_priority_change: at the default idle priority a busy machine can
  # starve the application for minutes.
  ( cd "$data" && exec boinc --dir "$data" --gui_rpc_port "$port" --no_gpus --skip_cpu_benchmarks \
      --no_info_fetch --suppress_net_info --no_priority_change ) >> "$data/client.log" 2>&1 &
  client_pid=$!
  log "client started, pid $client_pid, GUI RPC on 127.0.0.1:$port, data $data"
}
stop_client() {
  [ -n "$client_pid" ] || return 0
  log "stopping client pid $client_pid"
  kill -TERM "$client_pid" 2>/dev/null || true
  for _ in $(seq 1 300); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$client_pid" 2>/dev/null; then
    log "client pid $client_pid still there; SIGKILL"
    kill -KILL "$client_pid" 2>/dev/null || true
  fi
  wait "$client_pid" 2>/dev/null || true
  client_pid=
}
# shellcheck disable=SC2317  # run by the EXIT trap below
finish() {
  local rc=$?
  stop_client
  # The application is the client's child; a client killed outright may
  # leave it running in the slot (checked by its working directory, so that
  # a reused pid is left alone).
  if [ -n "${last_app:-}" ] && [ "$(readlink "/proc/$last_app/cwd" 2>/dev/null)" = "$slot" ]; then
    kill -KILL "$last_app" 2>/dev/null || true
  fi
  [ -z "$keep" ] && rm -rf "$data"
  exit "$rc"
}
trap finish EXIT
trap 'exit 130' INT TERM

# The application is the client's only child.
app_pid() { awk -v c="$client_pid" '$4 == c { print $1; exit }' /proc/[0-9]*/stat 2> /dev/null || true; }
task_done() { grep -q '<ready_to_report/>' "$data/client_state.xml" 2>/dev/null; }
# The checkpoint is in place once the slot holds ckpt.txt (the application
# renames it there whole).
checkpointed() { [ -f "$slot/ckpt.txt" ]; }

# The fraction done of the task as the client shows it to a manager.
poll_progress() {
  # boinccmd reads the password from gui_rpc_auth.cfg in its working directory.
  (cd "$data" && boinccmd --host "127.0.0.1:$port" --get_tasks) 2> /dev/null \
    | sed -n 's/^ *fraction done: *//p' >> "$progress_log" || true
}

# The runtime the client expects for the task while none of it is done.
poll_estimate() {
  local left
  left=$( (cd "$data" && boinccmd --host "127.0.0.1:$port" --get_tasks) 2> /dev/null | awk '
    /^   fraction done: / { done = $3 }
    /^   estimated CPU time remaining: / { if (done + 0 == 0) print $5; exit }') || true
  [ -z "$left" ] || echo "$left" > "$estimate_out"
}

start_client
start=$(date +%s)
killed=0; restarted=0; last_app=; polls=0
[ -z "$progress_log" ] || : > "$progress_log"
[ -z "$estimate_out" ] || rm -f "$estimate_out"
while :; do
  sleep 0.1
  polls=$((polls + 1))
  if [ -n "$progress_log" ] && [ $((polls % 5)) = 0 ]; then poll_progress; fi
  if [ -n "$estimate_out" ] && [ ! -s "$estimate_out" ] && [ $((polls % 5)) = 0 ]; then poll_estimate; fi
  p=$(app_pid); [ -n "$p" ] && last_app=$p
  if ! kill -0 "$client_pid" 2>/dev/null; then log "the client exited by itself"; break; fi
  if [ $kill_app = 1 ] && [ $killed = 0 ] && checkpointed && [ -n "$p" ]; then
    log "checkpoint in place (slotptr $(sed -n 4p "$slot/ckpt.txt")); SIGKILL to the application, pid $p"
    kill -KILL "$p" 2>/dev/null || true
    killed=1
  fi
  if [ $restart_client = 1 ] && [ $restarted = 0 ] && checkpointed && { [ $kill_app = 0 ] || [ $killed = 1 ]; }; then
    log "checkpoint in place; restarting the client"
    stop_client
    restarted=1
    start_client
  fi
  if task_done; then
    sleep 1   # let the client finish writing its state
    log "task ready to report"
    break
  fi
  if [ $(($(date +%s) - start)) -gt "$timeout" ]; then log "timeout after $timeout s"; break; fi
done
stop_client

# The client keeps the result, not the slot: report what client_state.xml says.
result=$(sed -n '/<result>/,/<\/result>/p' "$data/client_state.xml")
field() { printf '%s\n' "$result" | sed -n "s:.*<$1>\(.*\)</$1>.*:\1:p" | head -1; }
state=$(field state); exit_status=$(field exit_status)
stderr_txt=$(printf '%s\n' "$result" | sed -n '/<stderr_txt>/,/<\/stderr_txt>/p' | sed '1d;$d')
echo "== work unit: $wu"
echo "== result state: ${state:-?} (5 = finished, ready to report), exit status: ${exit_status:-?}"
echo "== CPU time: $(field final_cpu_time) s, elapsed: $(field final_elapsed_time) s"
echo "== application killed: $([ $killed = 1 ] && echo yes || echo no), client restarted: $([ $restarted = 1 ] && echo yes || echo no)"
echo "== client log: application started $(grep -c 'ACTIVE_TASK::start(): forked process' "$data/client.log" || true) time(s), checkpoints reported to the client: $(grep -c 'checkpointed' "$data/client.log" || true)"
echo "== stderr.txt of the application, as kept by the client:"
printf '%s\n' "$stderr_txt"

rc=0
if [ "$exit_status" != 0 ] || ! task_done; then rc=1; fi
if [ -f "$pdir/wu_out" ]; then
  if [ -n "$out" ]; then cp "$pdir/wu_out" "$out"; fi
  echo "== result.txt:"
  cat "$pdir/wu_out"
else
  echo "== no result file"; rc=1
fi
if [ $kill_app = 1 ] && [ $killed = 0 ]; then echo "== no checkpoint came, so the application was never killed"; rc=1; fi
if [ $restart_client = 1 ] && [ $restarted = 0 ]; then echo "== no checkpoint came, so the client was never restarted"; rc=1; fi
exit $rc
