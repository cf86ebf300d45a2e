#!/usr/bin/env bash
# Installs what the build needs on a Debian machine (run as root).
# `setup.sh server` installs only what building the server takes (the
# compiler, CMake, Ninja, the libraries it links and npm for the JavaScript
# grammar); without an argument it also installs what the tests, benchmarks
# and fuzz targets need. Quick and silent when everything is already present.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(cmake ninja-build g++ pkg-config nlohmann-json3-dev libre2-dev libspdlog-dev
          libtree-sitter-dev nodejs npm)
if [ "${1:-all}" != server ]; then
  # GoogleTest and Google Benchmark; clang-14 and its runtime libraries build
  # the libFuzzer targets; Neovim and Emacs with eglot run the README's
  # editor configurations (their tests are skipped without them).
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev
             neovim emacs-nox elpa-eglot)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# nodejs/npm may come from outside Debian's packages on some machines; only
# ask apt for them when no npm is on the PATH at all.
if command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The JavaScript grammar's generated sources come from its npm package.
ts_version=0.23.1
ts_dir="$here/third_party/tree-sitter-javascript"
if [ ! -f "$ts_dir/.version" ] || [ "$(cat "$ts_dir/.version")" != "$ts_version" ]; then
  echo "setup: fetching tree-sitter-javascript $ts_version"
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "tree-sitter-javascript@$ts_version" >/dev/null)
  rm -rf "$ts_dir"
  mkdir -p "$ts_dir"
  tar -xzf "$tmp"/tree-sitter-javascript-"$ts_version".tgz -C "$tmp"
  cp -r "$tmp/package/src" "$ts_dir/src"
  echo "$ts_version" > "$ts_dir/.version"
  rm -rf "$tmp"
fi
