#!/usr/bin/env bash
# Times CI as a new machine runs it: `bash .ci/run` in a fresh clone of a commit, pinned to a few
# cores, with the compiler cache off and no clang-tidy results kept from earlier runs. Prints the
# time each stage started, the whole run's wall-clock time and its CPU time.
#   tools/ci_time.sh [--cores LIST] [--warm] [--load] [COMMIT]
# --cores  the cores to pin the run to (taskset's list form; default 0,1)
# --warm   keep the shared compiler cache and clang-tidy's results (a machine that ran CI before)
# --load   compete with a build for the same cores for the whole run: one compiler job per core,
#          compiling a source heavy with templates over and over (a busy developer machine)
# COMMIT   what to clone (default HEAD); the run's log and the builds' step times stay in the
#          folder named at the end, the clone and its builds are removed.
set -euo pipefail
cd "$(dirname "$0")/.."
cores=0,1
warm=false
load=false
while (($#)); do
  case $1 in
    --cores) cores=$2; shift 2 ;;
    --warm) warm=true; shift ;;
    --load) load=true; shift ;;
    -*) echo "usage: tools/ci_time.sh [--cores LIST] [--warm] [--load] [COMMIT]" >&2; exit 2 ;;
    *) break ;;
  esac
done
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
work=$(mktemp -d "${TMPDIR:-/tmp}/qb-ci-time-XXXXXX")
git clone -q --no-checkout . "$work/clone"
git -C "$work/clone" checkout -q --detach "$commit"

env=()
if ! $warm; then
  # An empty cache folder holds no clang-tidy stamps; ccache is off altogether.
  mkdir -p "$work/cache"
  env=(CCACHE_DISABLE=1 "XDG_CACHE_HOME=$work/cache")
fi

loaders=()
if $load; then
  printf '#include <gtest/gtest.h>\n#include <gmock/gmock.h>\n#include <nlohmann/json.hpp>\n%s\n' \
    'TEST(Load, Json) { EXPECT_EQ(nlohmann::json::parse("[1]").dump(), "[1]"); }' >"$work/load.cpp"
  for ((i = 0; i < $(taskset -c "$cores" nproc); i++)); do
    taskset -c "$cores" bash -c "while :; do g++ -std=c++23 -O2 -c '$work/load.cpp' -o '$work/load-$i.o'; done" \
      >/dev/null 2>&1 &
    loaders+=($!)
  done
  trap 'kill "${loaders[@]}" 2>/dev/null' EXIT
fi

echo "ci_time: $commit on cores $cores ($($warm && echo warm || echo cold)$($load && echo ", loaded")), log in $work/run.log"
start=$(date +%s)
set +e
# Each stage heading is shown with the minutes and seconds since the start.
env "${env[@]}" /usr/bin/time -f '%e %U %S' -o "$work/time" taskset -c "$cores" bash "$work/clone/.ci/run" 2>&1 |
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$work/run.log"
    if [[ $line == "== "* ]]; then
      elapsed=$(($(date +%s) - start))
      printf '%3d:%02d %s\n' $((elapsed / 60)) $((elapsed % 60)) "${line#== }"
    fi
  done
status=${PIPESTATUS[0]}
set -e
# /usr/bin/time prints a note before its figures when the command fails.
read -r wall user system < <(tail -1 "$work/time")
awk -v w="$wall" -v u="$user" -v s="$system" -v r="$( ((status == 0)) && echo passed || echo "FAILED (exit $status)")" \
  'BEGIN { printf "ci_time: %s after %d min %02d s wall, %.0f CPU-minutes (%.0f s user, %.0f s system)\n", r, int(w / 60), int(w) % 60, (u + s) / 60, u, s }'
# The clone's builds take gigabytes, and a few timed runs fill a disk: the log is kept, and each
# build's record of how long every step took (ninja's log, read by `ninja -t` or by eye).
for build in build build-asan build-tsan build-fuzz; do
  [[ ! -f $work/clone/$build/.ninja_log ]] || cp "$work/clone/$build/.ninja_log" "$work/$build.ninja_log"
done
rm -rf "$work/clone" "$work/cache" "$work"/load*
echo "ci_time: the run's log and the builds' step times are in $work"
exit "$status"
