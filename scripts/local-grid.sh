#!/usr/bin/env bash
# A whole grid on this machine: BOINC's server built from source, MariaDB and
# Apache from Debian's packages, a project made by make_project with the
# abundia application, its templates, validator, assimilator and work
# generator, and stock clients (Debian's boinc-client) as hosts. Everything
# listens on 127.0.0.1 only; this script starts every process and stops it.
#
#   scripts/local-grid.sh up       build what is missing and stand the grid up
#   scripts/local-grid.sh run      run a small campaign through it and wait
#   scripts/local-grid.sh status   the ledger's status and findings, and the
#                                  project's counts of units and results
#   scripts/local-grid.sh down     stop every process the grid started
#   scripts/local-grid.sh host I BINARY [VAR=VALUE...]
#                                  a further host I whose application is
#                                  BINARY (anonymous platform), run with
#                                  those environment variables
#   scripts/local-grid.sh start-host I   start host I's client again
#
# Settings (environment):
#   GRID_DIR            scratch directory of the grid (default /tmp/abundia-grid)
#   GRID_HOSTS          number of stock clients (default 2)
#   ABUNDIA_APP_FOLDER  the release package's x86_64-pc-linux-gnu folder
#                       (build-release/apps/abundia/VERSION/PLATFORM), installed
#                       as the app version
#   ABUNDIA_BIN         the worker for planning, and the app version when no
#                       folder is given (default build/abundia)
#   ABUNDIA_GRID        the operator tool (default build/abundia-grid, else the
#                       stand-in server/standin/abundia-grid)
#   BOINC_SERVER_BUILD  where BOINC's server is built (default build-grid/boinc-server)
#   BOINC_SERVER_TARBALL  offline copy of BOINC's server release 1.6.2
#   GRID_CAMPAIGN       campaign file for "run" (default server/campaign-small)
#   GRID_TIMEOUT        seconds "run" waits for the campaign (default 1500)
#   GRID_SKIP_SETUP=1   don't install packages (they are installed already)
#   GRID_REPORT_PERIOD  how often the campaign page is made (default "5 min")
#   GRID_CRON_SECONDS   how often the project's periodic tasks are looked at
#                       (default 60; a real server's cron does it every 5 minutes)
#
# The database password and the keys are made afresh for every grid, kept in
# GRID_DIR readable by root only, and never printed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
grid=${GRID_DIR:-/tmp/abundia-grid}
hosts=${GRID_HOSTS:-2}
server_build=${BOINC_SERVER_BUILD:-$root/build-grid/boinc-server}
src=$server_build/src
project_name=abundia
project=$grid/project
app_version=100           # 1.00
platform=x86_64-pc-linux-gnu

log() { echo "[local-grid $(date +%T)] $*"; }
die() { log "error: $*" >&2; exit 1; }

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
# The port and URL of a grid that is up.
load_state() {
  [ -f "$grid/state" ] || die "no grid in $grid (run: $0 up)"
  # shellcheck disable=SC1091
  . "$grid/state"
  url=http://127.0.0.1:$http_port/$project_name/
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

cmd_down() {
  [ -d "$grid" ] || return 0
  local f
  stop_pidfile "$grid/pids/cron" "periodic tasks"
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
  rm -f "$grid/state"
  log "down"
}

# --- standing it up -----------------------------------------------------------

start_mariadb() {
  local pw=$1 port=$2 i
  mkdir -p "$grid/mysql"
  mariadb-install-db --no-defaults --user=root --datadir="$grid/mysql" \
    --auth-root-authentication-method=socket > "$grid/logs/mariadb-install.log" 2>&1
  mariadbd --no-defaults --user=root --datadir="$grid/mysql" --socket="$grid/mysqld.sock" \
    --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --pid-file="$grid/mysql.pid" \
    --log-error="$grid/logs/mariadb.err" > /dev/null 2>&1 &
  echo $! > "$grid/mysql.pid"
  for ((i = 0; i < 150; i++)); do
    mariadb-admin --no-defaults --socket="$grid/mysqld.sock" -uroot ping > /dev/null 2>&1 && break
    sleep 0.2
  done
  mariadb-admin --no-defaults --socket="$grid/mysqld.sock" -uroot ping > /dev/null 2>&1 \
    || die "mariadb did not start (see $grid/logs/mariadb.err)"
  # The project's own database user; the password goes over stdin, never
  # onto a command line.
  printf "CREATE USER 'boincadm'@'127.0.0.1' IDENTIFIED BY '%s';\nGRANT ALL ON *.* TO 'boincadm'@'127.0.0.1';\n" "$pw" \
    | mariadb --no-defaults --socket="$grid/mysqld.sock" -uroot
}

write_apache_conf() {
  local port=$1 m
  mkdir -p "$grid/apache"
  {
    echo "ServerRoot /etc/apache2"
    echo "ServerName 127.0.0.1"
    echo "Listen 127.0.0.1:$port"
    echo "PidFile $grid/apache/httpd.pid"
    echo "ErrorLog $grid/logs/apache-error.log"
    echo "LogFormat \"%h %t \\\"%r\\\" %>s %b\" common"
    echo "CustomLog $grid/logs/apache-access.log common"
    echo "Mutex file:$grid/apache default"
    echo "DefaultRuntimeDir $grid/apache"
    echo "User www-data"
    echo "Group www-data"
    for m in mpm_prefork authz_core authz_host access_compat alias mime dir cgi env rewrite setenvif headers; do
      echo "LoadModule ${m}_module /usr/lib/apache2/modules/mod_$m.so"
    done
    echo "LoadModule php_module /usr/lib/apache2/modules/libphp8.2.so"
    echo "<FilesMatch \".+\\.php\$\">"
    echo "  SetHandler application/x-httpd-php"
    echo "</FilesMatch>"
    echo "TypesConfig /etc/mime.types"
    echo "DirectoryIndex index.php index.html"
    echo "<Directory />"
    echo "  AllowOverride None"
    echo "  Require all denied"
    echo "</Directory>"
    echo "Include $project/$project_name.httpd.conf"
  } > "$grid/apache/httpd.conf"
}

# Edits the project's config.xml: the database over TCP on 127.0.0.1, the
# scheduler options a test grid needs, and the daemons.
configure_project() {
  /usr/bin/python3 - "$project/config.xml" "${GRID_REPORT_PERIOD:-5 min}" <<'PY'
import sys, xml.etree.ElementTree as ET
path, report_period = sys.argv[1], sys.argv[2]
tree = ET.parse(path)
cfg = tree.getroot().find('config')
def setopt(name, value):
    el = cfg.find(name)
    if el is None:
        el = ET.SubElement(cfg, name)
    el.text = value
# A host gets at most one replica of a unit, so that two hosts vote.
setopt('one_result_per_host_per_wu', '1')
setopt('one_result_per_user_per_wu', '1')
# A task that reached a host just before its client died is lost to it; the
# scheduler sends it again when that host next asks, rather than waiting for
# the deadline.
setopt('resend_lost_results', '1')
# Hosts ask often and are answered at once; a test grid has no load to spread.
setopt('min_sendwork_interval', '0')
setopt('next_rpc_delay', '5')
setopt('max_wus_in_progress', '2')
setopt('daily_result_quota', '1000')
setopt('uldl_dir_fanout', '16')
setopt('show_results', '1')
daemons = tree.getroot().find('daemons')
for d in list(daemons):
    daemons.remove(d)
for cmd in ['feeder -d 3 --allapps --priority_order',
            'transitioner -d 3 --sleep_interval 2',
            # Output files stay, so that results can be looked at later.
            'file_deleter -d 3 --sleep_interval 5 --preserve_result_files',
            # BOINC 1.6.2 keeps the blank after each token of these scripts'
            # argument lists, so that no token is recognised; a bare script
            # name gets the default tokens right: "files" for the init
            # script, "files files2" to compare, "wu_id files" to assimilate.
            'script_validator -d 3 --app abundia --sleep_interval 2 '
                '--init_script abundia_check --compare_script abundia_compare',
            'script_assimilator -d 3 --app abundia --sleep_interval 2 --script abundia_assimilate',
            'abundia_work_generator --cushion 4 --sleep 3']:
    d = ET.SubElement(daemons, 'daemon')
    ET.SubElement(d, 'cmd').text = cmd
# The campaign page, made again every few minutes into html/user/campaign/.
tasks = tree.getroot().find('tasks')
if tasks is None:
    tasks = ET.SubElement(tree.getroot(), 'tasks')
t = ET.SubElement(tasks, 'task')
ET.SubElement(t, 'cmd').text = 'abundia_report'
ET.SubElement(t, 'period').text = report_period
ET.SubElement(t, 'output').text = 'abundia_report.out'
ET.SubElement(t, 'disabled').text = '0'
tree.write(path)
PY
}

# The link to the campaign page on the project's status page, through the
# project's own hooks (html/project/project.inc).
install_page_hook() {
  local inc=$project/html/project/project.inc
  cp "$root/server/html/project/abundia_campaign.inc" "$project/html/project/"
  grep -q abundia_campaign.inc "$inc" ||
    sed -i '1a require_once(__DIR__ . "/abundia_campaign.inc");' "$inc"
}

# BOINC runs a project's periodic tasks from cron ("bin/start --cron" every
# five minutes). This machine runs no cron daemon, so the grid runs the
# tasks' part of that command in a loop of its own, stopped by "down".
start_periodic_tasks() {
  (
    trap 'kill $! 2> /dev/null; exit 0' TERM
    while :; do
      (cd "$project" && /usr/bin/python3 bin/start --cron-tasks) >> "$grid/logs/cron.log" 2>&1
      sleep "${GRID_CRON_SECONDS:-60}" & wait $!
    done
  ) &
  echo $! > "$grid/pids/cron"
}

install_app() {
  local bin=$1
  # The application in the database (project.xml is read by bin/xadd).
  /usr/bin/python3 - "$project/project.xml" <<'PY'
import sys, xml.etree.ElementTree as ET
path = sys.argv[1]
tree = ET.parse(path)
top = tree.getroot()
if not any(a.findtext('name') == 'abundia' for a in top.findall('app')):
    app = ET.SubElement(top, 'app')
    ET.SubElement(app, 'name').text = 'abundia'
    ET.SubElement(app, 'user_friendly_name').text = 'abundia: odd weird numbers'
tree.write(path)
PY
  (cd "$project" && bin/xadd > "$grid/logs/xadd.log" 2>&1) || die "xadd failed (see $grid/logs/xadd.log)"
  # The app version: the release package's platform folder (versioned
  # binary and version.xml) when there is one; else the development build,
  # under a physical name that carries its version and platform. The
  # project's update_versions signs the files with this grid's key.
  local folder=${ABUNDIA_APP_FOLDER:-} version=1.00
  if [ -n "$folder" ]; then
    version=$(basename "$(dirname "$folder")")
    mkdir -p "$project/apps/abundia/$version"
    cp -r "$folder" "$project/apps/abundia/$version/$platform"
  else
    local vdir=$project/apps/abundia/$version/$platform phys=abundia_${version}_$platform
    mkdir -p "$vdir"
    cp "$bin" "$vdir/$phys"
    chmod 755 "$vdir/$phys"
    cat > "$vdir/version.xml" <<XML
<version>
  <file>
    <physical_name>$phys</physical_name>
    <main_program/>
  </file>
</version>
XML
  fi
  (cd "$project" && bin/update_versions --noconfirm > "$grid/logs/update_versions.log" 2>&1) \
    || die "update_versions failed (see $grid/logs/update_versions.log)"
}

# A client: its own data directory, GUI RPC port and password, one CPU, and
# nothing fetched from anywhere but this grid.
prepare_client() {
  local i=$1 data=$grid/client$1
  mkdir -p "$data"
  openssl rand -hex 16 > "$data/gui_rpc_auth.cfg"
  chmod 600 "$data/gui_rpc_auth.cfg"
  echo "client${i}_port=$(free_port)" >> "$grid/state"
  cat > "$data/cc_config.xml" <<XML
<cc_config>
  <log_flags>
    <task>1</task>
    <sched_ops>1</sched_ops>
    <checkpoint_debug>1</checkpoint_debug>
  </log_flags>
  <options>
    <allow_remote_gui_rpc>0</allow_remote_gui_rpc>
    <ncpus>1</ncpus>
    <no_gpus>1</no_gpus>
    <report_results_immediately>1</report_results_immediately>
    <suppress_net_info>1</suppress_net_info>
    <network_test_url>http://127.0.0.1:$http_port/</network_test_url>
  </options>
</cc_config>
XML
  cat > "$data/nvc_config.xml" <<XML
<nvc_config>
  <client_download_url>http://127.0.0.1:$http_port/</client_download_url>
  <client_version_check_url>http://127.0.0.1:$http_port/</client_version_check_url>
  <network_test_url>http://127.0.0.1:$http_port/</network_test_url>
</nvc_config>
XML
  cat > "$data/global_prefs_override.xml" <<XML
<global_preferences>
  <disk_interval>1</disk_interval>
  <run_if_user_active>1</run_if_user_active>
  <suspend_if_no_recent_input>0</suspend_if_no_recent_input>
  <suspend_cpu_usage>0</suspend_cpu_usage>
  <cpu_usage_limit>100</cpu_usage_limit>
  <max_ncpus_pct>100</max_ncpus_pct>
  <work_buf_min_days>0.01</work_buf_min_days>
  <work_buf_additional_days>0</work_buf_additional_days>
</global_preferences>
XML
  : > "$data/abundia_env"
}

# Starts (or starts again) client I from its data directory, with the
# environment its abundia_env file names (one VAR=VALUE a line, handed on to
# the applications it runs).
launch_client() {
  local i=$1 data=$grid/client$1 port
  port=$(sed -n "s/^client${i}_port=//p" "$grid/state")
  (
    cd "$data"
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

db_query() {
  mariadb --defaults-extra-file="$project/abundia/db.cnf" --batch --skip-column-names -e "$1"
}

boinccmd_of() {
  local i=$1; shift
  local port
  port=$(sed -n "s/^client${i}_port=//p" "$grid/state")
  boinccmd --host "127.0.0.1:$port" --passwd "$(cat "$grid/client$i/gui_rpc_auth.cfg")" "$@"
}

# A user account for host I through the project's web interface; prints its
# authenticator.
create_account() {
  local i=$1 email pw hash out
  email=host$i@grid.invalid
  pw=$(openssl rand -hex 12)
  hash=$(printf '%s%s' "$pw" "$email" | md5sum | cut -d' ' -f1)
  out=$(curl -sf "${url}create_account.php?email_addr=$email&passwd_hash=$hash&user_name=host$i") \
    || die "create_account.php failed"
  sed -n 's:.*<authenticator>\(.*\)</authenticator>.*:\1:p' <<< "$out"
}

attach_client() {
  local i=$1 auth k
  auth=$(create_account "$i")
  [ -n "$auth" ] || die "no account for host $i"
  boinccmd_of "$i" --project_attach "$url" "$auth" > /dev/null
}

cmd_up() {
  [ ! -f "$grid/state" ] || die "a grid is up in $grid; run: $0 down"
  local bin=${ABUNDIA_BIN:-$root/build/abundia}
  local tool=${ABUNDIA_GRID:-}
  if [ -z "$tool" ]; then
    if [ -x "$root/build/abundia-grid" ]; then tool=$root/build/abundia-grid
    else tool=$root/server/standin/abundia-grid; fi
  fi
  [ "${GRID_SKIP_SETUP:-0}" = 1 ] || bash "$root/scripts/setup.sh"
  bash "$root/server/build-server.sh" "$server_build"
  [ -x "$bin" ] || bash "$root/scripts/build.sh"
  bin=$(realpath "$bin"); tool=$(realpath "$tool")

  trap 'status=$?; [ $status = 0 ] || { log "up failed; stopping what was started"; cmd_down; }' EXIT
  rm -rf "$grid"
  mkdir -p "$grid/logs" "$grid/pids" "$grid/secret"
  chmod 755 "$grid"
  chmod 700 "$grid/secret"
  local db_port http_port db_pw
  db_port=$(free_port); http_port=$(free_port)
  db_pw=$(openssl rand -hex 20)
  printf '%s' "$db_pw" > "$grid/secret/db_passwd"
  echo "http_port=$http_port" > "$grid/state"
  echo "db_port=$db_port" >> "$grid/state"
  url=http://127.0.0.1:$http_port/$project_name/

  log "mariadb on 127.0.0.1:$db_port"
  start_mariadb "$db_pw" "$db_port"

  log "make_project into $project"
  # make_project takes the password as an option: it is this grid's own,
  # made a moment ago, and the database listens on 127.0.0.1 only.
  USER=${USER:-root} /usr/bin/python3 "$src/tools/make_project" --no_query --srcdir "$src" \
    --project_root "$project" --project_host "$(hostname)" --url_base "http://127.0.0.1:$http_port/" \
    --db_host "127.0.0.1:$db_port" --db_user boincadm --db_passwd "$db_pw" \
    --db_name abundia_grid "$project_name" "abundia local grid" > "$grid/logs/make_project.log" 2>&1 \
    || die "make_project failed (see $grid/logs/make_project.log)"

  # The project's abundia settings, scripts and templates.
  mkdir -p "$project/abundia/plan"
  cat > "$project/abundia/grid.conf" <<CONF
ABUNDIA_GRID=$tool
ABUNDIA_BIN=$bin
LEDGER=$project/abundia/ledger
CONF
  (umask 077; printf '[client]\nuser=boincadm\npassword=%s\nhost=127.0.0.1\nport=%s\ndatabase=abundia_grid\n' \
    "$db_pw" "$db_port" > "$project/abundia/db.cnf")
  : > "$project/abundia/campaign"
  cp "$root/server/bin/"abundia_* "$project/bin/"
  cp "$root/server/templates/abundia_in" "$root/server/templates/abundia_out" "$project/templates/"
  configure_project
  install_page_hook
  install_app "$bin"

  # The web server runs its children as www-data: they read the project and
  # write uploads and the scheduler's logs.
  chown -R www-data:www-data "$project/upload" "$project"/log_* "$project/html/cache" 2>/dev/null || true
  chmod -R a+rX "$project"
  chmod 600 "$project/abundia/db.cnf"
  chown www-data "$project/config.xml"
  chmod 640 "$project/config.xml"; chgrp www-data "$project/config.xml"

  log "apache on $url"
  write_apache_conf "$http_port"
  /usr/sbin/apache2 -f "$grid/apache/httpd.conf" -k start > "$grid/logs/apache-start.log" 2>&1 \
    || die "apache did not start (see $grid/logs/apache-start.log)"
  local k
  for ((k = 0; k < 50; k++)); do curl -sf "$url" > /dev/null && break; sleep 0.2; done
  curl -sf "$url" > /dev/null || die "the project's page does not answer"

  log "daemons"
  (cd "$project" && /usr/bin/python3 bin/start > "$grid/logs/start.log" 2>&1) \
    || die "bin/start failed (see $grid/logs/start.log)"
  start_periodic_tasks

  local i
  for ((i = 1; i <= hosts; i++)); do
    prepare_client "$i"
    launch_client "$i"
    attach_client "$i"
    log "client $i attached"
  done
  log "up: $url"
}

# A further host whose application is a local build instead of the project's
# app version (BOINC's anonymous platform), as a tester or a volunteer with
# their own build would run it.
cmd_host() {
  load_state
  local i=$1 bin=$2; shift 2
  [[ $i =~ ^[0-9]+$ ]] && [ ! -e "$grid/client$i" ] || die "host $i exists already"
  [ -x "$bin" ] || die "no binary $bin"
  prepare_client "$i"
  local data=$grid/client$i pdir auth
  pdir=$data/projects/$(sed -e 's|^http://||' -e 's|[:/]|_|g' -e 's|_*$||' <<< "$url")
  mkdir -p "$pdir"
  cp "$bin" "$pdir/abundia_local"
  chmod 755 "$pdir/abundia_local"
  cat > "$pdir/app_info.xml" <<XML
<app_info>
  <app><name>abundia</name><user_friendly_name>abundia</user_friendly_name></app>
  <file_info><name>abundia_local</name><executable/></file_info>
  <app_version>
    <app_name>abundia</app_name>
    <version_num>$app_version</version_num>
    <avg_ncpus>1</avg_ncpus>
    <file_ref><file_name>abundia_local</file_name><main_program/></file_ref>
  </app_version>
</app_info>
XML
  local assignment
  for assignment in "$@"; do echo "$assignment" >> "$data/abundia_env"; done
  launch_client "$i"
  attach_client "$i"
  log "host $i attached, running $bin"
}

# --- a campaign -----------------------------------------------------------------

cmd_run() {
  load_state
  local campaign=${GRID_CAMPAIGN:-$root/server/campaign-small}
  local timeout=${GRID_TIMEOUT:-1500} t0 planned done total i seg
  # Start files are named relative to the campaign file.
  (cd "$(dirname "$campaign")" && while read -r name start sectors units; do
     [ -n "$name" ] && [ "${name:0:1}" != "#" ] || continue
     echo "$name $(realpath "$start") $sectors $units"
   done < "$(basename "$campaign")") > "$project/abundia/campaign"
  total=$(awk '!/^#/ && NF { s += $4 } END { print s }' "$project/abundia/campaign")
  log "campaign of $total units"
  t0=$(date +%s)
  while :; do
    done=0 planned=0
    for seg in $(awk '!/^#/ && NF { print $1 }' "$project/abundia/campaign"); do
      [[ $seg =~ ^[A-Za-z0-9-]+$ ]] || die "campaign names are letters, digits and dashes: $seg"
      done=$((done + $(db_query "select count(*) from workunit where name like '$seg\\_%' and assimilate_state = 2")))
      [ ! -f "$project/abundia/plan/$seg/manifest.csv" ] ||
        planned=$((planned + $(wc -l < "$project/abundia/plan/$seg/manifest.csv") - 1))
    done
    log "planned $planned, assimilated $done of $total"
    [ "$done" -lt "$total" ] || break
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
  "$tool" ledger --db "$project/abundia/ledger" status
  echo "== ledger findings"
  "$tool" ledger --db "$project/abundia/ledger" findings
  echo "== units (workunit: canonical result, error mask, assimilated) and results (server state, outcome, validate state)"
  mariadb --defaults-extra-file="$project/abundia/db.cnf" --table -e \
    "select name, canonical_resultid, error_mask, assimilate_state from workunit order by id;
     select server_state, outcome, validate_state, count(*) from result group by server_state, outcome, validate_state;"
  echo "web pages: $url (the campaign: ${url}campaign/)"
}

case ${1:-} in
  up) cmd_up ;;
  run) cmd_run ;;
  status) cmd_status ;;
  down) cmd_down ;;
  host) shift; [ $# -ge 2 ] || { echo "usage: $0 host I BINARY [VAR=VALUE...]" >&2; exit 2; }; cmd_host "$@" ;;
  start-host) load_state; [[ ${2:-} =~ ^[0-9]+$ ]] || exit 2; launch_client "$2" ;;
  *) sed -n '2,18p' "$0" >&2; exit 2 ;;
esac
