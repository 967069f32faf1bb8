#!/usr/bin/env bash
# Installs what building, testing, benchmarking and releasing abundia needs on
# Debian 12, as root. Packages already present are left alone.
set -euo pipefail

# The aarch64 release build links the arm64 GMP from Debian's multiarch
# archive next to the native one.
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
  need_update=1
fi

packages=(
  # development build and tests
  build-essential cmake g++ pkg-config
  libgmp-dev          # big integers (linked statically into the application)
  libboinc-app-dev    # the grid client's application API (shared libraries)
  googletest libgtest-dev
  libbenchmark-dev
  pari-gp             # independent oracle for the primality tests
  time bc             # figures of the benchmarks
  boinc-client        # the real grid client, for the end-to-end tests
  clang libclang-rt-14-dev  # libFuzzer for the state-file fuzz target
  libsqlite3-dev      # the campaign ledger of abundia-grid
  # release builds (scripts/release.sh): fully static binaries for x86_64
  # and, cross-compiled, aarch64; the API library is built from BOINC's
  # source, with Debian's configuration headers from libboinc-app-dev
  xz-utils            # unpacks the BOINC source archive
  g++-aarch64-linux-gnu
  libgmp-dev:arm64
  qemu-user-static    # runs the aarch64 binary in the tests
  file                # tells a static binary in the tests
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  [ ${#missing[@]} -eq 0 ] ||
    apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
