#!/usr/bin/env bash
# Cross-compiles the Windows x86_64 worker on Debian: GMP and BOINC's
# libraries first (once, scripts/build-windows-deps.sh), then abundia.exe and
# its checkpoint-always test build, linked statically, in ./build-windows
# (or $WINDOWS_BUILD_DIR; the libraries in $WINDOWS_DEPS_DIR, default
# build-windows/deps). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath -m "${WINDOWS_BUILD_DIR:-build-windows}")
deps_dir=$(realpath -m "${WINDOWS_DEPS_DIR:-$build_dir/deps}")
bash scripts/build-windows-deps.sh "$deps_dir"
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DABUNDIA_WINDOWS_DEPS="$deps_dir" "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
