#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs them.
#
#   fuzz/run.sh smoke            replay the corpus, then fuzz each target
#                                for SMOKE_SECONDS (default 20)
#   fuzz/run.sh long SECONDS     fuzz each target for SECONDS, one after the
#                                other, keeping what it finds in the work
#                                corpus; prints executions and corpus size
#   fuzz/run.sh replay FILE...   run inputs (findings) through every target
#
# Exits non-zero on any finding. Crashing and hanging inputs are kept under
# $FUZZ_BUILD_DIR/findings. FUZZ_BUILD_DIR defaults to build/fuzz; FUZZ_TARGETS
# limits the run to some targets.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${FUZZ_BUILD_DIR:-$ROOT/build/fuzz}
TARGETS=(${FUZZ_TARGETS:-fuzz_compile fuzz_definitions fuzz_lowering})
MODE=${1:-smoke}

pick() {
  for candidate in "$@"; do
    if command -v "$candidate" >/dev/null 2>&1; then
      echo "$candidate"
      return
    fi
  done
  echo "fuzz/run.sh: none of $* found" >&2
  exit 2
}
CC=$(pick clang-14 clang)
CXX=$(pick clang++-14 clang++)
GENERATOR=()
if command -v ninja >/dev/null 2>&1; then
  GENERATOR=(-G Ninja)
fi

cmake -S "$ROOT" -B "$BUILD" "${GENERATOR[@]}" \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DTALLIX_BUILD_FUZZ=ON -DTALLIX_BUILD_APP=OFF -DTALLIX_BUILD_TESTS=OFF \
  -DTALLIX_SANITIZE=OFF >/dev/null
cmake --build "$BUILD" -j2 --target "${TARGETS[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Options every run gets: a hang is an input that takes over 10 s.
common_options() {
  local target=$1
  mkdir -p "$BUILD/findings"
  local options=(-timeout=10 -rss_limit_mb=4096 -max_len=4096
                 -artifact_prefix="$BUILD/findings/$target-")
  if [[ $target != fuzz_lowering ]]; then
    options+=(-dict="$ROOT/fuzz/tallix.dict")
  fi
  echo "${options[@]}"
}

# Runs one target for $2 seconds on a work corpus seeded from the
# repository's corpus (new inputs go to the work corpus only).
fuzz_for() {
  local target=$1 seconds=$2 log=$3
  local work="$BUILD/work/$target"
  mkdir -p "$work"
  # shellcheck disable=SC2046
  "$BUILD/fuzz/$target" $(common_options "$target") -print_final_stats=1 \
    -max_total_time="$seconds" "$work" "$ROOT/fuzz/corpus/$target" \
    >"$log" 2>&1
}

report() {
  local target=$1 log=$2
  local runs corpus
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" |
         grep -o '[0-9]*$' | tail -1)
  corpus=$(find "$BUILD/work/$target" "$ROOT/fuzz/corpus/$target" -type f |
           wc -l)
  echo "$target: ${runs:-?} executions, corpus $corpus files ($log)"
}

status=0
case "$MODE" in
smoke)
  seconds=${SMOKE_SECONDS:-20}
  for target in "${TARGETS[@]}"; do
    echo "== $target: corpus replay"
    # shellcheck disable=SC2046
    if ! "$BUILD/fuzz/$target" $(common_options "$target") -runs=0 \
         "$ROOT/fuzz/corpus/$target" >"$BUILD/$target-replay.log" 2>&1; then
      tail -n 40 "$BUILD/$target-replay.log"
      echo "== $target: FINDING in the corpus replay"
      status=1
      continue
    fi
    echo "== $target: ${seconds} s of fuzzing"
    if ! fuzz_for "$target" "$seconds" "$BUILD/$target-smoke.log"; then
      tail -n 40 "$BUILD/$target-smoke.log"
      echo "== $target: FINDING (input kept in $BUILD/findings)"
      status=1
      continue
    fi
    report "$target" "$BUILD/$target-smoke.log"
  done
  ;;
long)
  seconds=${2:?usage: fuzz/run.sh long SECONDS}
  for target in "${TARGETS[@]}"; do
    echo "== $target: $seconds s of fuzzing"
    log="$BUILD/$target-long-$(date +%Y%m%d-%H%M%S).log"
    start=$(date +%s)
    if ! fuzz_for "$target" "$seconds" "$log"; then
      tail -n 40 "$log"
      echo "== $target: FINDING (input kept in $BUILD/findings)"
      status=1
    fi
    echo "$target: $(( $(date +%s) - start )) s"
    report "$target" "$log"
  done
  ;;
replay)
  shift
  for target in "${TARGETS[@]}"; do
    # shellcheck disable=SC2046
    "$BUILD/fuzz/$target" $(common_options "$target") -runs=1 "$@" ||
      status=1
  done
  ;;
*)
  echo "usage: fuzz/run.sh smoke | long SECONDS | replay FILE..." >&2
  exit 2
  ;;
esac
exit $status
