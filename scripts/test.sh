#!/usr/bin/env bash
# Installs what is missing, builds and runs every test through CTest.
# With TOLM_SANITIZE=1 the tests run a second time under ASan and UBSan.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" RelWithDebInfo "$here/build/test"
(cd "$here/build/test" && ctest --output-on-failure -j"$(nproc)")
# The fuzz targets: clang with libFuzzer, AddressSanitizer and UBSan, each run
# for a fixed number of executions from a fixed seed.
CC=clang-14 CXX=clang++-14 "$here/scripts/build.sh" RelWithDebInfo "$here/build/fuzz" \
  -DTOLM_FUZZ=ON -DTOLM_BUILD_TESTS=OFF -DTOLM_BUILD_BENCH=OFF
(cd "$here/build/fuzz" && ctest --output-on-failure -j"$(nproc)")
if [ "${TOLM_SANITIZE:-0}" = 1 ]; then
  "$here/scripts/build.sh" Debug "$here/build/sanitize" -DTOLM_SANITIZE=ON
  (cd "$here/build/sanitize" && ctest --output-on-failure -j"$(nproc)")
fi
