#!/usr/bin/env bash
# Installs the abundia application into an existing BOINC project (one made
# by BOINC's make_project), or brings an installed one up to date: the app,
# its app versions from a release, the work-unit templates, the scripts of
# its validator, assimilator and work generator, their settings, and its
# daemons, periodic tasks and page hooks in the project's configuration.
# Running it again changes nothing that is already in place.
#
#   server/install-app.sh --project DIR --release DIR --tool FILE [--ledger FILE] [--cushion N]
#                         [--replication quorum2|adaptive]
#
#   --project DIR   the project's directory (config.xml, project.xml, bin/)
#   --release DIR   a release's version folder, build-release/apps/abundia/VERSION
#                   as scripts/release.sh makes it, signed off the server by
#                   server/sign-release.sh: every platform folder in it
#                   becomes an app version. A file without its FILE.sig, or
#                   whose FILE.sig the project's public key refuses, stops
#                   the installer before anything is installed
#   --tool FILE     abundia-grid, the operator's program (the development
#                   build's build/abundia-grid, or where cmake --install put it)
#   --ledger FILE   the campaign's ledger (default PROJECT/abundia/ledger)
#   --cushion N     units the work generator keeps waiting for a host (default 4)
#   --replication quorum2|adaptive|spot
#                   quorum2 (the default): every unit is computed by two hosts
#                   and accepted when they agree. adaptive: BOINC's adaptive
#                   replication, a unit goes to one host that has a record of
#                   agreeing results (and to a second one at random, more
#                   rarely the longer the record); units accepted on one
#                   result of a host later caught with a wrong result are
#                   computed again by two (abundia_recheck). spot: adaptive
#                   replication, and every result accepted alone has
#                   stretches of its trail walked again on the server (a
#                   spot check); one that fails makes the result invalid and
#                   its host caught (docs/faults.md gives the odds)
#   Under adaptive and spot (docs/faults.md, the spot policy):
#   --replicate-share F  share of the units made for two results whatever
#                   the host's record (default 0.02)
#   --recheck-rate F  share of the units accepted on one result that are
#                   computed again by two, after they were accepted, and
#                   compared with it (default 0.02)
#   Under spot:
#   --spot-extra N  stretches walked again besides the first and the last,
#                   drawn after the upload (default 2)
#   --least-share F  a result whose divisor work is below this share of its
#                   unit's estimate has every stretch walked (default 0.25)
#   --spot-seconds S  how long the validator waits for a spot check; a
#                   longer one is finished by the task abundia_spot_check
#                   and the result accepted meanwhile (default 20)
#
# Run it as the project's owner, with the daemons stopped (bin/stop); start
# them again with bin/start. The database password is read from the
# project's config.xml into PROJECT/abundia/db.cnf, never passed on a
# command line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project_files=$here/project_files.py

die() { echo "install-app: $*" >&2; exit 1; }
usage() { sed -n '2,53p' "$0" >&2; exit 2; }

project='' release='' tool='' ledger='' cushion=4 replication=quorum2
replicate_share=0.02 recheck_rate=0.02 spot_extra=2 least_share=0.25 spot_seconds=20
while [ $# -gt 0 ]; do
  case $1 in
    --replicate-share) replicate_share=${2:?}; shift ;;
    --recheck-rate) recheck_rate=${2:?}; shift ;;
    --spot-extra) spot_extra=${2:?}; shift ;;
    --least-share) least_share=${2:?}; shift ;;
    --spot-seconds) spot_seconds=${2:?}; shift ;;
    --project) project=${2:?}; shift ;;
    --release) release=${2:?}; shift ;;
    --tool) tool=${2:?}; shift ;;
    --ledger) ledger=${2:?}; shift ;;
    --cushion) cushion=${2:?}; shift ;;
    --replication) replication=${2:?}; shift ;;
    *) usage ;;
  esac
  shift
done
{ [ -n "$project" ] && [ -n "$release" ] && [ -n "$tool" ]; } || usage
[[ $cushion =~ ^[1-9][0-9]*$ ]] || die "--cushion takes a positive number, not '$cushion'"
[[ $replication == quorum2 || $replication == adaptive || $replication == spot ]] ||
  die "--replication is quorum2, adaptive or spot, not '$replication'"
share_pattern='^(0(\.[0-9]+)?|1(\.0*)?)$'
for v in "--replicate-share $replicate_share" "--recheck-rate $recheck_rate" "--least-share $least_share"; do
  [[ ${v#* } =~ $share_pattern ]] || die "${v% *} takes a share from 0 to 1, not '${v#* }'"
done
[[ $spot_extra =~ ^[0-9]+$ ]] || die "--spot-extra takes a whole number, not '$spot_extra'"
[[ $spot_seconds =~ ^[1-9][0-9]*$ ]] || die "--spot-seconds takes a positive whole number, not '$spot_seconds'"

# --- what the project runs for abundia ------------------------------------
# Each kind has one place here: add a daemon as one more line of "daemons"
# (its program in the project's bin/ or BOINC's); a periodic task as one
# more "PERIOD|OUTPUT|COMMAND" line of "tasks" (bin/start --cron runs
# COMMAND from the project's bin/ every PERIOD, for example "1 hour", and
# logs it to log_HOST/OUTPUT); a page hook as a PHP file in server/html/
# (made for the first one) named in "page_hooks": html/project/project.inc
# requires it, so it may define the functions BOINC's pages call when a
# project has them, for example server_status_project_info().
# The units that carry a walk on where a result stopped at the work cap
# (the work generator makes them at this priority) go only to hosts whose
# app version is reliable, 10 valid results in a row and back within a day
# on average, with half the usual deadline: a sector heavier than the cap
# takes several such units one after the other, and each waits for the one
# before it.
gap_priority=1000
daemons=(
  # The scripts go by bare name: BOINC 1.6.2 keeps a blank after each token
  # of these argument lists, so that no explicit token is recognised, while
  # a bare name gets the defaults ("files" to check, "files files2" to
  # compare, "wu_id files" to assimilate).
  # Credit: every valid result of a unit is granted the credit the unit
  # carries (--credit_from_wu), fixed by its estimated work when it was
  # made, not what its host claims.
  "script_validator --app abundia --credit_from_wu --init_script abundia_check --compare_script abundia_compare"
  "script_assimilator --app abundia --script abundia_assimilate"
  "abundia_work_generator --cushion $cushion --gap-priority $gap_priority"
  # The job cache is filled by priority, then oldest unit first: the units
  # that close gaps go out ahead of new ones.
  "feeder -d 3 --priority_order_create_time"
)
tasks=(
  # Every finding the ledger records is verified on the project's side, with
  # a certificate, off the validator's path (docs/verification.md).
  "5 min|abundia_verify.out|abundia_verify 60"
  # The campaign page, made again from the ledger into html/user/campaign/.
  "5 min|abundia_report.out|abundia_report"
  # Units accepted on the result of one host alone (adaptive replication)
  # are computed again by two once that host is caught with a wrong result,
  # or when drawn at random.
  "1 min|abundia_recheck.out|abundia_recheck"
  # The spot checks the validator had no time for.
  "1 min|abundia_spot_check.out|abundia_spot_check"
  # Units BOINC's transitioner lost the next transition of (a race with the
  # scheduler, a daemon killed) are handed back to it, not left to its
  # ten-day safety net.
  "10 min|abundia_release_stranded.out|abundia_release_stranded"
)
# The status page's link to the campaign page.
page_hooks=(abundia_campaign.inc)
# Two results of one volunteer never form a quorum. Upload certificates on
# (make_project turns them off): the transitioner signs each output file's
# name and max_nbytes with keys/upload_private, and the upload handler
# refuses a file without a good signature or larger than its max_nbytes,
# which it does not look at otherwise.
options=(one_result_per_user_per_wu=1 one_result_per_host_per_wu=1
         dont_generate_upload_certificates=0 ignore_upload_certificates=0)
# Units at gap_priority or above: reliable hosts only, half the deadline.
options+=("reliable_on_priority=$gap_priority" reliable_max_avg_turnaround=86400 reliable_reduced_delay_bound=0.5)
# ---------------------------------------------------------------------------

{ [ -f "$project/config.xml" ] && [ -f "$project/project.xml" ] && [ -x "$project/bin/xadd" ]; } ||
  die "$project is not a BOINC project (BOINC's make_project makes one)"
project=$(cd "$project" && pwd)
{ [ -x "$tool" ] && [ -f "$tool" ]; } ||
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

# Every file a host will run must come signed. BOINC's update_versions
# signs an unsigned file itself with keys/code_sign_private when that key is
# on the server (and warns that this is a security hole); the installer
# does not let it: the key belongs off the server, and the signatures are
# checked here against the project's public key as the hosts check them.
[ -x "$project/bin/crypt_prog" ] || die "no $project/bin/crypt_prog to check the release's signatures with (make_project installs it)"
unsigned=() refused=()
for platform in "${platforms[@]}"; do
  for file in "$release/$platform"/*; do
    [ -f "$file" ] || continue
    case $file in */version.xml | *.sig) continue ;; esac
    if [ ! -f "$file.sig" ]; then
      unsigned+=("$platform/$(basename "$file")")
    elif ! "$project/bin/crypt_prog" -verify "$file" "$file.sig" "$project/keys/code_sign_public" > /dev/null 2>&1; then
      refused+=("$platform/$(basename "$file")")
    fi
  done
done
if [ ${#unsigned[@]} -gt 0 ]; then
  if [ -e "$project/keys/code_sign_private" ]; then
    die "not signed: ${unsigned[*]} in $release. The project's code-signing private key is on this server
($project/keys/code_sign_private): whoever takes the server could sign what every host runs. Move the
key off the server, sign the release there with server/sign-release.sh, and install again (docs/operators.md, code signing)."
  fi
  die "not signed: ${unsigned[*]} in $release (sign it off the server with server/sign-release.sh: docs/operators.md, code signing)"
fi
[ ${#refused[@]} = 0 ] ||
  die "signatures that the project's key ($project/keys/code_sign_public) refuses: ${refused[*]} in $release (signed with another key?)"
if [ -e "$project/keys/code_sign_private" ]; then
  echo "install-app: warning: the code-signing private key is on this server ($project/keys/code_sign_private); move it off (docs/operators.md, code signing)" >&2
fi

echo "== the app"
python3 "$project_files" app "$project/project.xml" abundia "abundia: odd weird numbers"
(cd "$project" && bin/xadd)

echo "== app version $version for ${platforms[*]}"
for platform in "${platforms[@]}"; do
  mkdir -p "$project/apps/abundia/$version/$platform"
  cp -p "$release/$platform"/* "$project/apps/abundia/$version/$platform/"
done
# Every file is signed (checked above), so update_versions signs nothing
# and --noconfirm passes over only its question whether to add each version.
(cd "$project" && bin/update_versions --noconfirm)

echo "== templates, scripts and settings"
install -m 644 "$here/templates/abundia_in" "$here/templates/abundia_out" "$project/templates/"
# Re-checks always take two agreeing results.
install -m 644 "$here/templates/abundia_in" "$project/templates/abundia_recheck_in"
install -m 755 "$here"/bin/abundia_* "$project/bin/"
mkdir -p "$project/abundia/plan"
printf 'ABUNDIA_GRID=%q\nLEDGER=%q\n' "$tool" "$ledger" > "$project/abundia/grid.conf"
python3 "$project_files" db-cnf "$project/config.xml" "$project/abundia/db.cnf"
[ -e "$project/abundia/campaign" ] || : > "$project/abundia/campaign"

echo "== replication: $replication"
# The policy and its rates, for the scripts (abundia_env reads them).
printf 'REPLICATION=%s\nREPLICATE_SHARE=%s\nRECHECK_RATE=%s\nSPOT_EXTRA=%s\nSPOT_LEAST_SHARE=%s\nSPOT_SECONDS=%s\n' \
  "$replication" "$replicate_share" "$recheck_rate" "$spot_extra" "$least_share" "$spot_seconds" \
  > "$project/abundia/policy.conf"
# Adaptive replication as BOINC 1.6.2 decides it: units are made for one
# result and a quorum of one, and the app's target_nresults (2) is what the
# scheduler raises them to for a host without a record, or at random.
if [ "$replication" != quorum2 ]; then
  python3 "$project_files" template "$project/templates/abundia_in" min_quorum=1 target_nresults=1
  app_target=2
else
  app_target=0
fi
mariadb --defaults-extra-file="$project/abundia/db.cnf" \
  -e "update app set target_nresults = $app_target where name = 'abundia'" || die "can't set the app's replication in the database"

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
