#!/usr/bin/env bash
# Builds the two third-party libraries of the Windows x86_64 worker with
# MinGW-w64, from the source archives in ../shared/third_party beside the
# repository (or $ABUNDIA_THIRD_PARTY):
# GMP 6.2.1 (static, from its repository snapshot, so autoreconf first) and
# BOINC 7.20.5's libboinc.a and libboinc_api.a (its own Makefile.mingw).
# Everything is unpacked and built under the given directory (default
# build-windows/deps); nothing lands in the source tree. Each library is built
# once: a stamp file marks it done, so a second call costs nothing.
#
#   scripts/build-windows-deps.sh [DEPS_DIR]
#
# Afterwards DEPS_DIR/gmp holds include/gmp.h and lib/libgmp.a, and
# DEPS_DIR/boinc-7.20.5 the BOINC tree with lib/libboinc.a and
# lib/libboinc_api.a.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
deps_dir=$(mkdir -p "${1:-build-windows/deps}" && cd "${1:-build-windows/deps}" && pwd)
third_party=${ABUNDIA_THIRD_PARTY:-$source_dir/../shared/third_party}
host=x86_64-w64-mingw32
# The Win32-threads flavour, as in cmake/mingw-w64-x86_64.cmake.
cc=$host-gcc-win32
cxx=$host-g++-win32
jobs=${JOBS:-2}

gmp_archive=$third_party/gmp-6.2.1.tar.xz
boinc_archive=$third_party/boinc-7.20.5-api-lib.tar.xz
gmp_sha256=0ece83e31e9063d3cc37a318e52f78cb146f000d24b7b1f08cb1a1e196de34e7
boinc_sha256=cea0a81a6aa412844dc10cb7d997dbc364393196aa5f90368d85d178fbf66bfe

check_archive() {  # archive sha256
  [ -f "$1" ] || { echo "missing $1" >&2; exit 1; }
  echo "$2  $1" | sha256sum -c --quiet - || { echo "$1: checksum mismatch" >&2; exit 1; }
}

if [ ! -f "$deps_dir/gmp.done" ]; then
  start=$SECONDS
  check_archive "$gmp_archive" "$gmp_sha256"
  rm -rf "$deps_dir/gmp-6.2.1" "$deps_dir/gmp"
  tar -xJf "$gmp_archive" -C "$deps_dir"
  (
    cd "$deps_dir/gmp-6.2.1"
    sh .bootstrap >bootstrap.log 2>&1 || { tail -30 bootstrap.log >&2; exit 1; }
    # A generic x86_64 build: the grid's hosts are any x86_64 CPU.
    CC=$cc CXX=$cxx ./configure --host=$host --build="$(./config.guess)" --disable-shared --enable-static \
      --prefix="$deps_dir/gmp" >configure.log 2>&1 || { tail -30 configure.log >&2; exit 1; }
    # The library and its header only (install-exec-am installs both): no
    # documentation, demos or tests.
    make -j"$jobs" >make.log 2>&1 || { tail -40 make.log >&2; exit 1; }
    make install-exec-am >install.log 2>&1 || { tail -30 install.log >&2; exit 1; }
  )
  [ -f "$deps_dir/gmp/lib/libgmp.a" ] && [ -f "$deps_dir/gmp/include/gmp.h" ]
  touch "$deps_dir/gmp.done"
  echo "GMP 6.2.1 for $host built in $((SECONDS - start)) s"
fi

if [ ! -f "$deps_dir/boinc.done" ]; then
  start=$SECONDS
  check_archive "$boinc_archive" "$boinc_sha256"
  rm -rf "$deps_dir/boinc-7.20.5"
  tar -xJf "$boinc_archive" -C "$deps_dir"
  (
    cd "$deps_dir/boinc-7.20.5/lib"
    make -j"$jobs" -f Makefile.mingw MINGW=$host CC=$cc CXX=$cxx libboinc.a libboinc_api.a >make.log 2>&1 \
      || { tail -40 make.log >&2; exit 1; }
  )
  touch "$deps_dir/boinc.done"
  echo "BOINC 7.20.5 libboinc.a and libboinc_api.a for $host built in $((SECONDS - start)) s"
fi
