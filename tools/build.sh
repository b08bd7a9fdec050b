#!/usr/bin/env bash
# Configures and builds one flavour: `tools/build.sh` (build/), `tools/build.sh asan` (build-asan/)
# or `tools/build.sh tsan` (build-tsan/). `tools/build.sh release --no-bench` leaves the benchmarks
# out (tools/test.sh builds them last, with `cmake --build build --target qb_benchmarks`).
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
shift || true
bench=true
if [[ ${1:-} == --no-bench ]]; then
  bench=false
  shift
fi
targets=()
# Every flavour takes line tables (-g1) rather than full debug information: enough for a
# sanitizer's report, a backtrace or a profile, and a third less compile time.
case $flavour in
  # The benchmarks are only run by hand, but built with every release build so they never rot.
  release)
    dir=build
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DQB_BUILD_BENCH=ON)
    if $bench; then targets=(all qb_benchmarks); fi
    ;;
  # Without the tests that drive the application under Xvfb, which never run under the sanitizers.
  # (-O1 would run the AddressSanitizer tests faster but doubles their compile time, which costs
  # CI more.)
  asan)
    dir=build-asan
    flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DQB_SANITIZE=ON
      -DQB_BUILD_GUI_TESTS=OFF)
    ;;
  # ThreadSanitizer, for the tests of the code that shares state between threads (the thread pool,
  # the dispatcher, the catalog's log checkpointer, change channel and reactive layer, the runs):
  # only their test executables are built, and tools/test.sh runs only their thread-sharing suites.
  # At -O1: ThreadSanitizer sees every access it would at -O2, for a sixth less compile time.
  tsan)
    dir=build-tsan
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DQB_BUILD_GUI=OFF
      -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread)
    targets=(qb_core_tests qb_shell_tests qb_catalog_store_tests qb_catalog_changes_tests qb_sync_tests)
    ;;
  *) echo "usage: tools/build.sh [release [--no-bench]|asan|tsan]" >&2; exit 2 ;;
esac
# Paths relative to the checkout let every clone (CI's included) share one compiler cache.
export CCACHE_BASEDIR=$(pwd)
# Debug information names the build folder, so by default ccache keys on it and a second clone
# misses every object; the folder in the debug information is of no use to anyone here.
export CCACHE_NOHASHDIR=1
if [[ ! -f $dir/build.ninja ]]; then
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" "$@" >/dev/null
fi
cmake --build "$dir" ${targets:+--target "${targets[@]}"}
