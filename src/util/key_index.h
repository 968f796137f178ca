// Ids for 64-bit keys, handed out in order of first sight and found by open addressing,
// so that tables keyed by small id tuples need no text keys and no tree.
#ifndef QUORVEX_UTIL_KEY_INDEX_H
#define QUORVEX_UTIL_KEY_INDEX_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "util/large_vector.h"

class key_index {
 public:
  /// The id of `key`; a key not seen before gets size() (then size() grows by one).
  std::uint32_t find_or_add(std::uint64_t key) {
    if (2 * (keys_.size() + 1) > table_.size()) grow();
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = home(key, mask);; i = (i + 1) & mask) {
      const std::uint32_t slot = table_[i];
      if (slot == 0) {
        keys_.push_back(key);
        table_[i] = static_cast<std::uint32_t>(keys_.size());
        return table_[i] - 1;
      }
      if (keys_[slot - 1] == key) return slot - 1;
    }
  }

  std::size_t size() const { return keys_.size(); }
  std::uint64_t key(std::size_t id) const { return keys_[id]; }

  /// Forgets every key and keeps the storage for the next round.
  void clear() {
    keys_.clear();
    std::fill(table_.begin(), table_.end(), 0u);
  }

  /// Bytes held per key at most (key, and a table at most half full, doubling).
  static constexpr std::size_t bytes_per_key = sizeof(std::uint64_t) + 4 * sizeof(std::uint32_t);

 private:
  // The high half of a multiplicative hash: keys that differ in any bit spread.
  static std::size_t home(std::uint64_t key, std::size_t mask) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  }

  void grow() {
    table_.assign(std::max<std::size_t>(16, 2 * table_.size()), 0u);
    const std::size_t mask = table_.size() - 1;
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      std::size_t i = home(keys_[k], mask);
      while (table_[i] != 0) i = (i + 1) & mask;
      table_[i] = static_cast<std::uint32_t>(k + 1);
    }
  }

  large_vector<std::uint64_t> keys_;
  large_vector<std::uint32_t> table_;  // id + 1; 0 = free
};

#endif
