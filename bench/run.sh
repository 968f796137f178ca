#!/usr/bin/env bash
# Benchmarks of heuristic_models_R on 1,000,000 generated paths: wall time of the call
# (measured in R) and peak resident memory of the whole R process (/usr/bin/time -v).
set -euo pipefail
cd "$(dirname "$0")/.."
lib=${LIB:-.lib}
mkdir -p bench/out
table=bench/out/paths_1m
[ -f $table.rds ] || Rscript bench/gen_paths.R $table 1000000 10
peak() { grep 'Maximum resident' "$1" | awk '{printf "%.0f MB", $NF/1024}'; }
run() {
  local log=bench/out/time.log
  /usr/bin/time -v -o $log Rscript bench/heuristic.R "$lib" "$@"
  echo "    peak RSS $(peak $log)"
}
echo "baseline (R with the table loaded, no call):"
/usr/bin/time -v -o bench/out/time.log Rscript -e "df <- readRDS('$table.rds'); invisible(gc())"
echo "    peak RSS $(peak bench/out/time.log)"
run $table df ""
run $table df bench/out/heuristic_rows.csv
run $table file ""
run $table file bench/out/heuristic_rows.csv
