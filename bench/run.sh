#!/bin/sh
# Installs the peers that are missing, builds the benchmark in release mode
# and runs it. Options are passed on to tallix_bench (--n, --reps,
# --category, --csv DIR, ...); without --csv the CSV files go to the build
# directory's results/ folder.
# Usage: bench/run.sh [tallix_bench options]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALLIX_BENCH_BUILD_DIR:-$root/build/bench}

"$root/scripts/install-deps.sh" run
"$root/scripts/install-bench-peers.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTALLIX_BUILD_APP=OFF -DTALLIX_BUILD_TESTS=OFF -DTALLIX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target tallix_bench

case " $* " in
*" --csv "*) exec "$build/bench/tallix_bench" "$@" ;;
esac
mkdir -p "$build/results"
exec "$build/bench/tallix_bench" --csv "$build/results" "$@"
