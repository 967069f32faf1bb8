#!/usr/bin/env bash
# Installs what is missing, builds abundia with its tests and its Windows
# cross build, and runs the whole test suite: the unit, process, script,
# grid-client and windows tests (the Windows build under Wine against the
# Linux one), the unit and process tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a bounded run of the state-file fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build-windows.sh
bash scripts/build.sh -DABUNDIA_WINDOWS_BUILD="$(realpath -m "${WINDOWS_BUILD_DIR:-build-windows}")"
(cd "${BUILD_DIR:-build}" && ctest --output-on-failure -j"$(nproc)" --timeout 1200)
bash scripts/sanitize.sh "unit|process"
bash scripts/fuzz.sh -time "${FUZZ_SECONDS:-120}"
