#!/usr/bin/env bash
# Builds abundia and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the unit, process, tools and verify tests
# under them (the last two read what hosts upload).
#   scripts/sanitize.sh [CTEST_LABEL_REGEX]      (default "unit|process|tools|verify")
# Build directory: $SANITIZE_BUILD_DIR (default build-asan).
#
# A sanitizer report cannot be trusted to reach a test's output: once the
# application has attached to the grid client its standard error is
# redirected to stderr.txt in a scratch directory, and the client library
# replaces the handlers of SIGSEGV, SIGBUS, SIGILL and SIGABRT with its own
# (backtrace into stderr.txt, exit 193). So every report goes to a log file
# of its own (log_path), the sanitizers keep their fatal-signal handlers
# (handle_*=2 refuses other handlers), and the run fails when any log file
# has content, whatever the tests said.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${SANITIZE_BUILD_DIR:-build-asan}
labels=${1:-unit|process|tools|verify}

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DABUNDIA_SANITIZE=ON -DABUNDIA_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j2

log_dir=$(cd "$build_dir" && pwd)/sanitizer-logs
rm -rf "$log_dir"
mkdir -p "$log_dir"

signals="handle_segv=2:handle_sigbus=2:handle_sigill=2:handle_sigfpe=2:handle_abort=2"
export ASAN_OPTIONS="log_path=$log_dir/asan:$signals:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:strict_init_order=1:print_summary=1"
export UBSAN_OPTIONS="log_path=$log_dir/ubsan:print_stacktrace=1:halt_on_error=1"

set +e
(cd "$build_dir" && ctest -L "$labels" --no-tests=error --output-on-failure -j2 --timeout 900)
tests_status=$?
set -e

found=0
for f in "$log_dir"/*; do
  [ -s "$f" ] || continue
  found=1
  echo "== sanitizer report: $f"
  cat "$f"
done
if [ "$found" = 1 ]; then
  echo "sanitize.sh: sanitizer reports found (see above)" >&2
  exit 1
fi
if [ "$tests_status" != 0 ]; then
  echo "sanitize.sh: tests failed under the sanitizers (ctest status $tests_status)" >&2
  exit "$tests_status"
fi
echo "sanitize.sh: label(s) '$labels' passed with no sanitizer report"
