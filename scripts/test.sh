#!/bin/sh
# Installs what is missing, builds everything and runs every test: a debug
# build, then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the fuzz targets for a short while.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" test
jobs=$(nproc)

run_suite() {
  dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

echo "== debug build"
run_suite "$root/build/debug" -DCMAKE_BUILD_TYPE=Debug -DTALLIX_BUILD_BENCH=ON \
  -DTALLIX_BENCH_WITH_EXPRTK=OFF
echo "== sanitizer build (ASan + UBSan)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DTALLIX_SANITIZE=ON
echo "== fuzz targets: corpus replay and a short run of each"
"$root/fuzz/run.sh" smoke
echo "All tests passed."
