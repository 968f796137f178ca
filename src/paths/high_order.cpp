/*
 * Cuts paths of channel ids into windows of up to order ids, numbers each distinct window as a
 * state, and groups states that share a path. Windows are found in an open-addressing table keyed
 * by a rolling polynomial hash, so sliding costs O(1) per window. A path's known states pull their
 * groups together and its new states join the smallest touched group, whose members sit in linked
 * lists merged smaller into larger. encoding_channels_high_order_cpp drives the encoder over text
 * paths and writes keys, tuples, names and groups.
 */
#include "paths/high_order.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "paths/intern.h"
#include "paths/split.h"
#include "util/memory.h"
#include "util/stop.h"
#include "util/text_format.h"

namespace {

// Windows are hashed as polynomials in this base, so that sliding one id costs O(1)
// whatever the order.
constexpr std::uint64_t base = 0x100000001B3ull;
// Work (windows plus ids compared) between two polls of the stop hook.
constexpr std::int64_t poll_work = std::int64_t(1) << 22;

// Exponentiation by squaring modulo 2^64; power(base, len - 1) is the weight of a window's first
// id, taken out when the window slides.
std::uint64_t power(std::uint64_t b, std::uint64_t e) {
  std::uint64_t r = 1;
  for (; e > 0; e >>= 1, b *= b) {
    if (e & 1) r *= b;
  }
  return r;
}

// Spreads the hash over all bits, since only the low bits index a slot.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

}  // namespace

void check_order(std::uint32_t order) {
  if (order == 0) throw std::invalid_argument("argument 'order' must be at least 1, not 0");
}

high_order_encoder::high_order_encoder(std::uint32_t order) : order_(order) {
  check_order(order);
}

const std::vector<std::uint32_t>& high_order_encoder::add_path(const std::uint32_t* ids,
                                                               std::size_t n) {
  path_states_.clear();
  // An empty path neither counts as a path nor opens a group.
  if (n == 0) return path_states_;
  ++path_count_;
  const std::size_t at = ids_.size();
  // The ids go in first so a new state can record its slice by offset; they are cut off again
  // below when no state was new.
  ids_.insert(ids_.end(), ids, ids + n);
  const std::uint32_t first_new = nstates() + 1;

  // A path shorter than order gives one window of all its ids: n = 2 with order 3 gives len 2 and
  // one window.
  const auto len = static_cast<std::uint32_t>(std::min<std::size_t>(n, order_));
  const std::size_t windows = n - len + 1;
  std::uint64_t h = 0;
  // Each id counts as id + 1 so that id 0 still changes the hash.
  for (std::size_t i = 0; i < len; ++i) h = h * base + ids_[at + i] + 1ull;
  const std::uint64_t lead = power(base, len - 1);
  std::uint32_t prev = 0;
  for (std::size_t w = 0; w < windows; ++w) {
    // Drop the first id's term, shift by base, add the new last id; order 2, ids 5 7 9: h = 6B +
    // 8, then (6B + 8 - 6B)B + 10 = 8B + 10.
    if (w > 0) h = (h - (ids_[at + w - 1] + 1ull) * lead) * base + ids_[at + w + len - 1] + 1ull;
    const std::uint32_t s = find_or_add(at + w, len, mix(h ^ len));
    // Equal consecutive windows, as A A A with order 1, are written once.
    if (s != prev) path_states_.push_back(s);
    prev = s;
    if (work_until_poll_ <= 0) {
      throw_if_stopped();
      work_until_poll_ = poll_work;
    }
  }
  // Only new states point into this path's ids.
  if (nstates() + 1 == first_new) ids_.resize(at);
  // Runs for every nonempty path, even one with no new state, since old states alone can still
  // merge their groups.
  group_path(first_new);
  return path_states_;
}

std::uint32_t high_order_encoder::find_or_add(std::size_t start, std::uint32_t len,
                                              std::uint64_t key) {
  if (slots_.empty()) grow_table();
  std::size_t mask = slots_.size() - 1;
  std::size_t slot = key & mask;
  const std::uint32_t* w = &ids_[start];
  work_until_poll_ -= 1;
  for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const std::uint32_t i = slots_[slot] - 1;
    // Hash and length are checked first, and only a full compare is charged its length in work.
    if (hash_[i] == key && len_[i] == len) {
      work_until_poll_ -= len;
      if (std::equal(w, w + len, &ids_[start_[i]])) return i + 1;
    }
  }
  // Ids must leave room for "(conversion)" and "(null)".
  if (nstates() >= 0xFFFFFFFCu) {
    throw std::length_error("more than 4294967292 higher-order states");
  }
  // At most half full keeps probe runs short; growing rehashes everything, so the free slot is
  // searched again.
  if (2 * (std::size_t(nstates()) + 1) > slots_.size()) {
    grow_table();
    mask = slots_.size() - 1;
    slot = key & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
  }
  start_.push_back(start);
  len_.push_back(len);
  hash_.push_back(key);
  list_of_state_.push_back(none);
  next_.push_back(none);
  // slots_ holds index + 1 with 0 as free, which is the state id itself.
  slots_[slot] = nstates();
  return nstates();
}

void high_order_encoder::grow_table() {
  slots_.assign(slots_.empty() ? 64 : 2 * slots_.size(), 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t i = 0; i < nstates(); ++i) {
    std::size_t slot = hash_[i] & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = i + 1;
  }
}

void high_order_encoder::group_path(std::uint32_t first_new) {
  // group_seen_ stamped with path_count_ lists each touched group once without clearing a set
  // between paths.
  touched_.clear();
  for (const std::uint32_t s : path_states_) {
    if (s >= first_new) continue;
    const std::uint32_t g = group_of(s);
    if (group_seen_[g] != path_count_) {
      group_seen_[g] = path_count_;
      touched_.push_back(g);
    }
  }

  std::uint32_t kept;
  if (touched_.empty()) {
    // A path of only new states opens a group; its group id and list index match, as both vectors
    // grow together.
    kept = static_cast<std::uint32_t>(group_list_.size());
    lists_.push_back({none, none, 0, kept});
    group_list_.push_back(kept);
    group_seen_.push_back(0);
  } else {
    // The smallest touched group id is kept and the others merge into it below.
    kept = *std::min_element(touched_.begin(), touched_.end());
  }
  // The new states join the kept group.
  member_list& l = lists_[group_list_[kept]];
  for (std::uint32_t s = first_new; s <= nstates(); ++s) {
    list_of_state_[s - 1] = group_list_[kept];
    if (l.size == 0) {
      l.head = s - 1;
    } else {
      next_[l.tail] = s - 1;
    }
    l.tail = s - 1;
    ++l.size;
  }
  for (const std::uint32_t g : touched_) {
    if (g != kept) merge_into(kept, g);
  }
}

void high_order_encoder::move_members(std::uint32_t from, std::uint32_t to) {
  member_list& a = lists_[from];
  member_list& b = lists_[to];
  // Every member of the moved list is relabelled; moving the smaller list keeps this at O(n log n)
  // in all.
  for (std::uint32_t i = a.head; i != none; i = next_[i]) list_of_state_[i] = to;
  work_until_poll_ -= a.size;
  next_[b.tail] = a.head;
  b.tail = a.tail;
  b.size += a.size;
  a = {none, none, 0, none};
}

void high_order_encoder::merge_into(std::uint32_t kept, std::uint32_t merged) {
  std::uint32_t to = group_list_[kept];
  std::uint32_t from = group_list_[merged];
  // The longer list receives the members and becomes the kept group's list: kept 0 with 3 states,
  // merged 2 with 10, list 2 takes group 0's states.
  if (lists_[from].size > lists_[to].size) std::swap(from, to);
  move_members(from, to);
  lists_[to].owner = kept;
  group_list_[kept] = to;
  group_list_[merged] = none;
}

std::vector<std::uint32_t> high_order_encoder::group_sizes() const {
  std::vector<std::uint32_t> sizes(group_list_.size(), 0);
  for (std::size_t g = 0; g < sizes.size(); ++g) {
    if (group_list_[g] != none) sizes[g] = lists_[group_list_[g]].size;
  }
  return sizes;
}

void encoding_channels_high_order_cpp(std::vector<std::string>* paths, std::uint32_t order,
                                      state_map* states, state_channels* tuples,
                                      state_names* names, std::uint32_t* nstates,
                                      std::map<std::uint32_t, std::uint32_t>* state_group,
                                      std::map<std::uint32_t, std::uint32_t>* group_size) {
  high_order_encoder encoder(order);
  (*states)["(start)"] = 0;
  names->push_back("(start)");

  // The ids are taken as texts: windows are equal when their texts are.
  intern_table id_texts;
  std::vector<std::string_view> pieces;
  std::vector<std::uint32_t> ids;
  std::string key, state_path;
  const std::string what = "order " + std::to_string(order) + " (state tuples)";
  std::size_t done = 0;
  for (std::string& path : *paths) {
    split_views(path, ' ', pieces);
    ids.clear();
    for (const std::string_view p : pieces) {
      if (!p.empty()) ids.push_back(id_texts.id(p));
    }
    // States numbered above known are new in this path and get their key, name and tuple below.
    const std::uint32_t known = encoder.nstates();
    const std::vector<std::uint32_t>& path_states = encoder.add_path(ids.data(), ids.size());
    for (std::uint32_t s = known + 1; s <= encoder.nstates(); ++s) {
      key.clear();
      const std::uint32_t* w = encoder.window(s);
      for (std::uint32_t i = 0; i < encoder.window_size(s); ++i) {
        if (i > 0) key += ' ';
        key += id_texts.text(w[i]);
      }
      states->emplace(key, s);
      names->push_back(key);
      check_size(what, saturating_mul(s, saturating_mul(order, sizeof(std::int32_t))));
      // States arrive in rising id order, so the end hint makes each insert constant time.
      tuples->emplace_hint(tuples->end(), s, split_string(key, order));
    }
    state_path = "0 ";
    for (const std::uint32_t s : path_states) {
      append_count(state_path, s);
      state_path += ' ';
    }
    state_path += 'e';
    path.swap(state_path);
    if (++done % stop_poll_paths == 0) throw_if_stopped();
  }

  *nstates = encoder.nstates() + 1;
  (*states)["(conversion)"] = (*nstates)++;
  names->push_back("(conversion)");
  (*states)["(null)"] = (*nstates)++;
  names->push_back("(null)");
  for (std::uint32_t s = 1; s <= encoder.nstates(); ++s) {
    state_group->emplace_hint(state_group->end(), s, encoder.group_of(s));
  }
  const std::vector<std::uint32_t> sizes = encoder.group_sizes();
  for (std::uint32_t g = 0; g < sizes.size(); ++g) {
    group_size->emplace_hint(group_size->end(), g, sizes[g]);
  }
}
