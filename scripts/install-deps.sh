#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
# Usage: scripts/install-deps.sh [run|test]
set -eu

packages="cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev"
if [ "${1:-run}" = test ]; then
  packages="$packages libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev desktop-file-utils appstream"
fi

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -qq
# shellcheck disable=SC2086
$sudo_cmd apt-get install -y -qq --no-install-recommends $missing
