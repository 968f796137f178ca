#!/usr/bin/env bash
# Benchmarks on 1,000,000 generated paths: wall time of the calls (measured in R) and peak
# resident memory of the whole R process (/usr/bin/time -v).
set -euo pipefail
cd "$(dirname "$0")/.."
lib=${LIB:-.lib}
mkdir -p bench/out
table=bench/out/paths_1m
[ -f $table.rds ] || Rscript bench/gen_paths.R $table 1000000 10
peak() { grep 'Maximum resident' "$1" | awk '{printf "%.0f MB", $NF/1024}'; }
run() {
  local log=bench/out/time.log
  /usr/bin/time -v -o $log Rscript "$@"
  echo "    peak RSS $(peak $log)"
}
echo "baseline (R with the table loaded, no call):"
/usr/bin/time -v -o bench/out/time.log Rscript -e "df <- readRDS('$table.rds'); invisible(gc())"
echo "    peak RSS $(peak bench/out/time.log)"
for mode in df file; do
  run bench/heuristic.R "$lib" $table $mode ""
  run bench/heuristic.R "$lib" $table $mode bench/out/heuristic_rows.csv
done
for mode in df file; do
  run bench/new_paths.R "$lib" $table $mode ""
  run bench/new_paths.R "$lib" $table $mode bench/out/new_paths_rows.csv
done

# Markov model: 20 channels, about 3 % of journeys converting, nulls for index type 1.
table=bench/out/paths_1m_20ch
[ -f $table.rds ] || Rscript bench/gen_paths.R $table 1000000 20 0.03
for order in 1 2 3; do
  for index_type in 0 1; do
    for threads in 1 4; do
      run bench/markov.R "$lib" $table $order $index_type $threads
    done
  done
done
