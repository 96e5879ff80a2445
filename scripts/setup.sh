#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (as root), then configures and builds.
# Usage: scripts/setup.sh [build-dir] [extra cmake options...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
shift || true

source "$here/scripts/install_packages.sh"
install_packages \
  g++ cmake ninja-build pkg-config git \
  libsoci-dev libboost-dev libsqlite3-dev libpq-dev unixodbc-dev sqlite3 \
  libpugixml-dev libcurl4-openssl-dev libssl-dev libfmt-dev libcli11-dev libcpp-httplib-dev \
  libqrencode-dev libxml2-dev libxml2-utils libxmlsec1-dev xmlsec1 \
  libhpdf-dev qpdf \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  locales curl
# A comma-decimal locale, so the tests can prove numbers do not follow the locale.
if ! locale -a 2>/dev/null | grep -qi '^pt_BR.utf8$'; then
  sed -i 's/^# *pt_BR.UTF-8 UTF-8/pt_BR.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^pt_BR.UTF-8 UTF-8' /etc/locale.gen || echo 'pt_BR.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi

cmake -S "$here" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
