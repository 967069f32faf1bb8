# shellcheck shell=bash
# The local grid's shared library: the grid's settings, standing a grid up
# and taking it down (by pid only), its hosts, a campaign through it and its
# status. Sourced by scripts/local-grid.sh (the entry point, whose header
# lists the commands and settings) and by each run that stands up a grid of
# its own (scripts/local-grid/scale.sh, tests/grid/chaos.sh,
# tests/grid/replication.sh), which source it explicitly.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
grid=${GRID_DIR:-/tmp/abundia-grid}
hosts=${GRID_HOSTS:-2}
server_build=${BOINC_SERVER_BUILD:-$root/build-grid/boinc-server}
project_name=abundia
project=$grid/project
# shellcheck source=../../packaging/package.sh
. "$root/packaging/package.sh"
# shellcheck source=../client-config.sh
. "$root/scripts/client-config.sh"

log() { echo "[local-grid $(date +%T)] $*"; }
die() { log "error: $*" >&2; exit 1; }

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
# The port and URL of a grid that is up.
load_state() {
  [ -f "$grid/state" ] || die "no grid in $grid (run: scripts/local-grid.sh up)"
  # shellcheck disable=SC1091
  . "$grid/state"
  url=http://127.0.0.1:$http_port/$project_name/
}

# Runs the operators' step NAME as docs/operators.md gives it (its fenced
# block "```sh NAME"), from the top of the tree, with the values of this
# grid in the variables the step names; its output goes to logs/NAME.log.
run_doc_step() {
  local name=$1 fence='```' commands
  commands=$(awk -v open="^ *${fence}sh $name\$" '
    $0 ~ open { inside = 1; next }
    inside && /^ *```/ { exit }
    inside { print }' "$root/docs/operators.md")
  [ -n "$commands" ] || die "docs/operators.md has no step '$name'"
  (cd "$root" && bash -euo pipefail -c "$commands") > "$grid/logs/$name.log" 2>&1 ||
    die "the operators' step '$name' failed (see $grid/logs/$name.log)"
}

# --- stopping, by pid only --------------------------------------------------

# Stops the process whose pid is in FILE: SIGTERM, then SIGKILL after a while.
stop_pidfile() {
  local file=$1 what=$2 pid i
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  if [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    if kill -0 "$pid" 2>/dev/null; then
      log "$what ($pid) did not stop; killing it"
      kill -9 "$pid" 2>/dev/null || true
    fi
  fi
  rm -f "$file"
}

# The processes still running in the grid's directory or naming it on their
# command line (an application a dead client left in its slot, a script of a
# daemon, a server whose pid file is gone), leaving out this shell and the
# processes it runs under.
grid_processes() {
  local mine=" " p=$$ proc pid cwd
  while [ -n "$p" ] && [ "$p" != 0 ]; do
    mine+="$p "
    p=$(sed 's/.*) //' "/proc/$p/stat" 2>/dev/null | cut -d' ' -f2)
  done
  mine+="$BASHPID "
  for proc in /proc/[0-9]*; do
    pid=${proc#/proc/}
    [[ $mine == *" $pid "* ]] && continue
    cwd=$(readlink "$proc/cwd" 2>/dev/null) || continue
    if [[ $cwd == "$grid" || $cwd == "$grid"/* ]] ||
       tr '\0' '\n' < "$proc/cmdline" 2>/dev/null | grep -qF -- "$grid/"; then
      echo "$pid"
    fi
  done
}

cmd_down() {
  [ -d "$grid" ] || return 0
  local f pids=()
  # The harness's own loops first (one of them restarts dead daemons).
  for f in "$grid"/pids/loop-*; do
    [ -e "$f" ] || continue
    stop_pidfile "$f" "$(basename "$f")"
  done
  for f in "$grid"/pids/client*; do
    [ -e "$f" ] || continue
    stop_pidfile "$f" "client $(basename "$f")"
  done
  if [ -d "$project" ]; then
    # BOINC's daemons: ask them to stop, then stop any left by its pid file.
    touch "$project/stop_daemons"
    for f in "$project"/pid_*/*.pid; do
      [ -e "$f" ] || continue
      stop_pidfile "$f" "daemon $(basename "$f" .pid)"
    done
  fi
  stop_pidfile "$grid/apache/httpd.pid" apache
  stop_pidfile "$grid/mysql.pid" mariadb
  mapfile -t pids < <(grid_processes)
  if [ ${#pids[@]} -gt 0 ]; then
    log "stopping what is left: ${pids[*]}"
    kill "${pids[@]}" 2>/dev/null || true
    sleep 2
    mapfile -t pids < <(grid_processes)
    [ ${#pids[@]} = 0 ] || kill -9 "${pids[@]}" 2>/dev/null || true
  fi
  if mountpoint -q "$grid/ledger-fs" 2>/dev/null; then umount "$grid/ledger-fs" || umount -l "$grid/ledger-fs"; fi
  rm -f "$grid/state"
  log "down"
}

# A guard that outlives the caller: once process PID (started at START, so
# that a reused id is not taken for it) has ended, it takes this grid down,
# unless another grid has been stood up in its place.
start_guard() {
  local pid=$1 start id
  start=$(sed 's/.*) //' "/proc/$pid/stat" | cut -d' ' -f20)
  id=$(sed -n 's/^grid_id=//p' "$grid/state")
  (cd / && setsid bash "$root/scripts/local-grid.sh" guard "$pid" "$start" "$id" \
     < /dev/null >> "$grid/logs/guard.log" 2>&1 &)
}

cmd_guard() {
  local pid=$1 start=$2 id=$3
  while [ "$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f20)" = "$start" ]; do sleep 2; done
  if [ -f "$grid/state" ] && [ "$(sed -n 's/^grid_id=//p' "$grid/state")" = "$id" ]; then
    log "process $pid has ended; taking the grid down"
    cmd_down
  fi
}

# --- standing it up -----------------------------------------------------------

# Starts the database server on the grid's data directory and waits until
# it answers. Its temporary files go to a directory of the grid's own: a
# server starting removes every temporary table it finds in its tmpdir, so
# grids starting side by side in one /tmp would remove each other's (the
# bootstrap then fails with "Unknown table 'mysql.tmp_user_sys'").
launch_mariadb() {
  local port i
  port=$(sed -n 's/^db_port=//p' "$grid/state")
  mariadbd --no-defaults --user=root --datadir="$grid/mysql" --tmpdir="$grid/mysql-tmp" --socket="$grid/mysqld.sock" \
    --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --pid-file="$grid/mysql.pid" \
    --log-error="$grid/logs/mariadb.err" > /dev/null 2>&1 &
  echo $! > "$grid/mysql.pid"
  for ((i = 0; i < 300; i++)); do
    mariadb-admin --no-defaults --socket="$grid/mysqld.sock" -uroot ping > /dev/null 2>&1 && return 0
    sleep 0.2
  done
  die "mariadb did not start (see $grid/logs/mariadb.err)"
}

start_mariadb() {
  local pw=$1
  mkdir -p "$grid/mysql" "$grid/mysql-tmp"
  mariadb-install-db --no-defaults --user=root --datadir="$grid/mysql" --tmpdir="$grid/mysql-tmp" \
    --auth-root-authentication-method=socket > "$grid/logs/mariadb-install.log" 2>&1
  launch_mariadb
  # The project's own database user; the password goes over stdin, never
  # onto a command line.
  printf "CREATE USER 'boincadm'@'127.0.0.1' IDENTIFIED BY '%s';\nGRANT ALL ON *.* TO 'boincadm'@'127.0.0.1';\n" "$pw" \
    | mariadb --no-defaults --socket="$grid/mysqld.sock" -uroot
}

start_apache() {
  local port=$1 k
  mkdir -p "$grid/apache"
  sed -e "s|@GRID@|$grid|g" -e "s|@PORT@|$port|g" -e "s|@PROJECT@|$project|g" \
    "$root/scripts/local-grid/httpd.conf" > "$grid/apache/httpd.conf"
  /usr/sbin/apache2 -f "$grid/apache/httpd.conf" -k start > "$grid/logs/apache-start.log" 2>&1 \
    || die "apache did not start (see $grid/logs/apache-start.log)"
  for ((k = 0; k < 50; k++)); do curl -sf "$url" > /dev/null && break; sleep 0.2; done
  curl -sf "$url" > /dev/null || die "the project's page does not answer"
}

# What a test grid sets beyond the operators' steps: a task that reached a
# host just before its client died goes out again at that host's next
# request instead of waiting for the deadline; hosts ask often and are
# answered at once (a test grid has no load to spread); output files stay,
# so that results can be looked at later; the daemons log in detail and
# look for work often; findings are verified every 10 seconds, and units
# the transitioner lost are handed back to it within half a minute.
STRANDED_TASK='20 s|abundia_release_stranded.out|abundia_release_stranded'
configure_test_grid() {
  python3 "$root/server/project_files.py" config "$project/config.xml" \
    --option resend_lost_results=1 --option min_sendwork_interval=0 --option next_rpc_delay=5 \
    --option max_wus_in_progress=2 --option daily_result_quota=1000 --option uldl_dir_fanout=16 \
    --option show_results=1 \
    --task '10 s|abundia_verify.out|abundia_verify 60' \
    --task "$STRANDED_TASK" \
    --daemon 'feeder -d 3 --allapps --priority_order' \
    --daemon 'transitioner -d 3 --sleep_interval 2' \
    --daemon 'file_deleter -d 3 --sleep_interval 5 --preserve_result_files'
  if [ -n "${GRID_REPORT_PERIOD:-}" ]; then
    python3 "$root/server/project_files.py" config "$project/config.xml" \
      --task "$GRID_REPORT_PERIOD|abundia_report.out|abundia_report"
  fi
  # The web server runs its children as www-data: they read the project and
  # write uploads, the page cache and their two logs. Nothing it can write
  # is run or read as a command by the project's owner: config.xml (the
  # daemons and tasks cron runs, and the database password) is the owner's,
  # readable by the web server's group; the log directory is the owner's
  # too, with only the web server's own logs in it the web server's, so that
  # it cannot put a link where a daemon's log is written. The keys are the
  # owner's alone, but for the two public keys the upload handler and the
  # scheduler read.
  chown -R www-data:www-data "$project/upload" "$project/html/cache" 2>/dev/null || true
  chmod -R a+rX "$project"
  chmod 600 "$project/abundia/db.cnf"
  chown root:www-data "$project/config.xml"
  chmod 640 "$project/config.xml"
  local logs f
  for logs in "$project"/log_*; do
    chown -R root:root "$logs"; chmod 755 "$logs"
    for f in scheduler.log file_upload_handler.log; do
      touch "$logs/$f"; chown www-data:www-data "$logs/$f"; chmod 644 "$logs/$f"
    done
  done
  chown -R root:root "$project/keys"
  chmod 711 "$project/keys"
  chmod 600 "$project"/keys/*
  chmod 644 "$project/keys/upload_public" "$project/keys/code_sign_public"
}

# The operator's crontab line (bin/start --cron: dead daemons started again,
# periodic tasks run), here every CRON_PERIOD seconds instead of minutes.
CRON_PERIOD=15
start_cron_loop() {
  (
    while :; do
      (cd "$project" && /usr/bin/python3 bin/start --cron) >> "$grid/logs/cron.log" 2>&1
      sleep "$CRON_PERIOD"
    done
  ) < /dev/null > /dev/null 2>&1 &
  echo $! > "$grid/pids/loop-cron"
}

# Hosts report and ask for work every few seconds, as a busy grid's would.
start_poke_loop() {
  (
    while :; do
      for f in "$grid"/pids/client*; do
        [ -e "$f" ] || continue
        boinccmd_of "${f##*client}" --project "$url" update > /dev/null 2>&1 || true
      done
      sleep 8
    done
  ) < /dev/null > /dev/null 2>&1 &
  echo $! > "$grid/pids/loop-poke"
}

# A client: its own data directory, GUI RPC port and password, one CPU, and
# nothing fetched from anywhere but this grid.
prepare_client() {
  local i=$1 data=$grid/client$1
  write_client_config "$data" "http://127.0.0.1:$http_port/" 1
  echo "client${i}_port=$(free_port)" >> "$grid/state"
  : > "$data/abundia_env"
}

# Starts (or starts again) client I from its data directory, with the
# environment its abundia_env file names (one VAR=VALUE a line, handed on to
# the applications it runs).
launch_client() {
  local i=$1 data=$grid/client$1 port k
  port=$(sed -n "s/^client${i}_port=//p" "$grid/state")
  (
    cd "$data" || exit 1
    while IFS= read -r assignment; do [ -z "$assignment" ] || export "${assignment?}"; done < "$data/abundia_env"
    exec boinc --dir "$data" --gui_rpc_port "$port" --skip_cpu_benchmarks \
      --no_info_fetch --no_priority_change >> "$grid/logs/client$i.log" 2>&1
  ) &
  echo $! > "$grid/pids/client$i"
  for ((k = 0; k < 50; k++)); do
    boinccmd_of "$i" --get_cc_status > /dev/null 2>&1 && return 0
    sleep 0.2
  done
  die "client $i does not answer on 127.0.0.1:$port"
}

# A query of the project's database, as the project's own scripts make it:
# through the environment installed with them (bin/abundia_env), in a
# subshell, so that nothing else of it stays.
db_query() {
  # shellcheck source=/dev/null  # server/bin/abundia_env, checked on its own
  (. "$project/bin/abundia_env" && db_query "$1")
}

# The ledger's path as the installed scripts use it.
grid_ledger() { sed -n 's/^LEDGER=//p' "$project/abundia/grid.conf"; }

# Column NAME of a ledger's status ("abundia-grid ledger status": a header
# and one line of CSV) on standard input.
status_column() {
  awk -F, -v name="$1" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == name) c = i } NR == 2 && c { print $c }'
}

boinccmd_of() {
  local i=$1; shift
  local port
  port=$(sed -n "s/^client${i}_port=//p" "$grid/state")
  boinccmd --host "127.0.0.1:$port" --passwd "$(cat "$grid/client$i/gui_rpc_auth.cfg")" "$@"
}

# A user account for host I through the project's web interface; its
# authenticator goes into the grid's secrets.
create_account() {
  local i=$1 email pw hash out
  email=host$i@grid.invalid
  pw=$(openssl rand -hex 12)
  hash=$(printf '%s%s' "$pw" "$email" | md5sum | cut -d' ' -f1)
  out=$(curl -sf "${url}create_account.php?email_addr=$email&passwd_hash=$hash&user_name=host$i") \
    || die "create_account.php failed"
  (umask 077 && sed -n 's:.*<authenticator>\(.*\)</authenticator>.*:\1:p' <<< "$out" > "$grid/secret/auth$i")
  [ -s "$grid/secret/auth$i" ] || die "no account for host $i"
}

# Attaches host I with an account of its own, or with host J's account (two
# hosts of one volunteer).
attach_client() {
  local i=$1 owner=${2:-$1}
  [ "$owner" != "$i" ] || create_account "$i"
  boinccmd_of "$i" --project_attach "$url" "$(cat "$grid/secret/auth$owner")" > /dev/null
}

# up [CONFIGURE]: CONFIGURE, if given, is a function run after the test
# grid's settings and before the daemons start (the chaos run's own settings).
cmd_up() {
  local configure=${1:-}
  [ ! -f "$grid/state" ] || die "a grid is up in $grid; run: scripts/local-grid.sh down"
  local bin=${ABUNDIA_BIN:-$root/build/abundia} tool=${ABUNDIA_GRID:-$root/build/abundia-grid}
  # The development build first, so that the programs are chosen after it.
  if [ ! -x "$bin" ] || { [ -z "${ABUNDIA_GRID:-}" ] && [ ! -x "$tool" ]; }; then
    (cd "$root" && bash scripts/build.sh)
  fi
  [ -x "$bin" ] || die "no worker at $bin (bash scripts/build.sh builds build/abundia)"
  [ -x "$tool" ] || die "no abundia-grid at $tool (bash scripts/build.sh builds build/abundia-grid unless ABUNDIA_TOOLS is off; ABUNDIA_GRID names another)"
  bin=$(realpath "$bin"); tool=$(realpath "$tool")

  # shellcheck disable=SC2154  # status is set by the trap's own first command
  trap 'status=$?; [ $status = 0 ] || { log "up failed; stopping what was started"; cmd_down; }' EXIT
  rm -rf "$grid"
  mkdir -p "$grid/logs" "$grid/pids" "$grid/secret"
  chmod 755 "$grid"
  chmod 700 "$grid/secret"
  [ "${GRID_SKIP_SETUP:-0}" = 1 ] || run_doc_step packages
  BOINC_BUILD=$server_build run_doc_step boinc-server

  local release=${ABUNDIA_RELEASE:-}
  if [ -z "$release" ]; then
    release=$(dirname "$(binary_app_version "$grid/release/apps" "$bin")")
  fi

  local db_port http_port db_pw
  db_port=$(free_port); http_port=$(free_port)
  db_pw=$(openssl rand -hex 20)
  printf '%s' "$db_pw" > "$grid/secret/db_passwd"
  echo "http_port=$http_port" > "$grid/state"
  echo "db_port=$db_port" >> "$grid/state"
  echo "grid_id=$(openssl rand -hex 8)" >> "$grid/state"
  [ -z "${GRID_GUARD_PID:-}" ] || start_guard "$GRID_GUARD_PID"
  url=http://127.0.0.1:$http_port/$project_name/

  log "mariadb on 127.0.0.1:$db_port"
  start_mariadb "$db_pw"

  log "the project in $project"
  # make_project takes the password as an option: it is this grid's own,
  # made a moment ago, and the database listens on 127.0.0.1 only.
  BOINC_BUILD=$server_build PROJECT=$project URL_BASE=http://127.0.0.1:$http_port/ \
    DB_HOST=127.0.0.1:$db_port DB_USER=boincadm DB_PASSWD=$db_pw run_doc_step project
  # The code-signing key that make_project made leaves the project, as on a
  # real server; this grid's copy of the release is signed with it from
  # outside (a throwaway key: a new one for every grid).
  PROJECT=$project SIGNING_KEY=$grid/secret/code_sign_private run_doc_step signing-key
  rm -rf "$grid/signed"
  mkdir -p "$grid/signed"
  cp -r "$release" "$grid/signed/"
  release=$grid/signed/$(basename "$release")
  BOINC_BUILD=$server_build SIGNING_KEY=$grid/secret/code_sign_private RELEASE=$release run_doc_step sign
  log "abundia installed from $release"
  PROJECT=$project RELEASE=$release TOOL=$tool run_doc_step install
  configure_test_grid
  [ -z "$configure" ] || "$configure"

  log "apache on $url"
  start_apache "$http_port"
  log "daemons"
  PROJECT=$project run_doc_step start
  start_cron_loop

  local i
  for ((i = 1; i <= hosts; i++)); do
    prepare_client "$i"
    launch_client "$i"
    attach_client "$i"
    log "client $i attached"
  done
  log "up: $url"
}

# A grid of the calling run's own (up with the function CONFIGURE), taken
# down however the run ends: on its own, by a signal, or (through the guard
# that up leaves behind) by SIGKILL. The run then goes on without errexit,
# checking and reporting what fails itself; $tool is the installed
# abundia-grid.
up_own_grid() {
  # A caller that set GRID_GUARD_PID (a test) takes the run with it when it
  # ends, even by SIGKILL: the run is then ended by SIGTERM, and takes its
  # grid down as on any other end.
  local caller=${GRID_GUARD_PID:-} run=$$
  if [ -n "$caller" ] && [ "$caller" != "$run" ]; then
    (while kill -0 "$caller" 2>/dev/null && kill -0 "$run" 2>/dev/null; do sleep 2; done
     kill -TERM "$run" 2>/dev/null) < /dev/null > /dev/null 2>&1 &
  fi
  GRID_GUARD_PID=$$
  export GRID_GUARD_PID
  trap 'exit 143' TERM
  trap 'exit 130' INT
  trap 'exit 129' HUP
  hosts=2
  cmd_up "$1"
  trap 'status=$?; trap - EXIT; [ $status = 0 ] || log "the run ends with status $status"; cmd_down; exit $status' EXIT
  set +e
  load_state
  tool=$(sed -n 's/^ABUNDIA_GRID=//p' "$project/abundia/grid.conf")
}

# A further host whose application is a local build instead of the project's
# app version (BOINC's anonymous platform), as a tester or a volunteer with
# their own build would run it.
cmd_host() {
  load_state
  local i=$1 bin=$2; shift 2
  { [[ $i =~ ^[0-9]+$ ]] && [ ! -e "$grid/client$i" ]; } || die "host $i exists already"
  [ -x "$bin" ] || die "no binary $bin"
  prepare_client "$i"
  local data=$grid/client$i pdir folder assignment
  pdir=$data/projects/$(sed -e 's|^http://||' -e 's|[:/]|_|g' -e 's|_*$||' <<< "$url")
  folder=$(binary_app_version "$data/local-build" "$bin")
  install_for_client "$folder" "$pdir"
  for assignment in "$@"; do echo "$assignment" >> "$data/abundia_env"; done
  launch_client "$i"
  attach_client "$i"
  log "host $i attached, running $bin"
}

# Forging host I (a forging test build, its switch off: the wrong-counter
# build's ABUNDIA_WRONG_COUNTER=0) turns bad: its client stops, turns its
# switch on (MODE counter, the default, or the forger build's ABUNDIA_FORGE
# mode) and starts again, and every result it returns from then on is wrong.
turn_bad() {
  local i=$1 mode=${2:-counter}
  stop_pidfile "$grid/pids/client$i" "client $i"
  sed -i -e '/^ABUNDIA_WRONG_COUNTER=/d' -e '/^ABUNDIA_FORGE=/d' "$grid/client$i/abundia_env"
  [ "$mode" = counter ] || echo "ABUNDIA_FORGE=$mode" >> "$grid/client$i/abundia_env"
  launch_client "$i"
}

# --- a campaign -----------------------------------------------------------------

cmd_run() {
  load_state
  local campaign=${GRID_CAMPAIGN:-$root/server/campaign-small}
  local timeout=${GRID_TIMEOUT:-1500} t0 planned 'done' total i seg gaps tool
  tool=$(sed -n 's/^ABUNDIA_GRID=//p' "$project/abundia/grid.conf")
  # Start files are named relative to the campaign file.
  (cd "$(dirname "$campaign")" && while read -r name start sectors units; do
     { [ -n "$name" ] && [ "${name:0:1}" != "#" ]; } || continue
     echo "$name $(realpath "$start") $sectors $units"
   done < "$(basename "$campaign")") > "$project/abundia/campaign"
  total=$(awk '!/^#/ && NF { s += $4 } END { print s }' "$project/abundia/campaign")
  log "campaign of $total units"
  t0=$(date +%s)
  while :; do
    done=0 planned=0
    # shellcheck disable=SC2013  # campaign names are single words, checked below
    for seg in $(awk '!/^#/ && NF { print $1 }' "$project/abundia/campaign"); do
      [[ $seg =~ ^[A-Za-z0-9-]+$ ]] || die "campaign names are letters, digits and dashes: $seg"
      # The plan's units (the grid's own gap units, NAME-gapK, come on top).
      done=$((done + $(db_query "select count(*) from workunit where name like '$seg\\_%'
                                 and name not like '%-gap%' and assimilate_state = 2")))
      [ ! -f "$project/abundia/plan/$seg/manifest.csv" ] ||
        planned=$((planned + $(wc -l < "$project/abundia/plan/$seg/manifest.csv") - 1))
    done
    # Done when every unit is in and the ledger has no gap left: the grid
    # closes the gaps of results stopped at the work cap itself.
    gaps=$("$tool" ledger --db "$(grid_ledger)" status 2>/dev/null | status_column gaps)
    log "planned $planned, assimilated $done of $total, gaps ${gaps:-?}"
    [ "$done" -lt "$total" ] || [ "${gaps:-1}" != 0 ] || break
    [ $(($(date +%s) - t0)) -lt "$timeout" ] || die "the campaign did not finish in $timeout s"
    for ((i = 1; i <= hosts; i++)); do boinccmd_of "$i" --project "$url" update > /dev/null 2>&1 || true; done
    sleep 10
  done
  log "campaign done in $(($(date +%s) - t0)) s"
}

cmd_status() {
  load_state
  local tool
  tool=$(sed -n 's/^ABUNDIA_GRID=//p' "$project/abundia/grid.conf")
  echo "== ledger status"
  "$tool" ledger --db "$(grid_ledger)" status
  echo "== ledger findings"
  "$tool" ledger --db "$(grid_ledger)" findings
  echo "== units (workunit: canonical result, error mask, assimilated) and results (server state, outcome, validate state)"
  mariadb --defaults-extra-file="$project/abundia/db.cnf" --table -e \
    "select name, canonical_resultid, error_mask, assimilate_state from workunit order by id;
     select server_state, outcome, validate_state, count(*) from result group by server_state, outcome, validate_state;"
  echo "web pages: $url (the campaign: ${url}campaign/)"
}

