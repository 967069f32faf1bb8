#!/usr/bin/env bash
# Installs what is missing, builds abundia with its tests and the static
# release folders (scripts/release.sh) and runs the whole test suite: the
# unit, process, script, grid-client and release tests, the unit and process
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and a
# bounded run of the state-file fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
release_dir=$(realpath -m "${RELEASE_DIR:-build-release}")
bash scripts/release.sh --out "$release_dir"
bash scripts/build.sh -DABUNDIA_RELEASE_DIR="$release_dir"
(cd "${BUILD_DIR:-build}" && ctest --no-tests=error --output-on-failure -j"$(nproc)" --timeout 1200)
bash scripts/sanitize.sh "unit|process"
bash scripts/fuzz.sh -time "${FUZZ_SECONDS:-120}"
