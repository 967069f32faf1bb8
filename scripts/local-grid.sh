#!/usr/bin/env bash
# A whole grid on this machine, for trying and testing the server side: the
# project server set up by the operators' steps in docs/operators.md, run as
# they are written there (BOINC's server built from source, make_project,
# server/install-app.sh, bin/start), with MariaDB and Apache of its own and
# stock clients (Debian's boinc-client) as hosts. Everything listens on
# 127.0.0.1 only; this script starts every process and stops it.
#
#   scripts/local-grid.sh up       build what is missing and stand the grid up
#   scripts/local-grid.sh run      run a small campaign through it and wait
#   scripts/local-grid.sh status   the ledger's status and findings, and the
#                                  project's counts of units and results
#   scripts/local-grid.sh down     stop every process the grid started
#   scripts/local-grid.sh processes  list the processes still running in the
#                                  grid's directory (none once it is down)
#   scripts/local-grid.sh host I BINARY [VAR=VALUE...]
#                                  a further host I whose application is
#                                  BINARY (anonymous platform), run with
#                                  those environment variables
#   scripts/local-grid.sh start-host I   start host I's client again
#   scripts/local-grid.sh chaos [--seed S] [--units N]
#                                  a grid of its own, a campaign of N units
#                                  (default 30) with faults injected at
#                                  moments drawn from seed S, checked, and
#                                  the grid taken down (tests/grid/chaos.sh)
#   scripts/local-grid.sh replication [--policy quorum2|adaptive|spot] [--forge MODES] [--units N]
#                                  a grid of its own with that replication
#                                  policy and hosts that start to forge
#                                  (counter, invent, tenth, stretch or none):
#                                  results per unit, the checks' CPU and
#                                  units spoiled, measured
#                                  (tests/grid/replication.sh)
#   scripts/local-grid.sh hostile [--seed S] [--units N] [--policy spot|adaptive]
#                                  a grid of its own under that policy
#                                  (default spot), a campaign of at least N
#                                  units (default 16) while hosts try every
#                                  attack an upload can make, in an order
#                                  drawn from seed S: what got through,
#                                  measured (tests/grid/hostile.sh)
#   scripts/local-grid.sh scale [--hosts N] [--seed S] [--minutes M]
#                                  a grid of its own whose server and N
#                                  stock clients (default 8) each have a
#                                  network namespace, on delayed, lossy and
#                                  cut links drawn from seed S, under M
#                                  minutes of load (default 5): the server's
#                                  rate, backlogs and CPU per result,
#                                  measured (scripts/local-grid/scale.sh)
#
# The four runs of a grid of their own are scripts of their own, each run
# alone with the same options; they and this entry point take the grid's
# functions from scripts/local-grid/lib.sh.
#
# Settings (environment):
#   GRID_DIR            scratch directory of the grid (default /tmp/abundia-grid)
#   GRID_HOSTS          number of stock clients (default 2)
#   ABUNDIA_RELEASE     the release's version folder to install
#                       (build-release/apps/abundia/VERSION); without it the
#                       development build is installed as version 1.00
#   ABUNDIA_BIN         the development build of the worker (default build/abundia)
#   ABUNDIA_GRID        the operator's program (default build/abundia-grid)
#   BOINC_SERVER_BUILD  where BOINC's server is built (default build-grid/boinc-server)
#   BOINC_SERVER_TARBALL  BOINC's server source archive (default: the copy in
#                       ../shared/third_party beside the repository)
#   GRID_CAMPAIGN       campaign file for "run" (default server/campaign-small)
#   GRID_TIMEOUT        seconds "run" waits for the campaign (default 1500)
#   GRID_SKIP_SETUP=1   don't install packages (they are installed already)
#   GRID_REPORT_PERIOD  how often the campaign page is made (default: the
#                       installer's 5 min)
#   GRID_GUARD_PID      a process id: when that process ends (also by SIGKILL,
#                       as ctest ends a test past its timeout), a guard left
#                       behind by "up" takes the grid down
#
# The database password and the keys are made afresh for every grid, kept in
# GRID_DIR readable by root only, and never printed. The release installed
# is a copy in GRID_DIR/signed, signed with the grid's code-signing key,
# which is kept in GRID_DIR/secret, outside the project.
set -euo pipefail
# shellcheck source=local-grid/lib.sh
. "$(dirname "$0")/local-grid/lib.sh"

case ${1:-} in
  up) cmd_up ;;
  run) cmd_run ;;
  status) cmd_status ;;
  down) cmd_down ;;
  processes) grid_processes ;;
  host) shift; [ $# -ge 2 ] || { echo "usage: $0 host I BINARY [VAR=VALUE...]" >&2; exit 2; }; cmd_host "$@" ;;
  start-host) load_state; [[ ${2:-} =~ ^[0-9]+$ ]] || exit 2; launch_client "$2" ;;
  chaos) shift; exec bash "$root/tests/grid/chaos.sh" "$@" ;;
  replication) shift; exec bash "$root/tests/grid/replication.sh" "$@" ;;
  hostile) shift; exec bash "$root/tests/grid/hostile.sh" "$@" ;;
  scale) shift; exec bash "$root/scripts/local-grid/scale.sh" "$@" ;;
  guard) shift; [ $# = 3 ] || exit 2; cmd_guard "$@" ;;
  *) sed -n '2,45p' "$0" >&2; exit 2 ;;
esac
