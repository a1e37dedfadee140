#!/bin/sh
# Installs what is missing, builds the calculator and starts it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTALLIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target tallix
exec "$root/build/release/app/tallix" "$@"
