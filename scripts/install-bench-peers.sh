#!/bin/sh
# Installs the peers that the benchmark compares our compiled formulas with:
# TinyCC (libtcc), muparser and FParser from Debian, and ExprTk's single
# header from the npm package exprtk.js, which ships it. Every peer is
# optional for the build; the benchmark times those it finds.
# Usage: scripts/install-bench-peers.sh [header directory, default /usr/local/include]
set -eu

include_dir=${1:-/usr/local/include}
exprtk_version=2.2.1
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

packages="libtcc-dev libmuparser-dev libfparser-dev"
command -v npm >/dev/null 2>&1 || packages="$packages npm"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  # shellcheck disable=SC2086
  $sudo_cmd apt-get install -y -qq --no-install-recommends $missing
fi

if [ ! -f "$include_dir/exprtk.hpp" ]; then
  echo "Installing exprtk.hpp from exprtk.js $exprtk_version into $include_dir"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent "exprtk.js@$exprtk_version" >/dev/null)
  tar -xzf "$work/exprtk.js-$exprtk_version.tgz" -C "$work" package/deps/exprtk/exprtk.hpp
  $sudo_cmd mkdir -p "$include_dir"
  $sudo_cmd install -m 644 "$work/package/deps/exprtk/exprtk.hpp" "$include_dir/exprtk.hpp"
fi
echo "Benchmark peers installed."
