#!/usr/bin/env bash
# Configures and builds. Usage: scripts/build.sh [Release|Debug] [build-dir] [extra cmake args...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
type=${1:-Release}
dir=${2:-$here/build/$(echo "$type" | tr 'A-Z' 'a-z')}
shift $(( $# > 2 ? 2 : $# ))
cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
cmake --build "$dir" -- -j"$(nproc)"
