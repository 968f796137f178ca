// Building the order-k Markov chain of a path table into a transition store.
#ifndef QUORVEX_MARKOV_CHAIN_H
#define QUORVEX_MARKOV_CHAIN_H

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "markov/fx.h"
#include "paths/channel_map.h"
#include "paths/intern.h"
#include "paths/path_table.h"
#include "util/key_index.h"

/// Ids of the special states.
constexpr std::uint32_t state_start = 0;
constexpr std::uint32_t state_conversion = 1;
constexpr std::uint32_t state_null = 2;

/// Everything one build produces. Channels are numbered from 0 in order of first
/// appearance; states are "(start)" 0, "(conversion)" 1, "(null)" 2, then windows of
/// `order` channel ids from 3, keyed by the ids joined by single blanks.
struct str_chain {
  std::uint32_t order = 1;
  Fx store;
  channel_map channels;
  std::vector<std::string> channel_names;
  std::unordered_map<std::string, std::uint32_t> state_map;
  std::vector<std::string> state_names;
  /// Channel ids of each state, `order` per state, -1 where a window is shorter;
  /// the special states hold -1 only.
  std::vector<std::int32_t> state_channels;
  std::uint32_t maxlen = 0;  // most windows in one path, plus 1
  double total_conversions = 0.0;
  double total_value = 0.0;  // times 2^value_exponent: the sum can pass the largest double
  int value_exponent = 0;
  /// Lookups that spare the text keys: channel name -> id, and a window packed into 64
  /// bits (windows of up to 4 ids below 2^15) -> an index into window_states, its state id.
  intern_table channel_index;
  key_index window_index;
  std::vector<std::uint32_t> window_states;

  std::uint32_t nchannels() const { return static_cast<std::uint32_t>(channel_names.size()); }
  std::uint32_t nstates() const { return static_cast<std::uint32_t>(state_names.size()); }
};

/// Largest order the store's capacity arithmetic takes for a table with a channel: the
/// capacity step (channels * 100 + 300) * order must stay below 2^32.
constexpr std::uint32_t max_order = 4294967295u / 400u;

/// Starts a build of the given order (>= 1, else std::invalid_argument): the three special
/// states, nothing else. The readers below call it; `chain` must be freshly made.
void start_chain(str_chain* chain, std::uint32_t order);

/// Adds one path: numbers its channels and windows, records its transitions weighted by
/// conv + nulls and its final transitions to "(conversion)" and "(null)". Throws
/// std::invalid_argument naming the order when the store would need 2^32 states or more,
/// std::length_error naming the order when the store or the states' channel slots ask for
/// more memory than the process has (util/memory.h), and std::overflow_error when a
/// transition's weight would pass 2^64 - 1; the readers below also when a state's total
/// would.
void build_simulation_matrix_i_cpp(std::string_view path, std::uint32_t conv,
                                   std::uint32_t nulls, const std::string& path_sep,
                                   str_chain* chain);

/// Builds the chain from a path-table file (nulls parsed before value, whatever
/// cols.nulls_before_value says) and prepares the store for drawing. Prints progress when verbose.
void build_simulation_matrix_from_file_cpp(const std::string& file, const path_table_columns& cols,
                                           const std::string& col_sep, const std::string& path_sep,
                                           std::uint32_t order, bool verbose, str_chain* chain);

/// The same from data-frame columns.
void build_simulation_matrix_from_vec_cpp(const path_table_vectors& table,
                                          const std::string& path_sep, std::uint32_t order,
                                          bool verbose, str_chain* chain);

#endif
