#!/usr/bin/env bash
# Makes the app-version folders that a grid server installs, one per
# platform: abundia built fully static (GMP, the client API library built
# from BOINC's source, libstdc++, libgcc and the C library all inside), so
# that it runs on a volunteer's host with nothing else installed.
#
#   scripts/release.sh [--out DIR] [--profile] [PLATFORM ...]
#
# PLATFORM: x86_64-pc-linux-gnu, aarch64-unknown-linux-gnu,
# arm-unknown-linux-gnueabihf and windows_x86_64 (the last three
# cross-compiled); all of them when none is named. Each is built in DIR/build-PLATFORM and
# packaged as DIR/apps/abundia/VERSION/PLATFORM (DIR: build-release); copy
# DIR/apps/abundia/VERSION into the project's apps/abundia/ and run the
# server's update_versions. DIR/anonymous/PLATFORM holds the same files with
# an app_info.xml, to be copied into a stock client's project directory to
# run them without a server (anonymous platform), as
# `scripts/run-under-client.sh WU --package FOLDER` does. --profile builds
# Linux x86_64 with the compiler's profile (cmake/ProfileGuided.cmake),
# trained by bench/worker/profile_train.sh; measured, it does not pay yet (see
# docs/performance.md), so releases are built without it.
#
# BOINC's source: the archive named by $BOINC_SOURCE, else
# ../shared/third_party/boinc-7.20.5-api-lib.tar.xz beside the repository
# when it exists (no network then), else the tag fetched from BOINC's
# repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/packaging/package.sh"

out=$root/build-release
profile_guided=0
platforms=()
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift ;;
    --profile) profile_guided=1 ;;
    -*) sed -n '2,25p' "$0" >&2; exit 2 ;;
    *) platforms+=("$1") ;;
  esac
  shift
done
[ ${#platforms[@]} -gt 0 ] ||
  platforms=(x86_64-pc-linux-gnu aarch64-unknown-linux-gnu arm-unknown-linux-gnueabihf windows_x86_64)
mkdir -p "$out"
out=$(cd "$out" && pwd)

boinc_source=${BOINC_SOURCE:-}
if [ -z "$boinc_source" ] && [ -f "$root/../shared/third_party/boinc-7.20.5-api-lib.tar.xz" ]; then
  boinc_source=$(realpath "$root/../shared/third_party/boinc-7.20.5-api-lib.tar.xz")
fi

# build PLATFORM [CMAKE ARGUMENT ...]: the static binary in DIR/build-PLATFORM
# (DIR/build-PLATFORM$dir_suffix when dir_suffix is set).
build() {
  local platform=$1; shift
  local dir=$out/build-$platform${dir_suffix:-}
  echo "== $platform: building in $dir"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DABUNDIA_RELEASE=ON -DABUNDIA_PLATFORM="$platform" \
    ${boinc_source:+-DABUNDIA_BOINC_SOURCE="$boinc_source"} "$@" > "$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log" >&2; exit 1; }
  cmake --build "$dir" -j"$(nproc)" --target abundia > "$dir.build.log" 2>&1 ||
    { tail -50 "$dir.build.log" >&2; exit 1; }
}

# package PLATFORM RUNTIME_TEXT GMP_TEXT [EXE_SUFFIX [EXTRA_LICENCES]]: the
# folder of a built platform, with its licence notice; EXTRA_LICENCES, a
# file, is appended to the notice.
package() {
  local platform=$1 runtime=$2 gmp=$3 suffix=${4:-} extra=${5:-}
  local dir=$out/build-$platform version
  version=$(sed -n 's/^version=//p' "$dir/app_version.env")
  write_notice "$dir/NOTICE.txt" "$version" "$platform" "$runtime" "$gmp"
  if [ -n "$extra" ]; then
    printf '\n\n========================================================================\n\n' >> "$dir/NOTICE.txt"
    cat "$extra" >> "$dir/NOTICE.txt"
  fi
  local folder
  folder=$(make_app_version "$out/apps" "$version" "$platform" "$dir/abundia$suffix" "$dir/NOTICE.txt" "$suffix")
  rm -rf "$out/anonymous/$platform"
  install_for_client "$folder" "$out/anonymous/$platform"
  echo "== $platform: $folder"
  # shellcheck disable=SC2012  # a listing for the reader, not parsed
  ls -l "$folder" | sed 1d
}

# The version of an installed Debian package.
debian_version() { dpkg-query -W -f='${Version}' "$1"; }

# linux_runtime LIBC_PACKAGE LIBSTDCXX_PACKAGE: the notice's paragraph on
# glibc, libstdc++ and libgcc, from the packages the binary was linked with.
linux_runtime() {
  local libc libstdcxx
  libc=$(debian_version "$1"); libstdcxx=$(debian_version "$2")
  cat <<TEXT
- The GNU C Library ${libc%%-*} (glibc).
  Copyright Free Software Foundation, Inc., and others.
  Licence: GNU Lesser General Public License version 2.1 or later
  (LGPL-2.1-or-later).
  Source: https://www.gnu.org/software/libc/; built from Debian 12's
  package $1 $libc (source package glibc in the Debian archive).

- The runtime libraries of GCC ${libstdcxx%%-*} (libstdc++, libgcc).
  Copyright Free Software Foundation, Inc.
  Licence: GNU General Public License version 3 or later with the GCC
  Runtime Library Exception, version 3.1, which allows them in programs
  under any licence.
  Source: https://gcc.gnu.org/; built from Debian 12's package
  $2 $libstdcxx (source package gcc-12 in the Debian archive).
TEXT
}

# The notice's paragraph on what MinGW-w64 builds into the Windows exe.
mingw_runtime() {
  local libstdcxx crt
  libstdcxx=$(debian_version g++-mingw-w64-x86-64-win32); crt=$(debian_version mingw-w64-x86-64-dev)
  cat <<TEXT
- The runtime libraries of GCC ${libstdcxx%%-*} for MinGW-w64 (libstdc++, libgcc).
  Copyright Free Software Foundation, Inc.
  Licence: GNU General Public License version 3 or later with the GCC
  Runtime Library Exception, version 3.1, which allows them in programs
  under any licence.
  Source: https://gcc.gnu.org/; built from Debian 12's package
  g++-mingw-w64-x86-64-win32 $libstdcxx (source package gcc-mingw-w64 in
  the Debian archive).

- The MinGW-w64 runtime ${crt%%-*} (start-up code, C runtime additions and
  import libraries for Windows' own DLLs).
  Copyright the mingw-w64 project and others.
  Licence: Zope Public License 2.1, public domain and permissive licences,
  each as its copyright file (appended below) states.
  Source: https://www.mingw-w64.org/; built from Debian 12's package
  mingw-w64-x86-64-dev $crt (source package mingw-w64 in the Debian archive).
TEXT
}

debian_gmp() {
  echo "  Built from Debian 12's package $1 $(debian_version "$1") (source package gmp in the Debian archive)."
}

# One stanza per platform.
for platform in "${platforms[@]}"; do
  case "$platform" in
    x86_64-pc-linux-gnu)
      if [ "$profile_guided" = 1 ]; then
        # An instrumented build, trained on the speed benchmark's units, and
        # the release built with its profile.
        profile=$out/profile-$platform
        rm -rf "$profile"
        dir_suffix=-training build "$platform" -DABUNDIA_PROFILE_GENERATE="$profile"
        "$root/bench/worker/profile_train.sh" "$out/build-$platform-training/abundia" > "$out/build-$platform-training.train.log"
        build "$platform" -DABUNDIA_PROFILE_USE="$profile"
      else
        build "$platform"
      fi
      package "$platform" "$(linux_runtime libc6-dev libstdc++-12-dev)" "$(debian_gmp libgmp-dev)"
      ;;
    aarch64-unknown-linux-gnu)
      build "$platform" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake"
      package "$platform" "$(linux_runtime libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross)" \
        "$(debian_gmp libgmp-dev:arm64)"
      ;;
    arm-unknown-linux-gnueabihf)
      build "$platform" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/arm-linux-gnueabihf.cmake"
      package "$platform" "$(linux_runtime libc6-dev-armhf-cross libstdc++-12-dev-armhf-cross)" \
        "$(debian_gmp libgmp-dev:armhf)"
      ;;
    windows_x86_64)
      # GMP and the API library built with MinGW-w64 from their sources, once
      # for this and the test build (scripts/test.sh shares the directory).
      windows_deps=${WINDOWS_DEPS_DIR:-$out/windows-deps}
      bash "$root/scripts/build-windows-deps.sh" "$windows_deps"
      build "$platform" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DABUNDIA_WINDOWS_DEPS="$(realpath -m "$windows_deps")"
      package "$platform" "$(mingw_runtime)" \
        "  Built from GMP's repository at its gmp-6.2.1 tag (changeset 7e686e7f836e) with MinGW-w64, static." \
        .exe /usr/share/doc/mingw-w64-x86-64-dev/copyright
      ;;
    *)
      echo "unknown platform $platform" >&2; exit 2 ;;
  esac
done
