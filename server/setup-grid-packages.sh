#!/usr/bin/env bash
# Installs, as root on Debian 12, what building BOINC's server from source and
# running a grid on this machine need: the build tools and libraries, MariaDB,
# Apache with PHP, the Python database module make_project uses, and the
# stock client. Packages already present are left alone. Their own service
# scripts are not used: server/grid.sh starts and stops each service itself.
set -euo pipefail

packages=(
  autoconf automake libtool pkg-config m4 make g++ git
  libmariadb-dev libmariadb-dev-compat libssl-dev libcurl4-openssl-dev
  nlohmann-json3-dev libzip-dev
  mariadb-server mariadb-client
  apache2 libapache2-mod-php php-cli php-mysql php-xml php-gd
  python3 python3-mysqldb
  boinc-client
  curl xz-utils openssl procps
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
