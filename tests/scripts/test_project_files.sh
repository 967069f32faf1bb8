#!/usr/bin/env bash
# The edits that server/install-app.sh makes to a project's own files, on
# small copies of what BOINC's make_project writes: they may be made again
# without adding anything twice, they replace only their own entries (a
# daemon of the same program for another application, and the project's
# own tasks, stay), and the database password ends up in a file of its
# owner's only.
set -u
src=${ABUNDIA_SOURCE_DIR:?}
edit() { python3 "$src/server/project_files.py" "$@"; }
tmp=$(mktemp -d /tmp/abundia-project-files-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# count FILE XPATH [TEXT]: the elements at XPATH (with that text, if given).
count() {
  python3 - "$@" <<'PY'
import sys, xml.etree.ElementTree as ET
nodes = ET.parse(sys.argv[1]).getroot().findall(sys.argv[2])
print(sum(1 for n in nodes if len(sys.argv) < 4 or (n.text or '') == sys.argv[3]))
PY
}

cat > "$tmp/config.xml" <<'XML'
<boinc>
  <config>
    <db_user>boincadm</db_user>
    <db_passwd>s3cret</db_passwd>
    <db_host>127.0.0.1:3307</db_host>
    <db_name>abundia</db_name>
    <one_result_per_user_per_wu>0</one_result_per_user_per_wu>
  </config>
  <tasks>
    <task><cmd>update_stats</cmd><period>1 days</period><output>update_stats.out</output><disabled>0</disabled></task>
  </tasks>
  <daemons>
    <daemon><cmd>feeder -d 3</cmd></daemon>
    <daemon><cmd>script_validator --app other --init_script other_check</cmd></daemon>
    <daemon><cmd>script_validator --app abundia --init_script old_check</cmd></daemon>
  </daemons>
</boinc>
XML
install_config() {
  edit config "$tmp/config.xml" \
    --daemon 'script_validator --app abundia --init_script abundia_check --compare_script abundia_compare' \
    --daemon 'abundia_work_generator --cushion 4' \
    --task '1 hour|abundia_report.out|abundia_report --all' \
    --option one_result_per_user_per_wu=1 --option one_result_per_host_per_wu=1
}
install_config || fail "config edit failed"
# What a test grid does after installing: its own feeder.
edit config "$tmp/config.xml" --daemon 'feeder -d 3 --allapps' || fail "feeder edit failed"
cp "$tmp/config.xml" "$tmp/config.once"
install_config || fail "second config edit failed"
cmp -s "$tmp/config.xml" "$tmp/config.once" || { fail "a second install changes config.xml:"; diff "$tmp/config.once" "$tmp/config.xml"; }
checks=(
  "daemons/daemon/cmd|feeder -d 3|0|the project's feeder is replaced"
  "daemons/daemon/cmd|feeder -d 3 --allapps|1|the grid's feeder is there once"
  "daemons/daemon/cmd|script_validator --app other --init_script other_check|1|another app's validator is kept"
  "daemons/daemon/cmd|script_validator --app abundia --init_script old_check|0|abundia's old validator is replaced"
  "daemons/daemon/cmd|script_validator --app abundia --init_script abundia_check --compare_script abundia_compare|1|abundia's validator is there once"
  "daemons/daemon/cmd|abundia_work_generator --cushion 4|1|the work generator is there once"
  "tasks/task/output|update_stats.out|1|the project's task is kept"
  "tasks/task/output|abundia_report.out|1|abundia's task is there once"
  "tasks/task/period|1 hour|1|the task has its period"
  "config/one_result_per_user_per_wu|1|1|an option is changed"
  "config/one_result_per_user_per_wu|0|0|an option is not doubled"
  "config/one_result_per_host_per_wu|1|1|an option is added"
)
for c in "${checks[@]}"; do
  IFS='|' read -r path text want what <<< "$c"
  got=$(count "$tmp/config.xml" "$path" "$text")
  [ "$got" = "$want" ] || fail "$what: $got of '$text' at $path, $want expected"
done
for bad in '--task' '--task 1 hour|no command' '--option =1' '--frobnicate x'; do
  # shellcheck disable=SC2086
  if edit config "$tmp/config.xml" $bad 2>/dev/null; then fail "config accepted '$bad'"; fi
done
cmp -s "$tmp/config.xml" "$tmp/config.once" || fail "a refused edit changed config.xml"

# The database client's settings, from config.xml, readable by the owner only.
edit db-cnf "$tmp/config.xml" "$tmp/db.cnf" || fail "db-cnf failed"
printf '[client]\nuser=boincadm\npassword=s3cret\nhost=127.0.0.1\nport=3307\ndatabase=abundia\n' > "$tmp/db.expected"
cmp -s "$tmp/db.cnf" "$tmp/db.expected" || { fail "db.cnf differs:"; diff "$tmp/db.expected" "$tmp/db.cnf"; }
[ "$(stat -c %a "$tmp/db.cnf")" = 600 ] || fail "db.cnf has mode $(stat -c %a "$tmp/db.cnf")"
sed -i 's|<db_host>127.0.0.1:3307</db_host>|<db_host></db_host>|' "$tmp/config.xml"
edit db-cnf "$tmp/config.xml" "$tmp/db.cnf"
{ grep -qx 'host=localhost' "$tmp/db.cnf" && ! grep -q '^port=' "$tmp/db.cnf"; } ||
  fail "without a db_host, db.cnf should name localhost and no port: $(cat "$tmp/db.cnf")"

# The app in project.xml, once.
printf '<boinc>\n  <platform><name>x86_64-pc-linux-gnu</name></platform>\n</boinc>\n' > "$tmp/project.xml"
edit app "$tmp/project.xml" abundia "abundia: odd weird numbers"
edit app "$tmp/project.xml" abundia "abundia: odd weird numbers"
[ "$(count "$tmp/project.xml" app/name abundia)" = 1 ] || fail "project.xml does not hold the app once"
[ "$(count "$tmp/project.xml" platform/name x86_64-pc-linux-gnu)" = 1 ] || fail "project.xml lost its platform"

# A page hook: required once, inside the PHP block that ends project.inc.
printf '<?php\ndefine("PROJECT", "abundia");\n?>\n' > "$tmp/project.inc"
edit hook "$tmp/project.inc" abundia_status.inc
edit hook "$tmp/project.inc" abundia_status.inc
printf '<?php\ndefine("PROJECT", "abundia");\nrequire_once(__DIR__ . "/abundia_status.inc");\n?>\n' > "$tmp/inc.expected"
cmp -s "$tmp/project.inc" "$tmp/inc.expected" || { fail "project.inc differs:"; diff "$tmp/inc.expected" "$tmp/project.inc"; }
printf '<?php\ndefine("PROJECT", "abundia");\n' > "$tmp/open.inc"
edit hook "$tmp/open.inc" abundia_status.inc
[ "$(tail -n 1 "$tmp/open.inc")" = 'require_once(__DIR__ . "/abundia_status.inc");' ] ||
  fail "a project.inc without a closing tag does not end with the hook"

[ $failures = 0 ] && echo PASS
