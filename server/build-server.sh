#!/usr/bin/env bash
# Builds BOINC's server (release 1.6.2) from source into a build directory,
# once: a later call with the same directory reuses the finished build.
#
#   server/build-server.sh [BUILD_DIR]     (default build-grid/boinc-server)
#
# The source: the archive named by $BOINC_SERVER_TARBALL, else
# ../shared/third_party/boinc-server-1.6.2.tar.xz beside the repository when
# it exists (no network then), else the tag fetched from BOINC's repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_root=${1:-$here/../build-grid/boinc-server}
tag=server_release/1.6/1.6.2
mkdir -p "$build_root"
build_root=$(cd "$build_root" && pwd)
src=$build_root/src

# Grid tests that run side by side may ask for the same build at once: the
# first builds it, the others wait here and then find it built.
exec 9> "$build_root/.lock"
flock 9

if [ -x "$src/sched/script_validator" ] && [ -x "$src/tools/create_work" ] && [ -f "$build_root/.built" ]; then
  echo "BOINC server already built in $src"
  exit 0
fi

tarball=${BOINC_SERVER_TARBALL:-}
if [ -z "$tarball" ] && [ -f "$here/../../shared/third_party/boinc-server-1.6.2.tar.xz" ]; then
  tarball=$(realpath "$here/../../shared/third_party/boinc-server-1.6.2.tar.xz")
fi
rm -rf "$src"
if [ -n "$tarball" ]; then
  echo "BOINC server source: $tarball"
  mkdir -p "$src"
  tar -xJf "$tarball" -C "$src" --strip-components=1
else
  git clone --depth 1 --branch "$tag" https://github.com/BOINC/boinc.git "$src"
fi

cd "$src"
log=$build_root/build.log
: >"$log"
echo "building BOINC server in $src (log: $log)"
{
  ./_autosetup
  ./configure --disable-client --disable-manager --enable-server
  # A parallel make of lib/ raced once; build it alone first.
  (cd lib && make -j1)
  make -j"${GRID_BUILD_JOBS:-2}"
} >>"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
touch "$build_root/.built"
echo "BOINC server built"
