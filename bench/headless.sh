#!/bin/bash
# Headless lines per second: short lines through `tallix -f -` of a release
# build, each evaluated as Enter evaluates it in the window. Prints the
# wall and CPU (user + system) time and the lines per second of each.
# Usage: bench/headless.sh [LINES]   (default 100000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALLIX_HEADLESS_BUILD_DIR:-$root/build/release}
lines=${1:-100000}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTALLIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tallix >/dev/null

input=$(mktemp)
trap 'rm -f "$input"' EXIT
# Sums, products, a fraction and now and then a function: typical page lines.
awk -v n="$lines" 'BEGIN {
  for (i = 1; i <= n; i++)
    if (i % 10 == 0) printf "sqrt(%d)*2\n", i
    else printf "%d*%d+%d/7\n", i, i % 97, i
}' >"$input"

TIMEFORMAT='%R %U %S'
timing=$({ time "$build/app/tallix" -f - <"$input" >/dev/null; } 2>&1)
read -r wall user sys <<<"$timing"
awk -v n="$lines" -v wall="$wall" -v user="$user" -v sys="$sys" 'BEGIN {
  cpu = user + sys
  printf "headless: %d lines in %.2f s wall (%.0f lines/s), %.2f s CPU (%.2f user, %.2f system; %.0f lines/s)\n",
    n, wall, n / wall, cpu, user, sys, n / cpu
}'
