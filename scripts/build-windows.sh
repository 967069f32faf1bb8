#!/usr/bin/env bash
# Cross-compiles the Windows x86_64 worker on Debian: GMP and BOINC's
# libraries first (once, scripts/build-windows-deps.sh), then abundia.exe and
# its checkpoint-always test build, linked statically, in ./build-windows
# (or $WINDOWS_BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath -m "${WINDOWS_BUILD_DIR:-build-windows}")
bash scripts/build-windows-deps.sh "$build_dir/deps"
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DABUNDIA_WINDOWS_DEPS="$build_dir/deps" "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
