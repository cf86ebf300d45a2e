#!/usr/bin/env bash
# Installs what is missing, builds in release mode and starts the server on
# standard input and output, as an editor does.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" >&2
"$here/scripts/build.sh" Release "$here/build/release" >&2
exec "$here/build/release/src/tolm-server" --stdio
