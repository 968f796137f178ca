#!/usr/bin/env bash
# Benchmarks on generated path tables (1,000,000 paths; 100,000 for the Shapley channel
# sweep): wall time of the calls (measured in R) and peak resident memory of the whole R
# process (/usr/bin/time -v). Also C++ programs that time engine internals.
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

# Shapley model: exact and equal split on 100,000 paths as the channels grow, then the
# equal split on the 1,000,000-path tables.
for nch in 5 10 15 20 24; do
  table=bench/out/paths_100k_${nch}ch
  [ -f $table.rds ] || Rscript bench/gen_paths.R $table 100000 $nch
  for split in 0 1; do
    [ $nch -eq 24 ] && [ $split -eq 1 ] && continue
    run bench/shapley.R "$lib" $table $split 0
  done
done
run bench/shapley.R "$lib" bench/out/paths_100k_15ch 0 1
for table in bench/out/paths_1m bench/out/paths_1m_20ch; do
  for index_type in 0 1; do
    run bench/shapley.R "$lib" $table 1 $index_type
  done
done

# Every model on the long-journey table (1,000,000 paths, 1 to 40 touchpoints), from a data
# frame and from the file.
table=bench/out/paths_long
[ -f $table.rds ] || Rscript bench/gen_long_paths.R $table
for model in heuristic shapley new_paths markov1 markov3; do
  for mode in df file; do
    run bench/long.R "$lib" $table $model $mode
  done
done

# Complexity summary at orders 1 to 4, one process per order, on the long-journey table
# and on the 1,000,000-path table of 1 to 10 touchpoints.
for paths in bench/out/paths_long bench/out/paths_1m; do
  for order in 1 2 3 4; do
    run bench/describe_complexity.R "$lib" $paths $order
  done
done

# Traffic-simulation model: 52 periods x 8 channels x 10,000 units, 20 simulations.
for roc in 0 1; do
  run bench/hta.R "$lib" $roc
done
# The same model with many simulations (52 periods x 5 channels): memory and time as the
# number of simulations grows, without and with the curve.
for n_sim in 100000 1000000; do
  for roc in 0 1; do
    run bench/hta_simulations.R "$lib" $n_sim $roc
  done
done

# Reconciliation with marketing-mix totals: 4,000,000 per-path rows made from the
# heuristic rows of the long-journey table.
rows=bench/out/combine_rows_4m.rds
[ -f $rows ] || Rscript bench/combine_mta_mmm.R "$lib" prepare $table $rows
run bench/combine_mta_mmm.R "$lib" run $rows

# Markov order choice: 10 replicates, 20 thresholds.
for table in bench/out/paths_1m bench/out/paths_long; do
  for max_order in 5 10; do
    run bench/choose_order.R "$lib" $table $max_order
  done
done

# Regression engine, C++ programs on the engine library: the fit on 500 rows x 6
# coefficients, least absolute error (200,400 loss evaluations) and least squares; the
# model search over 30 candidate regressors on 500 rows.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target reg_bench && build/reg_bench
cmake --build build --target fbf_bench && build/fbf_bench
# Transition store of the Markov chain: 1,000,000 paths over 300,000 states, then
# 100,000,000 draws.
cmake --build build --target fx_bench && build/fx_bench

# Regression prediction through R: 500 rows x 10 regressors, both directions, nsim 1000.
for loss in LS MAE; do
  run bench/regpred.R "$lib" $loss
done
