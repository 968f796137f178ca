#include "markov/simulate.h"

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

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
double subsample_distance(const std::vector<str_worker_slot>& slots, std::uint32_t nsub,
                          std::uint32_t nchannels, bool has_nulls, double total_conv,
                          str_sim_counts* out) {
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
  for (std::uint32_t k = 0; k < nsub; ++k) {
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

void report_iteration(std::uint32_t target, double distance, double threshold, bool converged) {
  std::string line = "Number of simulations: " + std::to_string(target);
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

}  // namespace

void simulate_chain(const str_chain& chain, const str_sim_settings& settings,
                    str_sim_counts* out) {
  const std::uint32_t T = settings.nthreads, S = settings.nsub, K = chain.nchannels();
  out->step_limit = settings.max_step != 0 ? settings.max_step : chain.maxlen + 1;
  std::uint32_t batch = first_batch(settings.nsim);
  std::uint32_t target = batch;
  worker_state w = make_workers(settings, K);
  out->conv_touches.assign(K, 0.0);
  out->null_touches.assign(K, 0.0);

  double distance = std::numeric_limits<double>::max();
  while (distance > settings.conv_threshold) {
    // A later batch can be smaller than T * S and run no walk; the counts are cumulative,
    // so once the first batch has run (check_first_batch) every distance has walks behind it.
    const auto per = static_cast<std::uint32_t>(std::uint64_t(batch) / (std::uint64_t(T) * S));
    run_iteration(chain, settings, per, out->step_limit, &w);
    throw_if_stopped();

    distance = subsample_distance(w.slots, S, K, settings.has_nulls, chain.total_conversions, out);
    const bool converged = !(distance > settings.conv_threshold);
    if (settings.verbose) report_iteration(target, distance, settings.conv_threshold, converged);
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
