#!/usr/bin/env bash
# Installs what the worker and the operator's program need, builds them alone
# (no tests or benchmarks, in ./build-sample) and runs a small campaign on
# this machine: every odd number up to 10^12, planned into work units, run on
# every core with live progress, recorded in a ledger in a scratch directory,
# and summed up at the end.
#   scripts/run-sample.sh              the sample campaign
#   scripts/run-sample.sh --to BOUND   a campaign up to BOUND instead (e.g. 1e13)
#   scripts/run-sample.sh --unit [WORKUNIT]
#                                      one work unit alone (default: the bundled
#                                      sample examples/sample-1e11.txt), showing
#                                      its result file
set -euo pipefail
cd "$(dirname "$0")/.."
bound=1e12
unit=
case "${1:-}" in
  "") ;;
  --to) bound=${2:?usage: run-sample.sh [--to BOUND | --unit [WORKUNIT]]} ;;
  --unit) unit=${2:-examples/sample-1e11.txt} ;;
  *) echo "usage: run-sample.sh [--to BOUND | --unit [WORKUNIT]]" >&2; exit 2 ;;
esac
bash scripts/setup.sh worker
# The options are explicit: a build-sample folder from an older checkout may
# hold other cached choices.
BUILD_DIR=build-sample bash scripts/build.sh -DABUNDIA_TESTS=OFF -DABUNDIA_BENCH=OFF -DABUNDIA_TOOLS=ON
if [ -n "$unit" ]; then
  exec bash scripts/run-workunit.sh "$unit" build-sample/abundia
fi
dir=$(mktemp -d /tmp/abundia-campaign-XXXXXX)
echo "== campaign up to $bound, ledger $dir/ledger.db"
exec build-sample/abundia-grid run --db "$dir/ledger.db" --to "$bound"
