#!/usr/bin/env bash
# Builds the libFuzzer harnesses in build-fuzz/ (clang, through ccache; only the harnesses and
# what they link) and runs each for a few seconds from a copy of its seed corpus under fuzz/corpus/.
# Fails at the first crash, leak or undefined behaviour; the input that caused it is kept in
# build-fuzz/crashes/.
#   fuzz/run.sh [seconds per harness, default 5] [harness name…]
#   fuzz/run.sh --build-only
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=false
if [[ ${1:-} == --build-only ]]; then
  build_only=true
  shift
fi
seconds=${1:-5}
shift || true
harnesses=("$@")
[[ ${#harnesses[@]} -gt 0 ]] || harnesses=(json bridge_message listing downloadables details sign_in_page zip_listing minisign)

export CCACHE_BASEDIR=$(pwd) CCACHE_NOHASHDIR=1
if [[ ! -f build-fuzz/build.ninja ]]; then
  CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DQB_FUZZ=ON \
    -DQB_BUILD_TESTS=OFF -DQB_BUILD_GUI=OFF >/dev/null
fi
cmake --build build-fuzz --target qb_fuzzers
if $build_only; then exit 0; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p build-fuzz/crashes

# One harness for its time; says how it ended.
fuzz_one() {
  local harness=$1
  mkdir "$work/$harness"
  cp fuzz/corpus/"$harness"/* "$work/$harness/"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build-fuzz/bin/"$harness"_fuzzer -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix=build-fuzz/crashes/"$harness"- "$work/$harness" >"$work/$harness.log" 2>&1; then
    tail -60 "$work/$harness.log"
    echo "fuzz: $harness failed; its input is in build-fuzz/crashes/"
    return 1
  fi
  echo "fuzz: $harness $(grep -o 'Done [0-9]* runs' "$work/$harness.log" || echo done)"
}

# Each harness keeps one core busy: as many run at once as there are cores. A failure leaves a
# mark in the scratch folder, which outlives the order the harnesses end in.
for harness in "${harnesses[@]}"; do
  while (($(jobs -rp | wc -l) >= $(nproc))); do
    wait -n || true
  done
  { fuzz_one "$harness" || touch "$work/$harness.failed"; } &
done
wait
if compgen -G "$work/*.failed" >/dev/null; then
  exit 1
fi
