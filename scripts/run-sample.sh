#!/usr/bin/env bash
# Installs what the worker needs, builds it alone (no tests, benchmarks or
# operator's program, in ./build-sample) and runs the bundled sample work
# unit in a scratch directory, showing its result file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh worker
BUILD_DIR=build-sample bash scripts/build.sh -DABUNDIA_TESTS=OFF -DABUNDIA_BENCH=OFF -DABUNDIA_TOOLS=OFF
bash scripts/run-workunit.sh "${1:-examples/sample-1e11.txt}" build-sample/abundia
