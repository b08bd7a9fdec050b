#!/usr/bin/env bash
# Runs every measure of the library's speed goals and prints one line per goal with its figure
# (the median of three runs; `Time` is wall time, `CPU` the process's own). See bench/README.md.
#
#   bash bench/goal_table.sh            (builds build-rel/ first; about 25 minutes on 8 cores)
#   QB_SKIP_BUILD=1 bash bench/goal_table.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QB_BENCH_BUILD:-build-rel}
if [[ -z ${QB_SKIP_BUILD:-} ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target qb_library_queries_bench qb_catalog_index_bench
fi

repeat=(--benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
medians() { grep -E '_median .*goal' || true; }

echo "load before: $(uptime)"
# The query measures, one library size and listing length at a time. A library is generated on
# first use under the system's temporary folder (qb-bench-library-<objects>-<listing>) and kept:
# about 20 s for 10,000 objects, 4 to 6 minutes (1.7 GB) for 100,000 with listings of 20.
for size in "10000 20" "10000 0" "100000 20" "100000 0"; do
  read -r objects listing <<<"$size"
  echo "== library of $objects objects, listings of $listing entries"
  QB_BENCH_OBJECTS=$objects QB_BENCH_LISTING=$listing "$build/bin/qb_library_queries_bench" \
    --benchmark_filter='Unfiltered|Candidates/10000|FilteredTags/0|ProducerDetail|HugeSearchText' \
    "${repeat[@]}" 2>&1 | medians
done

echo "== index write"
"$build/bin/qb_catalog_index_bench" --benchmark_filter=BM_IndexPhase "${repeat[@]}" 2>&1 | medians
echo "load after: $(uptime)"
