#!/usr/bin/env bash
# Installs what building, testing, benchmarking and releasing abundia needs on
# Debian 12, as root. Packages already present are left alone.
#   scripts/setup.sh           everything: tests, releases, Windows, the grid
#   scripts/setup.sh worker    only what building the worker and the operator's
#                              program alone needs (the quick start's campaign)
#   scripts/setup.sh server    only what a project server needs: BOINC's
#                              server build, MariaDB, Apache with PHP, and
#                              the development build with abundia-grid
set -euo pipefail
group=${1:-all}
case "$group" in
  all | worker | server) ;;
  *) echo "usage: setup.sh [worker | server]" >&2; exit 2 ;;
esac

worker_packages=(build-essential cmake g++ libgmp-dev libboinc-app-dev libsqlite3-dev)
# A project server (server/build-server.sh, server/install-app.sh, and the
# grid on this machine, scripts/local-grid.sh): BOINC's server built from
# source, MariaDB, Apache with PHP, and the database module of BOINC's
# Python tools. Their own service scripts are not used; scripts/local-grid.sh
# starts and stops each service itself.
grid_packages=(
  make git autoconf automake libtool m4 pkg-config xz-utils
  libmariadb-dev libmariadb-dev-compat libssl-dev libcurl4-openssl-dev
  nlohmann-json3-dev libzip-dev
  mariadb-server mariadb-client
  apache2 libapache2-mod-php php-cli php-mysql php-xml php-gd
  python3 python3-mysqldb
  curl openssl procps
)
# ... and abundia-grid, built with the worker, with gnuplot for the
# campaign page's plots.
server_packages=("${worker_packages[@]}" libsqlite3-dev gnuplot-nox fonts-dejavu-core "${grid_packages[@]}")

packages=(
  # development build and tests
  build-essential cmake g++ pkg-config
  libgmp-dev          # big integers (linked statically into the application)
  libboinc-app-dev    # the grid client's application API (shared libraries)
  googletest libgtest-dev
  libbenchmark-dev
  pari-gp             # independent oracle for the primality tests
  shellcheck          # every shell script of the tree checked (script tests)
  clang-format        # every C++ source laid out as .clang-format says (script tests)
  time bc gawk        # figures of the benchmarks (bench/cost-model/cost_acceptance.sh sorts with gawk's asort)
  boinc-client        # the real grid client, for the end-to-end tests
  clang libclang-rt-14-dev  # libFuzzer for the state-file fuzz target
  libsqlite3-dev      # the campaign ledger of abundia-grid
  gnuplot-nox fonts-dejavu-core  # the campaign page's plots (abundia-grid report)
  # release builds (scripts/release.sh): fully static binaries for x86_64
  # and, cross-compiled, aarch64; the API library is built from BOINC's
  # source, with Debian's configuration headers from libboinc-app-dev
  xz-utils            # unpacks the BOINC source archive
  g++-aarch64-linux-gnu
  libgmp-dev:arm64
  g++-arm-linux-gnueabihf   # 32-bit ARM (armhf), the same way
  libgmp-dev:armhf
  qemu-user-static    # runs the aarch64 and armhf binaries in the tests
  file                # tells a static binary in the tests
  # the Windows x86_64 worker: cross compilers, GMP's bootstrap and
  # configure, and Wine to run it beside the Linux binary
  g++-mingw-w64-x86-64-win32 gcc-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev
  autoconf automake libtool m4 texinfo bison flex
  wine64
  linux-perf          # bench/platforms/wine-profile.sh: where the exe's time goes under Wine
  # the grid on this machine (the "grid" test), listed above
  "${grid_packages[@]}"
  # the scale run of the grid (scripts/local-grid.sh scale): packet loss and
  # cut-offs by nftables, delay by vde_switch and wirefilter
  nftables vde-switch vde-wirefilter
  chromium            # renders the campaign page in the grid test, headless
)

if [ "$group" = worker ]; then
  packages=("${worker_packages[@]}")
elif [ "$group" = server ]; then
  packages=("${server_packages[@]}")
else
  # The aarch64 and armhf release builds link the arm64 and armhf GMP from
  # Debian's multiarch archive next to the native one.
  for arch in arm64 armhf; do
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      dpkg --add-architecture "$arch"
      need_update=1
    fi
  done
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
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
  [ ${#missing[@]} -eq 0 ] ||
    apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
