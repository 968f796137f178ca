// Throughput of the transition store on a synthetic chain: 1,000,000 paths over
// 300,000 states, then 100,000,000 draws. Build and run from the repository root:
//   cmake --build build --target fx_bench && build/fx_bench
#include "markov/fx.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  constexpr std::uint32_t states = 300000, paths = 1000000;
  std::mt19937 rng(1);
  // Paths start anywhere (a long row for "(start)"), then each state leads to a few
  // likely successors, as the windows of an order-k chain do.
  std::geometric_distribution<std::uint32_t> first(0.00002), next(0.3);
  std::uniform_int_distribution<std::uint32_t> len(1, 8), weight(1, 5);

  Fx fx;
  fx.init(1024);
  auto t0 = std::chrono::steady_clock::now();
  for (std::uint32_t p = 0; p < paths; ++p) {
    std::uint32_t from = 0;
    const std::uint32_t n = len(rng), w = weight(rng);
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t base = from == 0 ? first(rng) : from * 7919u + next(rng);
      const std::uint32_t to = 3 + base % (states - 3);
      if (to >= fx.capacity()) fx.init(std::max(to + 1, fx.capacity() * 2));
      fx.add(from, to, w);
      from = to;
    }
    fx.add(from, 1 + (w & 1), w);
  }
  fx.set_nchannels(fx.capacity());
  std::printf("add:  %.3f s, %u pairs\n", seconds_since(t0), fx.ntrans());

  t0 = std::chrono::steady_clock::now();
  fx.cum();
  std::printf("cum:  %.3f s\n", seconds_since(t0));

  t0 = std::chrono::steady_clock::now();
  const Fx copy = fx;
  std::printf("copy: %.3f s\n", seconds_since(t0));

  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::uint64_t steps = 0, checksum = 0;
  t0 = std::chrono::steady_clock::now();
  std::uint32_t s = 0;
  for (std::uint64_t d = 0; d < 100000000; ++d) {
    s = static_cast<std::uint32_t>(copy.sim(s, u(rng)));
    checksum += s;
    ++steps;
  }
  const double t = seconds_since(t0);
  std::printf("sim:  %.3f s, %.1f ns per draw (checksum %llu)\n", t, 1e9 * t / steps,
              static_cast<unsigned long long>(checksum));
  return 0;
}
