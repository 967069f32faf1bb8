#!/usr/bin/env bash
# Installs what is missing, builds abundia with its tests, the static
# release folders (scripts/release.sh) and the Windows cross build, and runs
# the whole test suite: the unit, process, script, grid-client, release and
# windows tests (the Windows build under Wine against the Linux one), the
# unit and process tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a bounded run of the state-file fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# One build of GMP and the API library for Windows serves both the release
# folder and the test build.
WINDOWS_DEPS_DIR=$(realpath -m "${WINDOWS_DEPS_DIR:-build-windows/deps}")
export WINDOWS_DEPS_DIR
release_dir=$(realpath -m "${RELEASE_DIR:-build-release}")
bash scripts/release.sh --out "$release_dir"
# The 32-bit ARM build's checkpoint-always test build, for the release tests
# that exchange checkpoints with it.
cmake --build "$release_dir/build-arm-unknown-linux-gnueabihf" -j"$(nproc)" --target abundia_checkpoint_always >/dev/null
bash scripts/build-windows.sh
bash scripts/build.sh -DABUNDIA_RELEASE_DIR="$release_dir" \
  -DABUNDIA_WINDOWS_BUILD="$(realpath -m "${WINDOWS_BUILD_DIR:-build-windows}")"
(cd "${BUILD_DIR:-build}" && ctest --no-tests=error --output-on-failure -j"$(nproc)" --timeout 1200)
bash scripts/sanitize.sh "unit|process|tools|verify"
bash scripts/fuzz.sh -time "${FUZZ_SECONDS:-120}"
