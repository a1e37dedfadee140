#!/bin/bash
# Headless lines per second: short lines through `tallix -f -` of a release
# build, each evaluated as Enter evaluates it in the window: plain lines,
# then a page that defines names and uses them and "ans". Prints the wall
# and CPU (user + system) time and the lines per second of each.
# Usage: bench/headless.sh [LINES]   (default 100000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALLIX_HEADLESS_BUILD_DIR:-$root/build/release}
lines=${1:-100000}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTALLIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tallix >/dev/null

input=$(mktemp)
page=$(mktemp)
trap 'rm -f "$input" "$page"' EXIT
# Sums, products, a fraction and now and then a function: typical page lines.
awk -v n="$lines" 'BEGIN {
  for (i = 1; i <= n; i++)
    if (i % 10 == 0) printf "sqrt(%d)*2\n", i
    else printf "%d*%d+%d/7\n", i, i % 97, i
}' >"$input"
# The same amount as a small script: a named value and a function defined
# at the top and now and then again, used below, and the last result.
awk -v n="$lines" 'BEGIN {
  print "rate := 1.05"
  print "area(x) := PI*x^2"
  for (i = 3; i <= n; i++)
    if (i % 1000 == 0) printf "rate := 1 + %d/100000\n", i % 97
    else if (i % 3 == 0) printf "ans*rate\n"
    else if (i % 3 == 1) printf "area(%d)+%d\n", i % 50, i
    else printf "%d*%d+%d/7\n", i, i % 97, i
}' >"$page"

TIMEFORMAT='%R %U %S'
measure() {
  timing=$({ time "$build/app/tallix" -f - <"$2" >/dev/null; } 2>&1)
  read -r wall user sys <<<"$timing"
  awk -v what="$1" -v n="$lines" -v wall="$wall" -v user="$user" -v sys="$sys" 'BEGIN {
    cpu = user + sys
    printf "headless %s: %d lines in %.2f s wall (%.0f lines/s), %.2f s CPU (%.2f user, %.2f system; %.0f lines/s)\n",
      what, n, wall, n / wall, cpu, user, sys, n / cpu
  }'
}
measure "plain lines" "$input"
measure "definitions and ans" "$page"
