#!/usr/bin/env bash
# Installs the abundia application into an existing BOINC project (one made
# by BOINC's make_project), or brings an installed one up to date: the app,
# its app versions from a release, the work-unit templates, the scripts of
# its validator, assimilator and work generator, their settings, and its
# daemons, periodic tasks and page hooks in the project's configuration.
# Running it again changes nothing that is already in place.
#
#   server/install-app.sh --project DIR --release DIR --tool FILE [--ledger FILE] [--cushion N]
#
#   --project DIR   the project's directory (config.xml, project.xml, bin/)
#   --release DIR   a release's version folder, build-release/apps/abundia/VERSION
#                   as scripts/release.sh makes it: every platform folder in it
#                   becomes an app version (bin/update_versions signs its files
#                   with the project's code-signing key unless FILE.sig files
#                   are there beside them)
#   --tool FILE     abundia-grid, the operator's program (the development
#                   build's build/abundia-grid, or where cmake --install put it)
#   --ledger FILE   the campaign's ledger (default PROJECT/abundia/ledger)
#   --cushion N     units the work generator keeps waiting for a host (default 4)
#
# Run it as the project's owner, with the daemons stopped (bin/stop); start
# them again with bin/start. The database password is read from the
# project's config.xml into PROJECT/abundia/db.cnf, never passed on a
# command line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project_files=$here/project_files.py

die() { echo "install-app: $*" >&2; exit 1; }
usage() { sed -n '2,26p' "$0" >&2; exit 2; }

project= release= tool= ledger= cushion=4
while [ $# -gt 0 ]; do
  case $1 in
    --project) project=${2:?}; shift ;;
    --release) release=${2:?}; shift ;;
    --tool) tool=${2:?}; shift ;;
    --ledger) ledger=${2:?}; shift ;;
    --cushion) cushion=${2:?}; shift ;;
    *) usage ;;
  esac
  shift
done
[ -n "$project" ] && [ -n "$release" ] && [ -n "$tool" ] || usage
[[ $cushion =~ ^[1-9][0-9]*$ ]] || die "--cushion takes a positive number, not '$cushion'"

# --- what the project runs for abundia ------------------------------------
# Each kind has one place here: add a daemon as one more line of "daemons"
# (its program in the project's bin/ or BOINC's); a periodic task as one
# more "PERIOD|OUTPUT|COMMAND" line of "tasks" (bin/start --cron runs
# COMMAND from the project's bin/ every PERIOD, for example "1 hour", and
# logs it to log_HOST/OUTPUT); a page hook as a PHP file in server/html/
# (made for the first one) named in "page_hooks": html/project/project.inc
# requires it, so it may define the functions BOINC's pages call when a
# project has them, for example server_status_project_info().
daemons=(
  # The scripts go by bare name: BOINC 1.6.2 keeps a blank after each token
  # of these argument lists, so that no explicit token is recognised, while
  # a bare name gets the defaults ("files" to check, "files files2" to
  # compare, "wu_id files" to assimilate).
  "script_validator --app abundia --init_script abundia_check --compare_script abundia_compare"
  "script_assimilator --app abundia --script abundia_assimilate"
  "abundia_work_generator --cushion $cushion"
)
tasks=(
  # Every finding the ledger records is verified on the project's side, with
  # a certificate, off the validator's path (docs/verification.md).
  "5 min|abundia_verify.out|abundia_verify 60"
  # The campaign page, made again from the ledger into html/user/campaign/.
  "5 min|abundia_report.out|abundia_report"
)
# The status page's link to the campaign page.
page_hooks=(abundia_campaign.inc)
# Two results of one volunteer never form a quorum.
options=(one_result_per_user_per_wu=1 one_result_per_host_per_wu=1)
# ---------------------------------------------------------------------------

[ -f "$project/config.xml" ] && [ -f "$project/project.xml" ] && [ -x "$project/bin/xadd" ] ||
  die "$project is not a BOINC project (BOINC's make_project makes one)"
project=$(cd "$project" && pwd)
[ -x "$tool" ] && [ -f "$tool" ] ||
  die "no abundia-grid at '$tool' (bash scripts/build.sh builds build/abundia-grid; name it with --tool)"
tool=$(realpath "$tool")
ledger=$(realpath -m "${ledger:-$project/abundia/ledger}")
[ -d "$release" ] || die "no release folder '$release' (bash scripts/release.sh makes build-release/apps/abundia/VERSION)"
release=$(cd "$release" && pwd)
version=$(basename "$release")
[[ $version =~ ^[0-9]+\.[0-9]+$ ]] || die "$release is not a version folder apps/abundia/VERSION"
platforms=()
for folder in "$release"/*/; do
  [ -f "$folder/version.xml" ] && platforms+=("$(basename "$folder")")
done
[ ${#platforms[@]} -gt 0 ] || die "$release holds no platform folder with a version.xml"

echo "== the app"
python3 "$project_files" app "$project/project.xml" abundia "abundia: odd weird numbers"
(cd "$project" && bin/xadd)

echo "== app version $version for ${platforms[*]}"
for platform in "${platforms[@]}"; do
  mkdir -p "$project/apps/abundia/$version/$platform"
  cp -p "$release/$platform"/* "$project/apps/abundia/$version/$platform/"
done
(cd "$project" && bin/update_versions --noconfirm)

echo "== templates, scripts and settings"
install -m 644 "$here/templates/abundia_in" "$here/templates/abundia_out" "$project/templates/"
install -m 755 "$here"/bin/abundia_* "$project/bin/"
mkdir -p "$project/abundia/plan"
printf 'ABUNDIA_GRID=%q\nLEDGER=%q\n' "$tool" "$ledger" > "$project/abundia/grid.conf"
python3 "$project_files" db-cnf "$project/config.xml" "$project/abundia/db.cnf"
[ -e "$project/abundia/campaign" ] || : > "$project/abundia/campaign"

echo "== daemons, tasks and options in config.xml"
edits=()
for d in "${daemons[@]}"; do edits+=(--daemon "$d"); done
for t in "${tasks[@]}"; do edits+=(--task "$t"); done
for o in "${options[@]}"; do edits+=(--option "$o"); done
python3 "$project_files" config "$project/config.xml" "${edits[@]}"

for hook in "${page_hooks[@]}"; do
  echo "== page hook $hook"
  install -m 644 "$here/html/$hook" "$project/html/project/$hook"
  python3 "$project_files" hook "$project/html/project/project.inc" "$hook"
done
echo "abundia installed in $project; the campaign file is $project/abundia/campaign"
