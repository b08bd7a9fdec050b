#!/usr/bin/env bash
# Sets everything up and runs every check CI runs: formatting, the page's type check and tests,
# the C++ tests, clang-tidy, the C++ tests again under AddressSanitizer + UndefinedBehaviorSanitizer,
# and the tests of the code that shares state between threads under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/as-invoking-user.sh
bash tools/setup.sh

echo "== format"
git ls-files -z -- 'native/*.cpp' 'native/*.hpp' 'tools/*.cpp' 'bench/*.cpp' | xargs -0 -r clang-format --dry-run --Werror
npx prettier --check src tests/page

echo "== page"
npx tsc --noEmit
npx vitest run --passWithNoTests

jobs=$(nproc)
echo "== native"
bash tools/build.sh release --no-bench

ctest --test-dir build --output-on-failure -j "$jobs"

# After the release build, whose compile commands and dependency records it reads; only sources
# changed since a run that passed are checked again (tools/tidy.py says how it knows). With no
# results kept from earlier runs a whole pass takes about an hour of one core, so the pass checks
# the most recently changed sources first and starts no check once its budget is spent: four
# minutes of one core, shared out over the machine's cores (two minutes on two, half a minute on eight).
echo "== clang-tidy"
python3 tools/tidy.py --jobs "$jobs" --budget "${QB_TIDY_BUDGET_S:-$((240 / jobs))}"

# The page in chromium under the shell's policy (read from the native build), with a stand-in
# bridge; screenshots land in build/page-shots/. The benchmarks, built only so they never rot,
# compile meanwhile at the lowest priority, in the time the browser leaves the cores idle. (The
# other builds are not started before the release tests: on two cores the GUI tests then miss
# frames they wait for.)
echo "== page in chromium"
# In a session of its own, so that it can be stopped with every compiler it started.
setsid nice -n 19 cmake --build build --target qb_benchmarks >build/benchmarks-build.log 2>&1 &
bench_build=$!
trap 'kill -TERM -- "-$bench_build" 2>/dev/null || true' EXIT
npx vitest run --config tests/page/vitest.config.ts
echo "== benchmarks (built)"
# On a busy machine the lowest priority gets next to nothing, and the build is far from done when
# the browser is; what is left is built at the normal priority, since every later stage waits for
# it anyway. (Without the privilege to raise a priority, the low one is stopped and the build
# started again, which picks up where the first stopped.)
kill -TERM -- "-$bench_build" 2>/dev/null || true
wait "$bench_build" 2>/dev/null || true
trap - EXIT
if ! cmake --build build --target qb_benchmarks >>build/benchmarks-build.log 2>&1; then
  cat build/benchmarks-build.log
  exit 1
fi

# The parsers of outside input under libFuzzer, a few seconds each (fuzz/run.sh builds build-fuzz/).
echo "== fuzz"
bash fuzz/run.sh 5

echo "== native (asan+ubsan)"
# The page the release build made from the same sources is embedded as it is.
bash tools/build.sh asan "-DQB_PREBUILT_PAGE_DIR=$(pwd)/build/page"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE nosan

# ThreadSanitizer over the code that shares state between threads (the thread pool, the
# dispatcher, the change channel, the runs); only their test executables are built.
echo "== native (tsan)"
bash tools/build.sh tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(pwd)/tools/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -LE keyring -E '_NOT_BUILT$|^(qbctl|bindings)\.'
