/*
 * Counts, for every order up to max_order, the nulls and conversions of paths by the suffix of
 * their last touchpoints, overall and in each replicate's random training share. add_path draws
 * each replicate's training counts, reads the path's channel ids, then walks the orders from 1 up,
 * keying each order's state by the previous order's state plus one more touchpoint from the end.
 * new_state grows the count arrays alongside that walk, checking the running size estimate against
 * the memory limit.
 */
#include "markov/suffix_counts.h"

#include <limits>
#include <new>

#include "paths/encoder.h"
#include "util/memory.h"
#include "util/random.h"
#include "util/stop.h"

namespace {

// The order below order 1: the empty suffix.
constexpr std::uint64_t root_state = std::numeric_limits<std::uint32_t>::max();

}  // namespace

suffix_counts::suffix_counts(std::uint32_t max_order, std::uint32_t n_replicates,
                             double test_share)
    : n_rep_(n_replicates),
      test_share_(test_share),
      orders_(max_order),
      train_convs_(n_replicates),
      train_nulls_(n_replicates),
      total_convs_(n_replicates),
      total_nulls_(n_replicates),
      memory_limit_(memory_limit()) {}

// Each state holds nulls then conversions in total, and the same pair per replicate in train_low.
void suffix_order_counts::add_state(std::uint32_t n_rep) {
  total.insert(total.end(), 2, 0);
  train_low.insert(train_low.end(), 2 * std::size_t(n_rep), 0u);
}

void suffix_counts::new_state(suffix_order_counts& order) {
  // The estimate is checked only once it passes the limit.
  bytes_ += key_index::bytes_per_key + 16 + 8 * std::uint64_t(n_rep_);
  const auto what = [&] {
    return "max_order " + std::to_string(orders_.size()) + " with n_replicates " +
           std::to_string(n_rep_) + " (state counts)";
  };
  if (bytes_ > memory_limit_) check_size(what(), bytes_);
  try {
    order.add_state(n_rep_);
  } catch (const std::bad_alloc&) {
    throw_allocation_failed(what(), bytes_);
  }
}

void suffix_counts::add_path(std::string_view path, char path_sep, std::uint32_t convs,
                             std::uint32_t nulls) {
  // Each conversion and null joins replicate i's training counts when its draw exceeds test_share;
  // with test_share 0.3 about 70 % are kept.
  for (std::uint32_t i = 0; i < n_rep_; ++i) {
    std::uint32_t a = 0, b = 0;
    for (std::uint32_t k = 0; k < convs; ++k) {
      if ((++draws_ & 0xFFFFF) == 0) throw_if_stopped();
      if (uniform_draw(gb::engine) > test_share_) ++a;
    }
    for (std::uint32_t k = 0; k < nulls; ++k) {
      if ((++draws_ & 0xFFFFF) == 0) throw_if_stopped();
      if (uniform_draw(gb::engine) > test_share_) ++b;
    }
    train_convs_[i] = a;
    train_nulls_[i] = b;
  }

  ids_.clear();
  // Touchpoints as the Markov chain whose order is chosen reads them.
  trim_token(path, path_sep, [&](std::string_view t) { ids_.push_back(channels_.id(t)); });

  const std::size_t n = ids_.size();
  std::uint64_t parent = root_state;
  for (std::size_t j = 0; j < orders_.size(); ++j) {
    suffix_order_counts& order = orders_[j];
    const std::size_t k = j + 1;
    // For path A>B>C, order 1 keys on C's id + 1 and order 2 on that state plus B's; an order
    // beyond the path's length uses 0, which the + 1 keeps free.
    const std::uint64_t extension = n >= k ? std::uint64_t(ids_[n - k]) + 1 : 0;
    const std::uint32_t s = order.states.find_or_add(parent << 32 | extension);
    // A state id equal to the count of stored states marks a new key.
    if (2 * std::size_t(s) == order.total.size()) new_state(order);
    order.total[2 * std::size_t(s)] += nulls;
    order.total[2 * std::size_t(s) + 1] += convs;
    const std::size_t train = 2 * std::size_t(s) * n_rep_;
    for (std::uint32_t i = 0; i < n_rep_; ++i) {
      order.add_train(train + 2 * i, train_nulls_[i]);
      order.add_train(train + 2 * i + 1, train_convs_[i]);
    }
    parent = s;
  }
  for (std::uint32_t i = 0; i < n_rep_; ++i) {
    total_convs_[i] += train_convs_[i];
    total_nulls_[i] += train_nulls_[i];
  }
}

// NaN when replicate i has no training outcomes (0 / 0).
double suffix_counts::train_rate(std::uint32_t i) const {
  return double(total_convs_[i]) / (double(total_convs_[i]) + double(total_nulls_[i]));
}
