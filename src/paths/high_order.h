// Higher-order states of a path set (windows of `order` consecutive channel ids) and the
// grouping of states that share a path. No entry point reaches
// encoding_channels_high_order_cpp or high_order_encoder::window and window_size.
#ifndef QUORVEX_PATHS_HIGH_ORDER_H
#define QUORVEX_PATHS_HIGH_ORDER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

/// State key (ids joined by single blanks) to state id.
using state_map = std::map<std::string, std::uint32_t>;
/// State id to its `order` ids, -1 where the state is shorter.
using state_channels = std::map<std::uint32_t, std::vector<std::int32_t>>;
/// State keys in id order.
using state_names = std::vector<std::string>;

/// Throws std::invalid_argument naming `order` when it is 0: a window of no ids never
/// moves on.
void check_order(std::uint32_t order);

/// States and groups of paths given as id sequences, one path after another. States are
/// numbered from 1 in order of first appearance (0 is "(start)"); windows are keyed by
/// their ids, not by text. Groups are numbered from 0 in order of creation; a path's states
/// end in one group, the smallest id among the groups it touches.
class high_order_encoder {
 public:
  static constexpr std::uint32_t none = 0xFFFFFFFFu;

  /// Throws as check_order.
  explicit high_order_encoder(std::uint32_t order);

  /// Adds the path with ids[0..n) and returns its state ids, a repeat of the state before
  /// written once; valid until the next call. A path without ids has no state and changes
  /// no group. Polls the stop hook while a long path is cut.
  const std::vector<std::uint32_t>& add_path(const std::uint32_t* ids, std::size_t n);

  /// States so far, without "(start)", "(conversion)" and "(null)".
  std::uint32_t nstates() const { return static_cast<std::uint32_t>(len_.size()); }

  /// The window_size(s) ids of state s (1 to nstates()).
  const std::uint32_t* window(std::uint32_t s) const { return &ids_[start_[s - 1]]; }
  std::uint32_t window_size(std::uint32_t s) const { return len_[s - 1]; }

  /// The group of state s (1 to nstates()).
  std::uint32_t group_of(std::uint32_t s) const { return lists_[list_of_state_[s - 1]].owner; }

  /// The number of states of every group ever made, by group id; 0 for a group merged into
  /// another.
  std::vector<std::uint32_t> group_sizes() const;

 private:
  struct member_list {
    std::uint32_t head, tail, size, owner;  // states chained through next_
  };

  std::uint32_t find_or_add(std::size_t start, std::uint32_t len, std::uint64_t key);
  void grow_table();
  void group_path(std::uint32_t first_new);
  void move_members(std::uint32_t from, std::uint32_t to);
  void merge_into(std::uint32_t kept, std::uint32_t merged);

  std::uint32_t order_;
  // Ids of the paths that brought new states; a state is a slice of it.
  std::vector<std::uint32_t> ids_;
  std::vector<std::size_t> start_;
  std::vector<std::uint32_t> len_;
  std::vector<std::uint64_t> hash_;
  std::vector<std::uint32_t> slots_;  // open addressing, at most half full: state, 0 = free
  std::vector<std::uint32_t> path_states_;

  // A group keeps its members in a list; merging moves the shorter list into the longer,
  // which then belongs to the smaller group id, so that a state changes lists at most
  // log2(states) times. List l starts as group l's.
  std::vector<std::uint32_t> list_of_state_;
  std::vector<std::uint32_t> next_;
  std::vector<member_list> lists_;
  std::vector<std::uint32_t> group_list_;  // none once merged
  std::vector<std::uint64_t> group_seen_;  // last path that touched the group
  std::vector<std::uint32_t> touched_;
  std::uint64_t path_count_ = 0;
  std::int64_t work_until_poll_ = 0;
};

/// Replaces each path, an encoded path of ids joined by single blanks ("1 2 3"), by its
/// state path "0 " + each state id and a blank + "e" ("0 1 2 e"; "0 e" for no ids), a
/// repeat of the state before written once. `states`, `names` get "(start)" 0, the windows
/// of `order` ids (a path with fewer ids: all of them) in order of first appearance, then
/// "(conversion)" and "(null)"; `tuples` the ids of every window state (split_string);
/// `nstates` counts all states; `state_group` gives every window state its group and
/// `group_size` every group its number of states (0 once merged). The caller passes the
/// outputs empty. Throws as check_order, std::invalid_argument("stoi") on an id that is
/// not a number, and std::length_error when the tuples of a huge order would not fit.
void encoding_channels_high_order_cpp(std::vector<std::string>* paths, std::uint32_t order,
                                      state_map* states, state_channels* tuples,
                                      state_names* names, std::uint32_t* nstates,
                                      std::map<std::uint32_t, std::uint32_t>* state_group,
                                      std::map<std::uint32_t, std::uint32_t>* group_size);

#endif
