/*
 * Each row keeps its destinations in first-recorded order as slots with one 64-bit weight. The
 * weight holds a count while the row is filled and a running sum after cum(). add() turns a summed
 * row back into counts before adding, so no row mixes the two, and readers get a count either way
 * through slot_count. Rows longer than scan_max are also keyed in index_ by (state, destination).
 * sim() draws from the running sums by a scan or, for long rows, by binary search.
 */
#include "markov/fx.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Rows up to this many destinations are searched by a linear scan: its cache lines are
// adjacent and load together, where a hash lookup chases three misses one after another
// (bucket, node, slot). Longer rows go through the hash index.
constexpr std::size_t scan_max = 64;

// sim() bisects the running sums of rows longer than this.
constexpr std::size_t bisect_min = 16;

// Source in the high 32 bits and destination in the low, so each pair has its own key: (1, 2)
// gives 2^32 + 2.
std::uint64_t pair_key(std::uint32_t i, std::uint32_t j) {
  return (std::uint64_t(i) << 32) | j;
}

[[noreturn]] void out_of_bounds() {
  // The message callers have always seen for this store.
  throw std::logic_error("SpMat::operator(): out of bounds");
}

constexpr std::uint64_t max_weight = std::numeric_limits<std::uint64_t>::max();

[[noreturn]] void too_heavy() {
  throw std::overflow_error(
      "the conversions and nulls of the paths through one state of the chain add up past "
      "18446744073709551615 (2^64 - 1): divide the counts of the path table by a common "
      "factor");
}

}  // namespace

void Fx::check(std::uint32_t i, std::uint32_t j) const {
  if (i >= rows_.size() || j >= rows_.size()) out_of_bounds();
}

std::uint32_t Fx::find(std::uint32_t i, std::uint32_t j) const {
  const std::vector<Slot>& slots = rows_[i].slots;
  // Rows of at most scan_max slots are never entered in index_, so they must be scanned; every
  // slot of a longer row is indexed.
  if (slots.size() <= scan_max) {
    for (std::size_t k = 0; k < slots.size(); ++k) {
      if (slots[k].dest == j) return static_cast<std::uint32_t>(k);
    }
    return none;
  }
  const auto it = index_.find(pair_key(i, j));
  return it == index_.end() ? none : it->second;
}

void Fx::index_slot(std::uint32_t i, std::uint32_t k) {
  index_[pair_key(i, rows_[i].slots[k].dest)] = k;
}

std::size_t Fx::state_bytes() { return sizeof(Row); }

void Fx::unsum(Row& row) {
  if (!row.summed) return;
  // Walks down from the last slot, so each slot subtracts its predecessor's sum before that one
  // changes: sums 3, 5, 9 become counts 3, 2, 4.
  for (std::size_t k = row.slots.size(); k-- > 1;) {
    row.slots[k].weight -= row.slots[k - 1].weight;
  }
  row.summed = false;
}

std::uint64_t Fx::slot_count(const Row& row, std::size_t k) {
  const std::uint64_t w = row.slots[k].weight;
  // In a summed row the count is the difference from the previous sum; the first slot's sum is its
  // count.
  return row.summed && k > 0 ? w - row.slots[k - 1].weight : w;
}

void Fx::init(std::uint32_t n) {
  const std::uint32_t old = capacity();
  rows_.resize(n);
  // Growing only appends empty rows, so existing slots, sums and index entries stay valid.
  if (n >= old) return;
  ntrans_ = 0;
  index_.clear();
  for (std::uint32_t i = 0; i < n; ++i) {
    unsum(rows_[i]);
    std::vector<Slot>& slots = rows_[i].slots;
    if (slots.size() > n) slots.resize(n);
    slots.erase(std::remove_if(slots.begin(), slots.end(),
                               [n](const Slot& s) { return s.dest >= n; }),
                slots.end());
    ntrans_ += static_cast<std::uint32_t>(slots.size());
    // index_ was cleared above, so rows still longer than scan_max are entered again at the
    // positions the erase left them.
    if (slots.size() > scan_max) {
      for (std::uint32_t k = 0; k < slots.size(); ++k) index_slot(i, k);
    }
  }
}

void Fx::resize(std::uint32_t n) {
  rows_ = std::vector<Row>(n);
  index_.clear();
  ntrans_ = 0;
}

void Fx::add(std::uint32_t i, std::uint32_t j, std::uint64_t w) {
  check(i, j);
  Row& row = rows_[i];
  std::vector<Slot>& slots = row.slots;
  std::uint32_t k = find(i, j);
  // Checked against the pair's count before unsum(), so a refused add leaves the row exactly as it
  // was, summed or not.
  if (k != none && w > max_weight - slot_count(row, k)) too_heavy();
  unsum(row);
  if (k == none) {
    if (slots.size() >= rows_.size()) out_of_bounds();  // no column left for the slot
    k = static_cast<std::uint32_t>(slots.size());
    slots.push_back(Slot{j, 0});
    ++ntrans_;
    // The row has just crossed scan_max, so all its slots enter the index at once; after that each
    // new slot is indexed alone.
    if (slots.size() == scan_max + 1) {
      for (std::uint32_t s = 0; s <= k; ++s) index_slot(i, s);
    } else if (slots.size() > scan_max) {
      index_slot(i, k);
    }
  }
  slots[k].weight += w;
}

std::uint32_t Fx::cum() {
  // Only states below nchannels_ are summed; higher rows keep plain counts, and sim() returns 0
  // for them.
  if (nchannels_ > rows_.size()) out_of_bounds();
  for (std::uint32_t i = 0; i < nchannels_; ++i) {
    Row& row = rows_[i];
    // A summed row has had no add() since, and summing its sums again would corrupt them.
    if (row.summed || row.slots.empty()) continue;
    // Checked before any slot changes, so that a refused row keeps its counts.
    std::uint64_t acc = 0;
    for (const Slot& s : row.slots) {
      if (s.weight > max_weight - acc) too_heavy();
      acc += s.weight;
    }
    acc = 0;
    for (Slot& s : row.slots) {
      acc += s.weight;
      s.weight = acc;
    }
    row.summed = true;
  }
  return nchannels_;
}

std::int32_t Fx::sim(std::uint32_t i, double x) const {
  if (i >= rows_.size()) return 0;
  const Row& row = rows_[i];
  if (!row.summed || row.slots.empty()) return 0;
  // r runs from 1 to the row total. With sums 3, 5, 9 and x = 0.4, r = floor(3.6 + 1) = 4, and the
  // first sum of at least 4 is 5, the second destination.
  const double d = std::floor(x * double(row.slots.back().weight) + 1.0);
  // Only an x outside [0, 1) gets here; converting it would be undefined.
  if (!(d >= 0.0 && d < 18446744073709551616.0)) return 0;
  const auto r = static_cast<std::uint64_t>(d);
  if (row.slots.size() > bisect_min) {
    // Running sums never decrease, so the first slot reaching r is the scan's answer.
    const auto it = std::lower_bound(
        row.slots.begin(), row.slots.end(), r,
        [](const Slot& s, std::uint64_t v) { return s.weight < v; });
    // end() means no running sum reaches r; the draw then falls back to state 0, as the scan below
    // does.
    return it == row.slots.end() ? 0 : static_cast<std::int32_t>(it->dest);
  }
  for (const Slot& s : row.slots) {
    if (s.weight >= r) return static_cast<std::int32_t>(s.dest);
  }
  return 0;
}

void Fx::tran_matx(const std::vector<std::string>* names, std::vector<std::string>* from,
                   std::vector<std::string>* to, std::vector<double>* prob) const {
  if (nchannels_ > rows_.size()) out_of_bounds();
  from->resize(ntrans_);
  to->resize(ntrans_);
  prob->resize(ntrans_);
  std::vector<double> rowsum(nchannels_, 0.0);
  // Records each entry's source state, so the second loop can divide by that state's total.
  std::vector<std::uint32_t> source(ntrans_, 0);
  std::size_t e = 0;
  for (std::uint32_t i = 0; i < nchannels_; ++i) {
    const Row& row = rows_[i];
    for (std::size_t k = 0; k < row.slots.size(); ++k) {
      const double count = double(slot_count(row, k));
      // A zero count adds nothing to rowsum and gets no entry, so e, not ntrans_, bounds the
      // division loop.
      if (count == 0) continue;
      (*from)[e] = names->at(i);
      (*to)[e] = names->at(row.slots[k].dest);
      (*prob)[e] = count;
      source[e] = i;
      rowsum[i] += count;
      ++e;
    }
  }
  for (std::size_t k = 0; k < e; ++k) (*prob)[k] /= rowsum[source[k]];
}

double Fx::pconv(std::uint32_t a, std::uint32_t b, std::uint32_t c) const {
  const double hb = count(a, b);
  const double hc = count(a, c);
  const double sum = hb + hc;
  return sum == 0.0 ? 0.0 : hb / sum;
}

std::uint32_t Fx::ndest(std::uint32_t i) const {
  check(i, 0);
  return static_cast<std::uint32_t>(rows_[i].slots.size());
}

std::uint64_t Fx::rowtot(std::uint32_t i) const {
  check(i, 0);
  const Row& row = rows_[i];
  return row.summed && !row.slots.empty() ? row.slots.back().weight : 0;
}

std::uint32_t Fx::dest(std::uint32_t i, std::uint32_t k) const {
  check(i, k);
  const std::vector<Slot>& slots = rows_[i].slots;
  return k < slots.size() ? slots[k].dest : 0;
}

std::uint64_t Fx::count(std::uint32_t i, std::uint32_t j) const {
  check(i, j);
  const std::uint32_t k = find(i, j);
  return k == none ? 0 : slot_count(rows_[i], k);
}

std::uint64_t Fx::cumcount(std::uint32_t i, std::uint32_t k) const {
  check(i, k);
  const Row& row = rows_[i];
  return row.summed && k < row.slots.size() ? row.slots[k].weight : 0;
}
