#include "markov/simulate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "markov/conversion_reach.h"
#include "util/console.h"
#include "util/memory.h"
#include "util/random.h"
#include "util/stop.h"

namespace {

// Workers look at the stop flag this often (in walks); a walk takes well under a
// microsecond on the tables users have.
constexpr std::uint32_t stop_poll_walks = 1024;

// How long the calling thread waits on a worker before it polls the stop hook again.
constexpr std::chrono::milliseconds stop_poll_wait(20);

std::uint32_t first_batch(std::uint32_t nsim) { return nsim != 0 ? nsim : 100000u; }

// With max_step 0 the step limit rises until at most this share of the walks is cut short.
constexpr double max_cut_share = 0.001;

// Walks of the probe that sets the first automatic limit, run in chunks between looks at
// the stop hook.
constexpr std::uint32_t probe_chunks = 10;
constexpr std::uint32_t probe_chunk_walks = 1000;

// The threads of one iteration. However the iteration ends, the destructor tells the
// workers still running to stop and joins every one, so that no thread outlives it.
class worker_crew {
 public:
  explicit worker_crew(std::uint32_t n) {
    threads_.reserve(n);
    done_.reserve(n);
  }
  worker_crew(const worker_crew&) = delete;
  worker_crew& operator=(const worker_crew&) = delete;
  ~worker_crew() {
    stop_.store(true);
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

  /// Starts one worker running body(); throws std::system_error when the thread cannot
  /// be started.
  template <class F>
  void start(F&& body) {
    std::packaged_task<void()> task(std::forward<F>(body));
    std::future<void> done = task.get_future();
    threads_.emplace_back(std::move(task));
    done_.push_back(std::move(done));
  }

  /// Waits for every worker, polling the stop hook meanwhile (interrupted_error), then
  /// rethrows the first exception a worker ended with.
  void wait() {
    for (std::future<void>& d : done_) {
      while (d.wait_for(stop_poll_wait) != std::future_status::ready) throw_if_stopped();
    }
    for (std::thread& t : threads_) t.join();
    for (std::future<void>& d : done_) d.get();
  }

  const std::atomic<bool>* stop_flag() const { return &stop_; }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  std::vector<std::future<void>> done_;
};

// Largest L1 distance between one sub-sample's channel shares and those of all walks.
// `*without_conv` receives the number of sub-samples without a converting walk that
// touched a channel: their shares are 0 / 0 and the distance passes them over.
double subsample_distance(const std::vector<str_worker_slot>& slots, std::uint32_t nsub,
                          std::uint32_t nchannels, bool has_nulls, double total_conv,
                          str_sim_counts* out, std::uint32_t* without_conv) {
  std::vector<double> pooled(std::size_t(nsub) * nchannels, 0.0);
  out->conv_touches.assign(nchannels, 0.0);
  out->null_touches.assign(nchannels, 0.0);
  for (const str_worker_slot& slot : slots) {
    for (std::size_t i = 0; i < pooled.size(); ++i) pooled[i] += slot.touch_conv[i];
  }
  std::vector<double> sub_total(nsub, 0.0);
  double all = 0.0;
  for (std::uint32_t k = 0; k < nsub; ++k) {
    for (std::uint32_t c = 0; c < nchannels; ++c) {
      const double v = pooled[std::size_t(k) * nchannels + c];
      sub_total[k] += v;
      out->conv_touches[c] += v;
      all += v;
    }
  }
  if (has_nulls) {
    for (const str_worker_slot& slot : slots) {
      for (std::size_t i = 0; i < slot.touch_null.size(); ++i) {
        out->null_touches[i % nchannels] += slot.touch_null[i];
      }
    }
  }
  double distance = 0.0;
  *without_conv = 0;
  for (std::uint32_t k = 0; k < nsub; ++k) {
    if (!(sub_total[k] > 0)) ++*without_conv;
    double d = 0.0;
    for (std::uint32_t c = 0; c < nchannels; ++c) {
      const double share_k = pooled[std::size_t(k) * nchannels + c] / sub_total[k] * total_conv;
      const double share = out->conv_touches[c] / all * total_conv;
      d += std::fabs(share_k - share);
    }
    d /= total_conv;
    if (!std::isnan(d) && d > distance) distance = d;
  }
  return distance;
}

}  // namespace

void check_first_batch(std::uint32_t nsim, std::uint32_t nthreads, std::uint32_t nsub) {
  const std::uint32_t first = first_batch(nsim);
  if (std::uint64_t(first) < std::uint64_t(nthreads) * nsub) {
    throw std::invalid_argument("the first iteration's " + std::to_string(first) +
                                " walks (nsim) are fewer than nthreads " +
                                std::to_string(nthreads) + " times nsub " +
                                std::to_string(nsub) + ": every sub-sample would run none");
  }
}

namespace {

// Walks from "(start)" through the store, marking each channel once per walk. Allocates
// nothing per walk: a channel's mark is the number of the walk that last touched it.
class walker {
 public:
  walker(const Fx& store, const std::vector<std::int32_t>& state_channels, std::uint32_t order,
         std::uint32_t nchannels, std::uint32_t step_limit)
      : store_(store),
        state_channels_(state_channels),
        order_(order),
        nstates_(state_channels.size() / order),
        draws_(std::uint64_t(step_limit) + 1),
        stamp_(nchannels, 0) {
    marked_.reserve(nchannels);
  }

  /// One walk; returns the state it ended in (1, 2, or any other when it ran out of
  /// steps). marked() then holds the channels it touched.
  std::uint32_t walk(mt19937_32& engine) {
    ++walk_;
    marked_.clear();
    std::uint32_t s = 0;
    for (std::uint64_t step = 0; step < draws_; ++step) {
      s = static_cast<std::uint32_t>(store_.sim(s, uniform_draw(engine)));
      if (s == state_conversion || s == state_null) break;
      if (s >= nstates_) continue;
      const std::int32_t* ch = &state_channels_[std::size_t(s) * order_];
      for (std::uint32_t i = 0; i < order_ && ch[i] >= 0; ++i) {
        const auto c = static_cast<std::uint32_t>(ch[i]);
        if (stamp_[c] != walk_) {
          stamp_[c] = walk_;
          marked_.push_back(c);
        }
      }
    }
    return s;
  }

  const std::vector<std::uint32_t>& marked() const { return marked_; }

 private:
  const Fx& store_;
  const std::vector<std::int32_t>& state_channels_;
  const std::uint32_t order_;
  const std::uint64_t nstates_;
  const std::uint64_t draws_;
  std::vector<std::uint64_t> stamp_;
  std::vector<std::uint32_t> marked_;
  std::uint64_t walk_ = 0;
};

}  // namespace

void W_markov_model(mt19937_32& engine, std::uint32_t nsub, std::uint32_t per,
                    const std::vector<std::int32_t>& state_channels, std::uint32_t step_limit,
                    std::uint32_t order, std::uint32_t nchannels, const Fx& store,
                    str_worker_slot* slot, const std::atomic<bool>* stop) {
  if (!store.has_destinations(state_start)) {
    // Every walk would draw step_limit + 1 times only to stay where it is.
    const std::uint32_t walks = nsub * per;
    slot->started += walks;
    slot->unfinished += walks;
    return;
  }
  walker walks(store, state_channels, order, nchannels, step_limit);
  std::uint32_t started = 0, converted = 0, null = 0, unfinished = 0;
  bool stopped = false;
  for (std::uint32_t k = 0; k < nsub && !stopped; ++k) {
    double* conv_row = slot->touch_conv.data() + std::size_t(k) * nchannels;
    double* null_row = slot->touch_null.data() + std::size_t(k) * nchannels;
    for (std::uint32_t w = 0; w < per; ++w) {
      if (w % stop_poll_walks == 0 && stop != nullptr && stop->load(std::memory_order_relaxed)) {
        stopped = true;
        break;
      }
      ++started;
      const std::uint32_t end = walks.walk(engine);
      if (end == state_conversion) {
        ++converted;
        for (std::uint32_t c : walks.marked()) conv_row[c] += 1.0;
      } else if (end == state_null) {
        ++null;
        for (std::uint32_t c : walks.marked()) null_row[c] += 1.0;
      } else {
        ++unfinished;
      }
    }
  }
  slot->started += started;
  slot->converted += converted;
  slot->null += null;
  slot->unfinished += unfinished;
}

namespace {

// The workers' slots and engines, made and seeded once per simulation.
struct worker_state {
  std::vector<str_worker_slot> slots;
  std::vector<mt19937_32> engines;
};

worker_state make_workers(const str_sim_settings& settings, std::uint32_t K) {
  const std::uint32_t T = settings.nthreads, S = settings.nsub;
  // Per worker: its slot with two S x K count tables, its engine, its thread; once: the
  // pooled S x K table of each iteration.
  const std::uint64_t table = saturating_mul(saturating_mul(S, K), sizeof(double));
  const std::uint64_t per_worker =
      saturating_add(saturating_mul(2, table), sizeof(str_worker_slot) + sizeof(mt19937_32) +
                                                   sizeof(std::thread) + sizeof(std::future<void>));
  worker_state w;
  allocate_for("nthreads " + std::to_string(T) + " and nsub " + std::to_string(S) +
                   " (simulation counts of " + std::to_string(K) + " channels)",
               saturating_add(saturating_mul(T, per_worker), table), [&] {
                 w.slots.resize(T);
                 w.engines.resize(T);
                 for (str_worker_slot& slot : w.slots) {
                   slot.touch_conv.assign(std::size_t(S) * K, 0.0);
                   slot.touch_null.assign(std::size_t(S) * K, 0.0);
                 }
               });
  for (std::uint32_t t = 0; t < T; ++t) {
    // seed + t may wrap onto the sentinel; only the seed itself asks for the device.
    if (settings.seed == gb::limsup) seed_engine(w.engines[t], gb::limsup);
    else w.engines[t].seed(settings.seed + t);
  }
  return w;
}

// One iteration: T threads, `per` walks in each sub-sample of each, all joined on return.
void run_iteration(const str_chain& chain, const str_sim_settings& settings, std::uint32_t per,
                   std::uint32_t step_limit, worker_state* w) {
  const std::uint32_t T = settings.nthreads;
  worker_crew crew(T);
  for (std::uint32_t t = 0; t < T; ++t) {
    try {
      crew.start([&, t] {
        W_markov_model(w->engines[t], settings.nsub, per, chain.state_channels, step_limit,
                       chain.order, chain.nchannels(), chain.store, &w->slots[t],
                       crew.stop_flag());
      });
    } catch (const std::system_error& e) {
      throw std::runtime_error("the worker threads could not be started: thread " +
                               std::to_string(t + 1) + " of " + std::to_string(T) +
                               " (nthreads) failed: " + e.what());
    }
  }
  crew.wait();
}

void report_iteration(std::uint32_t target, double distance, double threshold, bool converged,
                      std::uint32_t without_conv, std::uint32_t nsub) {
  std::string line = "Number of simulations: " + std::to_string(target);
  if (!converged && without_conv > 0) {
    printA(line + " - Reaching convergence (wait...): " + std::to_string(without_conv) + " of " +
           std::to_string(nsub) + " sub-samples hold no converting walk");
    return;
  }
  if (converged) {
    line += " - Convergence reached: " + f_print_perc(distance) + "% < ";
  } else {
    line += " - Reaching convergence (wait...): " + f_print_perc(distance) + "% > ";
  }
  printA(line + f_print_perc(threshold) + "%");
}

// Grows the cumulative target by the growth factor; false (with a line when verbose) when
// it would pass 2^32 - 1 or add no walks.
bool grow_target(const str_sim_settings& settings, std::uint32_t* target, std::uint32_t* batch) {
  const double next = std::floor(double(*target) * settings.growth);
  if (next > double(gb::limsup)) {
    if (settings.verbose) {
      printA("Stopped before convergence: more than " + thousandSeparator(gb::limsup) +
             " simulations would be needed");
    }
    return false;
  }
  const auto new_target = static_cast<std::uint32_t>(next);
  if (new_target <= *target) {
    if (settings.verbose) {
      printA("Stopped before convergence: the growth factor adds no simulations to " +
             std::to_string(*target));
    }
    return false;
  }
  *batch = new_target - *target;
  *target = new_target;
  return true;
}

double cut_share(const std::vector<str_worker_slot>& slots) {
  std::uint64_t started = 0, cut = 0;
  for (const str_worker_slot& slot : slots) {
    started += slot.started;
    cut += slot.unfinished;
  }
  return started == 0 ? 0.0 : double(cut) / double(started);
}

// The next limit to try after `share` of the walks were cut at `limit`: at least twice as
// far, and far enough for the cut share to fall below half the goal if the walks that last
// thin out by the same factor with every draw.
std::uint32_t raised_limit(std::uint32_t limit, double share) {
  double next = 2.0 * limit;
  if (share < 1) {
    next = std::max(next, std::ceil((limit + 1.0) * std::log(max_cut_share / 2) / std::log(share)));
  }
  return next >= double(gb::limsup) ? gb::limsup : static_cast<std::uint32_t>(next);
}

void report_raise(const str_sim_settings& settings, std::uint32_t from, std::uint32_t to,
                  double cut) {
  if (!settings.verbose) return;
  printA("Step limit raised from " + std::to_string(from) + " to " + std::to_string(to) + ": " +
         f_print_perc(cut) + "% of the walks had not ended");
}

// Raises an automatic limit before the run while a probe of 10,000 walks on an engine of
// its own cuts too many: a run that had to start over would waste its first batch, however
// large. The workers' engines stay untouched, so a table the first limit suffices for runs
// exactly as it would without the probe.
std::uint32_t probed_limit(const str_chain& chain, const str_sim_settings& settings,
                           std::uint32_t limit) {
  mt19937_32 engine;
  // Slot T: one no worker of this run seeds.
  if (settings.seed == gb::limsup) seed_engine(engine, gb::limsup);
  else engine.seed(settings.seed + settings.nthreads);
  str_worker_slot slot;
  slot.touch_conv.assign(chain.nchannels(), 0.0);
  slot.touch_null.assign(chain.nchannels(), 0.0);
  for (;;) {
    slot.started = slot.unfinished = 0;
    for (std::uint32_t i = 0; i < probe_chunks; ++i) {
      W_markov_model(engine, 1, probe_chunk_walks, chain.state_channels, limit, chain.order,
                     chain.nchannels(), chain.store, &slot);
      throw_if_stopped();
    }
    const double cut = double(slot.unfinished) / double(slot.started);
    if (!(cut > max_cut_share) || limit == gb::limsup) return limit;
    const std::uint32_t raised = raised_limit(limit, cut);
    report_raise(settings, limit, raised, cut);
    limit = raised;
  }
}

}  // namespace

void simulate_chain(const str_chain& chain, const str_sim_settings& settings,
                    str_sim_counts* out) {
  const std::uint32_t T = settings.nthreads, S = settings.nsub, K = chain.nchannels();
  const bool auto_limit = settings.max_step == 0;
  out->step_limit = auto_limit ? chain.maxlen + 1 : settings.max_step;
  // Raising the limit helps only walks that can move.
  const bool walks_move = chain.store.has_destinations(state_start);
  if (auto_limit && walks_move) out->step_limit = probed_limit(chain, settings, out->step_limit);
  const std::uint64_t draws_to_conversion = fewest_draws_to_conversion(chain);
  std::uint32_t batch = first_batch(settings.nsim);
  std::uint32_t target = batch;
  worker_state w = make_workers(settings, K);
  out->conv_touches.assign(K, 0.0);
  out->null_touches.assign(K, 0.0);

  for (;;) {
    // A later batch can be smaller than T * S and run no walk; the counts are cumulative,
    // so once the first batch has run (check_first_batch) every distance has walks behind it.
    const auto per = static_cast<std::uint32_t>(std::uint64_t(batch) / (std::uint64_t(T) * S));
    run_iteration(chain, settings, per, out->step_limit, &w);
    throw_if_stopped();

    if (auto_limit && walks_move && out->step_limit < gb::limsup) {
      const double cut = cut_share(w.slots);
      if (cut > max_cut_share) {
        // The probe missed it.
        const std::uint32_t raised = raised_limit(out->step_limit, cut);
        report_raise(settings, out->step_limit, raised, cut);
        // Start over with fresh counts and engines: the run then equals one given that limit.
        out->step_limit = raised;
        w = worker_state();
        w = make_workers(settings, K);
        batch = target = first_batch(settings.nsim);
        continue;
      }
    }

    std::uint32_t without_conv = 0;
    const double distance = subsample_distance(w.slots, S, K, settings.has_nulls,
                                               chain.total_conversions, out, &without_conv);
    // The sub-samples are compared only once each holds converting walks; a chain where no
    // walk can convert within the limit has nothing to wait for.
    const bool can_convert = draws_to_conversion != 0 &&
                             draws_to_conversion <= std::uint64_t(out->step_limit) + 1;
    const bool converged =
        !can_convert || (without_conv == 0 && !(distance > settings.conv_threshold));
    if (settings.verbose) {
      report_iteration(target, distance, settings.conv_threshold, converged, without_conv, S);
    }
    if (converged || !grow_target(settings, &target, &batch)) break;
  }

  out->walks_started.resize(T);
  out->walks_converted.resize(T);
  out->walks_null.resize(T);
  out->walks_unfinished.resize(T);
  for (std::uint32_t t = 0; t < T; ++t) {
    out->walks_started[t] = w.slots[t].started;
    out->walks_converted[t] = w.slots[t].converted;
    out->walks_null[t] = w.slots[t].null;
    out->walks_unfinished[t] = w.slots[t].unfinished;
  }
}
