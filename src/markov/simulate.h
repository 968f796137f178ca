// Simulated journeys through a built chain, on worker threads, until sub-samples agree.
#ifndef QUORVEX_MARKOV_SIMULATE_H
#define QUORVEX_MARKOV_SIMULATE_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "markov/chain.h"
#include "markov/fx.h"
#include "util/random.h"

/// Settings of one simulation; validated by the caller (threads, sub-samples >= 1,
/// their product below 2^32, check_first_batch, growth > 1, threshold finite and > 0).
struct str_sim_settings {
  std::uint32_t nsim = 0;      // walks of the first iteration; 0 = 100,000
  std::uint32_t max_step = 0;  // step limit; 0 = from maxlen + 1, raised as needed
  std::uint32_t nthreads = 1;
  std::uint32_t nsub = 1;
  std::uint32_t seed = 0;      // 4294967295 = random device
  double conv_threshold = 0.05;
  double growth = 1.5;
  bool has_nulls = false;
  bool verbose = false;
};

/// Counts left by the simulation, summed over all iterations. Per worker t: walks
/// started, converted, null, unfinished. Per channel c, pooled over workers and
/// sub-samples: converting (and null) walks whose states carried c.
struct str_sim_counts {
  std::uint32_t step_limit = 0;
  std::vector<std::uint32_t> walks_started, walks_converted, walks_null, walks_unfinished;
  std::vector<double> conv_touches, null_touches;
};

/// Results a worker writes: its own slot of each, and nothing else.
struct str_worker_slot {
  std::uint32_t started = 0, converted = 0, null = 0, unfinished = 0;
  std::vector<double> touch_conv;  // sub-sample k, channel c at k * K + c
  std::vector<double> touch_null;
};

/// Throws std::invalid_argument naming the three numbers when the first iteration's walks
/// (nsim, 0 standing for 100,000) are fewer than nthreads * nsub: every sub-sample would
/// run none and every result would be NaN.
void check_first_batch(std::uint32_t nsim, std::uint32_t nthreads, std::uint32_t nsub);

/// One worker's walks of one iteration: `per` walks in each of `nsub` sub-samples,
/// drawn from `store` with `engine`, which runs on across calls. Allocates nothing per walk.
/// Returns early, leaving its counts partial, once `*stop` is set (looked at every 1,024
/// walks). When "(start)" has no destination no walk can move: each counts as unfinished
/// without a draw.
void W_markov_model(mt19937_32& engine, std::uint32_t nsub, std::uint32_t per,
                    const std::vector<std::int32_t>& state_channels, std::uint32_t step_limit,
                    std::uint32_t order, std::uint32_t nchannels, const Fx& store,
                    str_worker_slot* slot, const std::atomic<bool>* stop = nullptr);

/// Runs the convergence loop over `chain` and fills `out`. Prints one line per
/// iteration when verbose. With max_step 0 the step limit starts at maxlen + 1 and is
/// raised while more than 0.1 % of the walks are cut short: first while a probe of its own
/// cuts more, then, should the run's walks still, by starting the simulation over (a line
/// per raise when verbose). The sub-samples are compared only once every one holds
/// converting walks; until then the walks grow as when they differ, unless no walk can
/// convert within the limit, which ends the loop after its first iteration. While the workers run, polls the stop hook; on a stop it
/// tells them to stop, joins them all and throws interrupted_error. Throws
/// std::length_error naming nthreads and nsub when their counts would not fit in memory,
/// and std::runtime_error when a worker thread cannot be started (after joining those
/// that were).
void simulate_chain(const str_chain& chain, const str_sim_settings& settings,
                    str_sim_counts* out);

#endif
