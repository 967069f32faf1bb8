#!/usr/bin/env bash
# Installs what is missing, builds abundia with its tests and runs the whole
# test suite: the unit, process, script and grid-client tests, the unit and
# process tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# and a bounded run of the state-file fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
(cd "${BUILD_DIR:-build}" && ctest --no-tests=error --output-on-failure -j"$(nproc)" --timeout 1200)
bash scripts/sanitize.sh "unit|process"
bash scripts/fuzz.sh -time "${FUZZ_SECONDS:-120}"
