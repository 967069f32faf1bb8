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
  # The grid on this machine (scripts/local-grid.sh, the "grid" test):
  # BOINC's server built from source, MariaDB, Apache with PHP, and the
  # database module of BOINC's Python tools. Their own service scripts are
  # not used; scripts/local-grid.sh starts and stops each service itself.
  autoconf automake libtool m4 make git
  libmariadb-dev libmariadb-dev-compat libssl-dev libcurl4-openssl-dev
  nlohmann-json3-dev libzip-dev
  mariadb-server mariadb-client
  apache2 libapache2-mod-php php-cli php-mysql php-xml php-gd
  python3 python3-mysqldb
  curl xz-utils openssl procps
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # No package may start its service (MariaDB, Apache on every address):
  # services run only when scripts/local-grid.sh starts them, on 127.0.0.1.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    trap 'rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
