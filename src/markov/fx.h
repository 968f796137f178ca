// Transition store of the order-k Markov chain: summed weights of the transitions between
// states, each state's destinations in first-recorded order, and their running sums for
// drawing the next state with one uniform number. No entry point reaches resize, pconv or
// count: the tests read the store through them (and through ndest, rowtot, dest and
// cumcount, which the Markov model's check of whether a walk can convert reads too).
#ifndef QUORVEX_MARKOV_FX_H
#define QUORVEX_MARKOV_FX_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

/// States are ids 0 .. capacity() - 1 (0 "(start)", 1 "(conversion)", 2 "(null)").
/// Counts and running sums are unsigned 64-bit; an add() or cum() that would take one past
/// 2^64 - 1 throws std::overflow_error and leaves every count as it was. Reading or writing
/// a pair (i, j) or a destination slot (i, k) with an index at or beyond capacity() throws
/// std::logic_error("SpMat::operator(): out of bounds").
///
/// Copies are deep and independent. The const members share no mutable state, so
/// concurrent sim() calls on one object are safe; writing needs exclusive access.
class Fx {
 public:
  /// Sets the capacity to n. Growing keeps every count, destination and running sum.
  /// Shrinking (no caller does) keeps only states below n and their destinations below n.
  void init(std::uint32_t n);

  /// Empties the store at capacity n: no transitions, ntrans() 0; nchannels() kept.
  void resize(std::uint32_t n);

  /// Number of states in use, ids 0 .. n - 1.
  void set_nchannels(std::uint32_t n) { nchannels_ = n; }

  /// Adds weight w to the transition i -> j. A pair not recorded before becomes the
  /// state's next destination and one more in ntrans(), whatever w.
  void add(std::uint32_t i, std::uint32_t j, std::uint64_t w);

  /// Computes the running sums and row totals of states 0 .. nchannels() - 1 from the
  /// counts. Call after the last add() and before sim(). Returns nchannels().
  std::uint32_t cum();

  /// Next state after i for a uniform x in [0, 1): with r = floor(x * rowtot(i) + 1), the
  /// first destination whose running sum is at least r. 0 when i has no destination, is
  /// beyond the capacity or gained weight since the last cum(), or when no running sum
  /// reaches r. Does not allocate.
  std::int32_t sim(std::uint32_t i, double x) const;

  /// Writes the transitions of states 0 .. nchannels() - 1 as ntrans() parallel entries,
  /// by source id and then first-recorded order, each probability its count over the
  /// source's total. `names` gives the state names by id. Pairs of count 0 are skipped,
  /// which leaves trailing entries as they were. Reads counts, so needs no cum().
  void tran_matx(const std::vector<std::string>* names, std::vector<std::string>* from,
                 std::vector<std::string>* to, std::vector<double>* prob) const;

  /// count(a, b) / (count(a, b) + count(a, c)) in doubles; 0 when both are 0.
  double pconv(std::uint32_t a, std::uint32_t b, std::uint32_t c) const;

  /// Number of distinct destinations of state i.
  std::uint32_t ndest(std::uint32_t i) const;
  /// Total outgoing weight of state i as of the last cum(); 0 when the state gained
  /// weight since.
  std::uint64_t rowtot(std::uint32_t i) const;
  /// k-th destination of state i (first-recorded order); 0 for k >= ndest(i).
  std::uint32_t dest(std::uint32_t i, std::uint32_t k) const;
  /// Summed weight of i -> j; 0 when never recorded.
  std::uint64_t count(std::uint32_t i, std::uint32_t j) const;
  /// Running sum of state i up to its k-th destination as of the last cum(); 0 for
  /// k >= ndest(i) and when the state gained weight since.
  std::uint64_t cumcount(std::uint32_t i, std::uint32_t k) const;

  /// Distinct pairs recorded since the last resize().
  std::uint32_t ntrans() const { return ntrans_; }
  std::uint32_t nchannels() const { return nchannels_; }
  std::uint32_t capacity() const { return static_cast<std::uint32_t>(rows_.size()); }
  /// Bytes one unit of capacity costs, before any destination is recorded.
  static std::size_t state_bytes();
  /// Whether state i has a destination to draw (false beyond the capacity).
  bool has_destinations(std::uint32_t i) const {
    return i < rows_.size() && !rows_[i].slots.empty();
  }

 private:
  // One weight per slot, the pair's count until cum() turns the row into running sums in
  // place: a slot stays at 12 bytes (packed), as many as the store's 32-bit sums took.
#pragma pack(push, 4)
  struct Slot {
    std::uint32_t dest;
    std::uint64_t weight;
  };
#pragma pack(pop)
  static_assert(sizeof(Slot) == 12, "a slot is 12 bytes");
  struct Row {
    std::vector<Slot> slots;  // destinations in recorded order
    // Weights are running sums (as of cum()), the last one the row total; cleared by the
    // next add() to the row, which turns them back into counts.
    bool summed = false;
  };

  static constexpr std::uint32_t none = 0xFFFFFFFFu;

  std::uint32_t find(std::uint32_t i, std::uint32_t j) const;
  void index_slot(std::uint32_t i, std::uint32_t k);
  void check(std::uint32_t i, std::uint32_t j) const;
  static void unsum(Row& row);
  static std::uint64_t slot_count(const Row& row, std::size_t k);

  std::vector<Row> rows_;  // one per state
  // (i, j) -> slot, only for states with many destinations; the others are scanned.
  std::unordered_map<std::uint64_t, std::uint32_t> index_;
  std::uint32_t ntrans_ = 0;
  std::uint32_t nchannels_ = 0;
};

#endif
