// The keys of coalitions: each a short list of channel ids, kept one after another in one
// array and found by hashing the ids, so that a million paths make no string per key.
// No entry point calls add or texts.
#ifndef QUORVEX_ATTRIBUTION_COALITION_KEYS_H
#define QUORVEX_ATTRIBUTION_COALITION_KEYS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/large_vector.h"

class coalition_keys {
 public:
  /// The ids of one key.
  struct span {
    const std::uint32_t* first;
    const std::uint32_t* last;
    std::size_t size() const { return static_cast<std::size_t>(last - first); }
    const std::uint32_t* begin() const { return first; }
    const std::uint32_t* end() const { return last; }
  };

  /// The index of the key holding ids[0, n), in this order; a new key gets the next index.
  std::uint32_t find_or_add(const std::uint32_t* ids, std::size_t n);

  /// Adds ids[0, n) as the next key even when a key holds them already (find_or_add then
  /// finds the first); returns its index.
  std::uint32_t add(const std::uint32_t* ids, std::size_t n);

  std::size_t size() const { return start_.size() - 1; }
  span ids(std::size_t k) const {
    return {ids_.data() + start_[k], ids_.data() + start_[k + 1]};
  }

  /// Key k as text: its ids as decimals joined by single blanks ("" for no ids).
  std::string text(std::size_t k) const;
  std::vector<std::string> texts() const;

 private:
  bool equal(std::size_t k, const std::uint32_t* ids, std::size_t n) const;
  void grow();
  std::uint32_t put(std::size_t slot, std::uint64_t hash, const std::uint32_t* ids,
                    std::size_t n);

  large_vector<std::uint32_t> ids_;     // every key's ids, one key after another
  large_vector<std::size_t> start_{0};  // key k holds ids_[start_[k], start_[k + 1])
  large_vector<std::uint64_t> hash_;    // of each key
  // Open addressing, at most half full: the high half of the key's hash, then its index
  // + 1 (0 = free), so that most probes that miss never look at the key itself.
  large_vector<std::uint64_t> slots_;
};

#endif
