// Train and test counts of the order choice: each path's conversions and nulls dealt at
// random to train or test once per replicate, and counted per suffix state (the path's
// last k channels) for every order k from 1 to max_order.
#ifndef QUORVEX_MARKOV_SUFFIX_COUNTS_H
#define QUORVEX_MARKOV_SUFFIX_COUNTS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "paths/intern.h"
#include "util/key_index.h"
#include "util/large_vector.h"

/// The states of one order and their counts, sized by the states met. A state is keyed by
/// the state of the order below and the channel that extends it (none for a path shorter
/// than the order), which matches the suffix text of the path one to one. Counts are
/// summed in 64 bits, which only 2^32 rows of counts near 2^32 could pass: 2^64 draws with
/// any replicate; a state's test count is its total less its train count.
struct suffix_order_counts {
  key_index states;                  // ids in order of first appearance
  large_vector<std::uint64_t> total;  // per state: nulls, conversions

  std::uint64_t train_nulls(std::size_t s, std::size_t i, std::size_t n_rep) const {
    return train(2 * (s * n_rep + i));
  }
  std::uint64_t train_convs(std::size_t s, std::size_t i, std::size_t n_rep) const {
    return train(2 * (s * n_rep + i) + 1);
  }

  /// Adds x to train count k (per state and replicate: nulls, conversions).
  void add_train(std::size_t k, std::uint32_t x) {
    const std::uint32_t low = train_low[k] += x;
    if (low < x) ++train_high[k];
  }

  /// One more state: its counts 0.
  void add_state(std::uint32_t n_rep);

 private:
  std::uint64_t train(std::size_t k) const {
    std::uint64_t v = train_low[k];
    if (!train_high.empty()) {
      const auto it = train_high.find(k);
      if (it != train_high.end()) v += it->second << 32;
    }
    return v;
  }

  // The train counts are most of the memory and nearly all stay below 2^32: their low 32
  // bits per count, and the high bits only of those that passed.
  large_vector<std::uint32_t> train_low;
  std::unordered_map<std::size_t, std::uint64_t> train_high;
};

/// Everything the order choice counts over a table.
class suffix_counts {
 public:
  suffix_counts(std::uint32_t max_order, std::uint32_t n_replicates, double test_share);

  /// Adds one path (its channels cut by trim_token at path_sep, as the Markov chain
  /// reads them), drawing from gb::engine: per replicate one
  /// uniform per conversion, then one per null, above test_share meaning train. Throws
  /// std::length_error naming max_order and n_replicates when the counts outgrow the
  /// memory; polls the stop hook while it draws.
  void add_path(std::string_view path, char path_sep, std::uint32_t convs, std::uint32_t nulls);

  std::uint32_t max_order() const { return static_cast<std::uint32_t>(orders_.size()); }
  std::uint32_t n_replicates() const { return n_rep_; }
  const suffix_order_counts& order(std::uint32_t j) const { return orders_[j]; }  // order j + 1

  /// Train conversions / train (conversions + nulls) of replicate i over the table: NaN
  /// when the train part is empty.
  double train_rate(std::uint32_t i) const;

  /// Train conversions and train nulls of replicate i over the table.
  std::uint64_t train_conversions(std::uint32_t i) const { return total_convs_[i]; }
  std::uint64_t train_nulls(std::uint32_t i) const { return total_nulls_[i]; }

  /// The channel texts met, by id.
  const intern_table& channels() const { return channels_; }

 private:
  void new_state(suffix_order_counts& order);

  std::uint32_t n_rep_;
  double test_share_;
  std::vector<suffix_order_counts> orders_;
  intern_table channels_;
  std::vector<std::uint32_t> ids_;
  std::vector<std::uint32_t> train_convs_, train_nulls_;  // of the path in hand
  std::vector<std::uint64_t> total_convs_, total_nulls_;  // train totals per replicate
  std::uint64_t bytes_ = 0;
  std::uint64_t memory_limit_;
  std::uint32_t draws_ = 0;
};

#endif
