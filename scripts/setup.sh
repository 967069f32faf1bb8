#!/usr/bin/env bash
# Installs what building, testing and benchmarking abundia needs on Debian 12,
# as root. Packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake g++ pkg-config
  libgmp-dev          # big integers (linked statically into the application)
  libboinc-app-dev    # the grid client's application API (shared libraries)
  googletest libgtest-dev
  libbenchmark-dev
  pari-gp             # independent oracle for the primality tests
  time bc             # figures of the benchmarks
  boinc-client        # the real grid client, for the end-to-end tests
  clang libclang-rt-14-dev  # libFuzzer for the state-file fuzz target
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The grid on this machine (scripts/local-grid.sh, the "grid" tests): BOINC's
# server build, MariaDB, Apache with PHP.
bash "$(dirname "$0")/../server/setup-grid-packages.sh"
