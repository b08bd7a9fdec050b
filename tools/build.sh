#!/usr/bin/env bash
# Configures and builds one flavour: `tools/build.sh` (build/) or `tools/build.sh asan` (build-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
case $flavour in
  # The benchmarks are only run by hand, but built with every release build so they never rot.
  release) dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_BUILD_BENCH=ON) ;;
  asan) dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=ON) ;;
  *) echo "usage: tools/build.sh [release|asan]" >&2; exit 2 ;;
esac
shift || true
# Paths relative to the checkout let every clone (CI's included) share one compiler cache.
export CCACHE_BASEDIR=$(pwd)
if [[ ! -f $dir/build.ninja ]]; then
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" "$@" >/dev/null
fi
cmake --build "$dir"
