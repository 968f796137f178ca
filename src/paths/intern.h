// Texts numbered in the order they are first seen, so that a call handles small ids and
// keeps each distinct text once.
#ifndef QUORVEX_PATHS_INTERN_H
#define QUORVEX_PATHS_INTERN_H

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

class intern_table {
 public:
  static constexpr std::uint32_t none = 0xFFFFFFFFu;

  /// The id of `text`, numbering it next when it is new.
  std::uint32_t id(std::string_view text) {
    const std::uint64_t h = hash(text);
    std::size_t s = probe(text, h);
    if (slots_.empty() || slots_[s] == 0) {
      if (2 * (views_.size() + 1) > slots_.size()) {
        grow();
        s = probe(text, h);
      }
      const auto next = static_cast<std::uint32_t>(views_.size());
      texts_.emplace_back(text);
      views_.push_back(texts_.back());
      hashes_.push_back(h);
      slots_[s] = next + 1;
      return next;
    }
    return slots_[s] - 1;
  }

  /// The id of `text`, or none.
  std::uint32_t find(std::string_view text) const {
    if (slots_.empty()) return none;
    const std::size_t s = probe(text, hash(text));
    return slots_[s] == 0 ? none : slots_[s] - 1;
  }

  const std::string& text(std::uint32_t id) const { return texts_[id]; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(views_.size()); }

  /// The texts in id order.
  std::vector<std::string> texts() const { return {texts_.begin(), texts_.end()}; }

 private:
  // Channel names are short: eight bytes at a time, mixed by multiplication.
  static std::uint64_t hash(std::string_view t) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ t.size();
    std::size_t i = 0;
    for (; i + 8 <= t.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, t.data() + i, 8);
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 29;
    }
    if (i < t.size()) {
      std::uint64_t w = 0;
      std::memcpy(&w, t.data() + i, t.size() - i);
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 29;
    }
    return h * 0xC4CEB9FE1A85EC53ull;
  }

  // Channel names are short: a plain loop beats a call to memcmp.
  static bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  // The slot holding `text`, or the free slot where it would go.
  std::size_t probe(std::string_view text, std::uint64_t h) const {
    if (slots_.empty()) return 0;
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = (h >> 32) & mask;
    for (; slots_[s] != 0; s = (s + 1) & mask) {
      const std::uint32_t k = slots_[s] - 1;
      if (hashes_[k] == h && same(views_[k], text)) break;
    }
    return s;
  }

  void grow() {
    slots_.assign(slots_.empty() ? 64 : 2 * slots_.size(), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0; k < views_.size(); ++k) {
      std::size_t s = (hashes_[k] >> 32) & mask;
      while (slots_[s] != 0) s = (s + 1) & mask;
      slots_[s] = static_cast<std::uint32_t>(k + 1);
    }
  }

  // A deque never moves its strings, so the views into them stay valid.
  std::deque<std::string> texts_;
  std::vector<std::string_view> views_;
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> slots_;  // open addressing, at most half full: id + 1, 0 = free
};

#endif
