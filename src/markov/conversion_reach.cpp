/*
 * Breadth-first search over the chain's drawable transitions from "(start)", counting draws until
 * one reaches "(conversion)" on a walk that has already passed a channel state. Each node pairs a
 * state with a touched flag, so a state is visited at most twice. Each frontier holds the nodes
 * first reached after the same number of draws, so the first conversion found gives the fewest
 * draws.
 */
#include "markov/conversion_reach.h"

#include <vector>

std::uint64_t fewest_draws_to_conversion(const str_chain& chain) {
  const Fx& store = chain.store;
  const std::uint32_t nstates = chain.nstates();
  // A walk's node is its state and whether it has touched a channel yet: node 2 s + touched.
  std::vector<char> seen(2 * std::size_t(nstates), 0);
  std::vector<std::uint64_t> frontier{2 * std::uint64_t(state_start)}, next;
  seen[frontier[0]] = 1;
  auto visit = [&](std::uint32_t s, bool touched) {
    const std::uint64_t node = 2 * std::uint64_t(s) + (touched ? 1 : 0);
    if (!seen[node]) {
      seen[node] = 1;
      next.push_back(node);
    }
  };
  for (std::uint64_t draws = 1; !frontier.empty(); ++draws) {
    next.clear();
    for (const std::uint64_t node : frontier) {
      const auto s = static_cast<std::uint32_t>(node / 2);
      const bool touched = node % 2 != 0;
      if (s >= store.capacity() || store.rowtot(s) == 0) {
        // A dead end leads back to "(start)" without a draw reaching a channel, so the touched
        // flag carries over unchanged.
        visit(state_start, touched);  // where a draw from a dead end goes
        continue;
      }
      std::uint64_t below = 0;
      for (std::uint32_t k = 0; k < store.ndest(s); ++k) {
        const std::uint64_t running = store.cumcount(s, k);
        const std::uint32_t j = store.dest(s, k);
        // A slot whose running sum equals the previous one has count 0, and sim() can never pick
        // it.
        const bool drawable = running > below;
        below = running;
        if (!drawable || j == state_null) continue;
        if (j == state_conversion) {
          if (touched) return draws;
          continue;
        }
        const bool carries = chain.state_channels[std::size_t(j) * chain.order] >= 0;
        visit(j, touched || carries);
      }
    }
    frontier.swap(next);
  }
  return 0;
}
