// Texts numbered in the order they are first seen, so that a call handles small ids and
// keeps each distinct text once.
#ifndef QUORVEX_PATHS_INTERN_H
#define QUORVEX_PATHS_INTERN_H

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class intern_table {
 public:
  static constexpr std::uint32_t none = 0xFFFFFFFFu;

  /// The id of `text`, numbering it next when it is new.
  std::uint32_t id(std::string_view text) {
    const auto found = ids_.find(text);
    if (found != ids_.end()) return found->second;
    const auto next = static_cast<std::uint32_t>(texts_.size());
    texts_.emplace_back(text);
    ids_.emplace(texts_.back(), next);
    return next;
  }

  /// The id of `text`, or none.
  std::uint32_t find(std::string_view text) const {
    const auto found = ids_.find(text);
    return found == ids_.end() ? none : found->second;
  }

  const std::string& text(std::uint32_t id) const { return texts_[id]; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(texts_.size()); }

  /// The texts in id order.
  std::vector<std::string> texts() const { return {texts_.begin(), texts_.end()}; }

 private:
  // A deque never moves its strings, so the views the map keys on stay valid.
  std::deque<std::string> texts_;
  std::unordered_map<std::string_view, std::uint32_t> ids_;
};

#endif
