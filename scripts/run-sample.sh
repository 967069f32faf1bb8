#!/usr/bin/env bash
# Installs what is missing, builds abundia and runs the bundled sample work
# unit in a scratch directory, showing its result file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
bash scripts/run-workunit.sh "${1:-examples/sample-1e11.txt}"
