#!/usr/bin/env bash
# Installs what is missing, builds abundia with its tests, the static
# release folders (scripts/release.sh) and the Windows cross build, and runs
# the whole test suite: the unit, process, script, client, release and
# windows tests (the Windows build under Wine against the Linux one), the
# grid and chaos tests (whole grids on this machine), the unit, process,
# tools and verify tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a bounded run of the fuzzers.
#
# The grid tests spend most of their time waiting for their grids (daemons,
# clients, deadlines), so they do not run last: BOINC's server is built in
# the background from the start, and once the development build is there
# the grid and chaos labels run in the background, side by side, beside the
# rest. Every stage runs whatever another one did; the run ends with one
# line a stage, and fails if any stage failed. What runs in the background
# writes to a log in the build directory, printed when it has ended.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Every build below treats a compiler warning as an error (CMakeLists.txt
# reads this when it configures a build directory).
export ABUNDIA_WERROR=ON

build_dir=$(realpath -m "${BUILD_DIR:-build}")
mkdir -p "$build_dir"
# Each background stage leads a process group of its own, so that a run
# that ends early stops it, with what it started, by that id.
background=()
# shellcheck disable=SC2317  # run by the EXIT trap
stop_background() {
  local pgid
  for pgid in "${background[@]}"; do kill -TERM -- "-$pgid" 2>/dev/null || true; done
}
trap stop_background EXIT

# BOINC's server, where the grid tests look for it (the BOINC_SERVER_BUILD
# default of tests/CMakeLists.txt); the grid tests wait for this build
# rather than start one of their own.
setsid -w bash server/build-server.sh "$build_dir/boinc-server" > "$build_dir/boinc-server.log" 2>&1 &
server_pid=$!
background+=("$server_pid")

# One build of GMP and the API library for Windows serves both the release
# folder and the test build.
WINDOWS_DEPS_DIR=$(realpath -m "${WINDOWS_DEPS_DIR:-build-windows/deps}")
export WINDOWS_DEPS_DIR
release_dir=$(realpath -m "${RELEASE_DIR:-build-release}")
windows_build=$(realpath -m "${WINDOWS_BUILD_DIR:-build-windows}")
bash scripts/release.sh --out "$release_dir"
# The 32-bit ARM build's checkpoint-always test build, for the release tests
# that exchange checkpoints with it.
cmake --build "$release_dir/build-arm-unknown-linux-gnueabihf" -j"$(nproc)" --target abundia_checkpoint_always >/dev/null
BUILD_DIR=$build_dir bash scripts/build.sh -DABUNDIA_RELEASE_DIR="$release_dir" -DABUNDIA_WINDOWS_BUILD="$windows_build"

# The grid labels, in the background: three grids of their own at once.
grid_labels='^(grid|chaos)$'
(cd "$build_dir" && exec setsid -w ctest -L "$grid_labels" --no-tests=error --output-on-failure -j3 --timeout 2400) \
  > "$build_dir/grid-tests.log" 2>&1 &
grid_pid=$!
background+=("$grid_pid")
echo "grid and chaos tests started in the background (log: $build_dir/grid-tests.log)"

stages=() statuses=()
# Runs stage NAME (the command after it) and records how it ended.
stage() {
  local name=$1 status=0
  shift
  "$@" || status=$?
  stages+=("$name")
  statuses+=("$status")
}
# The other labels, in the foreground.
# shellcheck disable=SC2317  # run through stage
other_tests() { (cd "$build_dir" && ctest -LE "$grid_labels" --no-tests=error --output-on-failure -j"$(nproc)" --timeout 1200); }
stage "Windows build" bash scripts/build-windows.sh
stage "tests" other_tests
stage "sanitizers" bash scripts/sanitize.sh "unit|process|tools|verify"
stage "fuzzers" bash scripts/fuzz.sh -time "${FUZZ_SECONDS:-120}"

server_status=0 grid_status=0
wait "$server_pid" || server_status=$?
wait "$grid_pid" || grid_status=$?
background=()
[ "$server_status" = 0 ] || { echo "== BOINC's server build ($build_dir/boinc-server.log)"; tail -n 40 "$build_dir/boinc-server.log"; }
echo "== grid and chaos tests"
cat "$build_dir/grid-tests.log"
stages+=("BOINC's server build" "grid and chaos tests")
statuses+=("$server_status" "$grid_status")

failed=0
echo "== stages"
for i in "${!stages[@]}"; do
  if [ "${statuses[i]}" = 0 ]; then
    echo "passed: ${stages[i]}"
  else
    echo "FAILED: ${stages[i]} (status ${statuses[i]})"
    failed=1
  fi
done
exit "$failed"
