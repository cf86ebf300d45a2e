#!/usr/bin/env bash
# Installs what the server needs, builds it alone in release mode (no tests,
# no benchmarks) and starts it on standard input and output, as an editor does.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" server >&2
"$here/scripts/build.sh" Release "$here/build/release" -DTOLM_BUILD_TESTS=OFF -DTOLM_BUILD_BENCH=OFF >&2
exec "$here/build/release/src/tolm-server" --stdio
