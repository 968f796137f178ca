/*
 * Holds coalition keys as runs of ids in one flat array, with an open-addressing index over them.
 * Before inserting, find_or_add and add both grow the index, hash the ids and probe linearly. The
 * free slot where the probe stops goes to put, which records the key and its hash. grow rebuilds
 * the index from the stored hashes alone, without reading any ids.
 */
#include "attribution/coalition_keys.h"

#include "util/text_format.h"

namespace {

std::uint64_t hash_ids(const std::uint32_t* ids, std::size_t n) {
  // Mixing in n makes keys whose ids agree but whose lengths differ, such as the empty key and
  // [0], start from different states.
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= ids[i];
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  return h;
}

std::uint64_t slot_value(std::uint64_t hash, std::size_t k) {
  // The hash's high 32 bits are kept as a tag and k + 1 goes in the low half, so key 0 is stored
  // as tag | 1 and a free slot stays 0.
  return (hash & ~std::uint64_t(0xFFFFFFFF)) | (k + 1);
}

}  // namespace

bool coalition_keys::equal(std::size_t k, const std::uint32_t* ids, std::size_t n) const {
  const span key = this->ids(k);
  if (key.size() != n) return false;
  // Keys are a few ids long: a plain loop beats a call to memcmp.
  for (std::size_t i = 0; i < n; ++i) {
    if (key.first[i] != ids[i]) return false;
  }
  return true;
}

void coalition_keys::grow() {
  const std::size_t capacity = slots_.empty() ? 1024 : 2 * slots_.size();
  // The capacity stays a power of two, so & mask can stand in for a modulo.
  slots_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  for (std::size_t k = 0; k < hash_.size(); ++k) {
    std::size_t s = hash_[k] & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = slot_value(hash_[k], k);
  }
}

std::uint32_t coalition_keys::put(std::size_t slot, std::uint64_t hash,
                                  const std::uint32_t* ids, std::size_t n) {
  const auto k = static_cast<std::uint32_t>(hash_.size());
  slots_[slot] = slot_value(hash, k);
  hash_.push_back(hash);
  ids_.insert(ids_.end(), ids, ids + n);
  start_.push_back(start_.back() + n);
  return k;
}

std::uint32_t coalition_keys::find_or_add(const std::uint32_t* ids, std::size_t n) {
  // Kept at most half full, so that a probe ends soon.
  if (2 * (hash_.size() + 1) > slots_.size()) grow();
  const std::uint64_t h = hash_ids(ids, n);
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = h & mask;
  const std::uint64_t tag = h & ~std::uint64_t(0xFFFFFFFF);
  for (; slots_[s] != 0; s = (s + 1) & mask) {
    if ((slots_[s] & ~std::uint64_t(0xFFFFFFFF)) != tag) continue;
    // The low half minus 1 is the key's index. A tag match alone proves nothing, so the ids are
    // compared.
    const auto k = static_cast<std::uint32_t>(slots_[s] - 1);
    if (equal(k, ids, n)) return k;
  }
  return put(s, h, ids, n);
}

std::uint32_t coalition_keys::add(const std::uint32_t* ids, std::size_t n) {
  if (2 * (hash_.size() + 1) > slots_.size()) grow();
  const std::uint64_t h = hash_ids(ids, n);
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = h & mask;
  while (slots_[s] != 0) s = (s + 1) & mask;
  return put(s, h, ids, n);
}

std::string coalition_keys::text(std::size_t k) const {
  std::string out;
  for (const std::uint32_t id : ids(k)) {
    if (!out.empty()) out += ' ';
    append_count(out, id);
  }
  return out;
}

std::vector<std::string> coalition_keys::texts() const {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < size(); ++k) out.push_back(text(k));
  return out;
}
