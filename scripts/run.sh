#!/bin/sh
# Installs what is missing, builds the calculator and starts it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTALLIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target tallix
# Without arguments the window opens where the desktop menu opens it: in
# the data folder, so that its page never lands in the clone.
[ $# -eq 0 ] && set -- --desktop
exec "$root/build/release/app/tallix" "$@"
