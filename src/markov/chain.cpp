/*
 * Turns a path table into an order-k Markov chain held in an Fx transition store. start_chain must
 * run first on a fresh chain, which gives the three special states ids 0 to 2. For each path,
 * add_path then interns every channel name to an id in order of first appearance and slides a
 * window of up to `order` ids along the path. Each distinct window becomes a state, and the
 * weighted transitions from start through the windows to conversion and null are added. build
 * drives add_path over every row, keeps the conversion and value totals, and calls store.cum()
 * once all rows are in. Every large allocation goes through allocate_for with a text naming the
 * order.
 */
#include "markov/chain.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "paths/encoder.h"
#include "paths/split.h"
#include "util/console.h"
#include "util/memory.h"
#include "util/numeric.h"

namespace {

constexpr std::uint32_t progress_every = 1000000;
const char* const progress_text = "Building transition matrix, number of paths elaborated: ";

std::string order_text(std::uint32_t order) { return "order " + std::to_string(order); }

// Every state holds `order` channel slots, so a large order costs memory per state.
void reserve_state_channels(str_chain* chain) {
  std::vector<std::int32_t>& v = chain->state_channels;
  if (v.capacity() - v.size() >= chain->order) return;
  // The capacity at least doubles, so reserving stays amortised. Example: size 6, capacity 6,
  // order 3 give want = max(9, 12) = 12 slots, room for 4 states.
  const std::uint64_t want = std::max<std::uint64_t>(std::uint64_t(v.size()) + chain->order,
                                                     2 * std::uint64_t(v.capacity()));
  allocate_for(order_text(chain->order) + " (channels of " + std::to_string(want / chain->order) +
                   " states)",
               saturating_mul(want, sizeof(std::int32_t)), [&] { v.reserve(want); });
}

std::uint32_t add_state(const std::string& key, const std::uint32_t* ids, std::size_t len,
                        str_chain* chain) {
  const auto found = chain->state_map.find(key);
  if (found != chain->state_map.end()) return found->second;
  const std::uint32_t id = chain->nstates();
  // The reserve happens before the map and the names change, so a failed allocation leaves the
  // three containers consistent.
  reserve_state_channels(chain);
  chain->state_map.emplace(key, id);
  chain->state_names.push_back(key);
  for (std::uint32_t i = 0; i < chain->order; ++i) {
    // A window shorter than `order` fills its remaining slots with -1.
    chain->state_channels.push_back(i < len ? static_cast<std::int32_t>(ids[i]) : -1);
  }
  return id;
}

// The capacity arithmetic runs in 64 bits: in 32 it can wrap to 0 (a division by zero) or
// to a store smaller than the states it must hold.
std::uint32_t checked_capacity(std::uint64_t n, const str_chain& chain) {
  if (n > std::numeric_limits<std::uint32_t>::max()) {
    throw std::invalid_argument(order_text(chain.order) + " is too large for " +
                                std::to_string(chain.nchannels()) +
                                " channels: the transition store would need more than "
                                "4294967295 states");
  }
  return static_cast<std::uint32_t>(n);
}

void set_capacity(str_chain* chain, std::uint32_t n) {
  allocate_for(order_text(chain->order) + " (transition store of " + std::to_string(n) + " states)",
               saturating_mul(n, Fx::state_bytes()), [&] { chain->store.init(n); });
}

// The store must always be larger than every state id in use; it grows in steps of base.
void grow_store(str_chain* chain, std::uint32_t base) {
  const std::uint32_t capacity = chain->store.capacity();
  if (chain->nstates() < capacity) return;
  // The new capacity is the next multiple of base above the current one. Example: capacity 1000
  // with base 600 gives (1 + 1) * 600 = 1200.
  set_capacity(chain, checked_capacity((std::uint64_t(capacity) / base + 1) * base, *chain));
}

}  // namespace

void start_chain(str_chain* chain, std::uint32_t order) {
  // Order 0 would make the store's growth step 0.
  if (order == 0) throw std::invalid_argument("order must be at least 1");
  chain->order = order;
  // On a fresh chain these get ids 0, 1 and 2, the values of state_start, state_conversion and
  // state_null.
  for (const char* name : {"(start)", "(conversion)", "(null)"}) {
    reserve_state_channels(chain);
    chain->state_map.emplace(name, chain->nstates());
    chain->state_names.emplace_back(name);
    chain->state_channels.insert(chain->state_channels.end(), order, -1);
  }
}

namespace {

constexpr std::uint32_t packed_id_bits = 15;
constexpr std::uint32_t packed_max_order = 4;

// A window of up to 4 ids below 2^15 as one number: its length, then the ids, 15 bits
// each; 0 when the window does not fit.
std::uint64_t packed_window(const std::uint32_t* ids, std::size_t len, std::uint32_t order) {
  if (order > packed_max_order) return 0;
  // The length, at most 4, takes the low 3 bits, so the key of a window of one or more ids is
  // never 0. Example: ids {5, 7} give 2 | 5 << 3 | 7 << 18 = 1835050.
  std::uint64_t key = len;
  for (std::size_t i = 0; i < len; ++i) {
    // An id of 2^15 or more cannot be packed, so the window falls back to its text key.
    if (ids[i] >> packed_id_bits) return 0;
    key |= std::uint64_t(ids[i]) << (3 + packed_id_bits * i);
  }
  return key;
}

std::uint32_t window_state(const std::uint32_t* ids, std::size_t len, std::string& key,
                           str_chain* chain) {
  const std::uint64_t packed = packed_window(ids, len, chain->order);
  if (packed != 0) {
    const std::size_t seen = chain->window_index.size();
    // k < seen means the packed key was there before this call and window_states[k] holds its
    // state. The state of a new key is pushed below, in the order keys are added.
    const std::uint32_t k = chain->window_index.find_or_add(packed);
    if (k < seen) return chain->window_states[k];
  }
  key.clear();
  // The text key is the ids joined by single blanks, e.g. "5 7". add_state returns the existing
  // state when that text is already known.
  for (std::size_t i = 0; i < len; ++i) {
    if (i > 0) key.push_back(' ');
    key += std::to_string(ids[i]);
  }
  const std::uint32_t e = add_state(key, ids, len, chain);
  if (packed != 0) chain->window_states.push_back(e);
  return e;
}

// One path into the chain; `ids` is scratch, kept by the caller across paths so that a
// table of a million paths does not allocate a million times.
void add_path(std::string_view path, std::uint32_t conv, std::uint32_t nulls, char sep,
              str_chain* chain, std::vector<std::uint32_t>& ids) {
  ids.clear();
  // A channel name seen for the first time gets the next id and is also recorded in `channels` and
  // channel_names.
  trim_token(path, sep, [&](std::string_view name) {
    std::uint32_t id = chain->channel_index.find(name);
    if (id == intern_table::none) {
      id = chain->channel_index.id(name);
      chain->channels.emplace(std::string(name), id);
      chain->channel_names.emplace_back(name);
    }
    ids.push_back(id);
  });

  const std::uint32_t order = chain->order;
  // This is the store's growth step. Example: 10 channels at order 2 give (1000 + 300) * 2 = 2600,
  // and the store starts with at least that many states.
  const std::uint32_t base =
      checked_capacity((std::uint64_t(chain->nchannels()) * 100 + 300) * order, *chain);
  Fx& store = chain->store;
  if (store.capacity() < base) set_capacity(chain, base);

  // The sum is taken in 64 bits, so conv + nulls cannot wrap.
  const std::uint64_t weight = std::uint64_t(conv) + nulls;
  std::uint32_t last = state_start;
  const std::size_t m = ids.size();
  // Example: m = 5 ids at order 2 give 4 windows. A path shorter than the order, say m = 1 at
  // order 3, gives one window of length 1. An empty path gives none, so start leads straight to
  // conversion or null.
  const std::size_t windows = m == 0 ? 0 : (m >= order ? m - order + 1 : 1);
  std::string key;
  for (std::size_t w = 0; w < windows; ++w) {
    const std::size_t len = std::min<std::size_t>(order, m - w);
    const std::uint32_t e = window_state(&ids[w], len, key, chain);
    // This runs after window_state may have added a state and before store.add uses its id.
    grow_store(chain, base);
    // A path with zero weight still adds its states but no transition.
    if (weight > 0) store.add(last, e, weight);
    last = e;
  }
  if (conv > 0) store.add(last, state_conversion, conv);
  if (nulls > 0) store.add(last, state_null, nulls);
  chain->maxlen = std::max<std::uint32_t>(chain->maxlen, static_cast<std::uint32_t>(windows + 1));
  store.set_nchannels(chain->nstates());
}

template <class Rows>
void build(Rows&& read_rows, bool verbose, str_chain* chain, const std::string& path_sep) {
  const char sep = sep_char(path_sep);
  std::vector<std::uint32_t> ids;
  // read_rows hands each row to the callback and returns the number of rows.
  const std::uint32_t rows = read_rows([&](const path_row& row) {
    add_path(row.path, row.conv, row.nulls, sep, chain, ids);
    chain->total_conversions += row.conv;
    add_scaled(&chain->total_value, &chain->value_exponent, row.value);
    if (verbose && row.id > 0 && row.id % progress_every == 0) {
      printA(progress_text + thousandSeparator(row.id));
    }
  });
  if (verbose) printA(progress_text + thousandSeparator(rows));
  // cum() runs once, after every path is in.
  chain->store.cum();
}

}  // namespace

void build_simulation_matrix_i_cpp(std::string_view path, std::uint32_t conv,
                                   std::uint32_t nulls, const std::string& path_sep,
                                   str_chain* chain) {
  // The chain is not started here, so start_chain must already have been called on it.
  std::vector<std::uint32_t> ids;
  add_path(path, conv, nulls, sep_char(path_sep), chain, ids);
}

void build_simulation_matrix_from_file_cpp(const std::string& file, const path_table_columns& cols,
                                           const std::string& col_sep, const std::string& path_sep,
                                           std::uint32_t order, bool verbose, str_chain* chain) {
  start_chain(chain, order);
  path_table_columns markov_cols = cols;
  markov_cols.nulls_before_value = true;  // the chain's parsing order
  build([&](auto&& on_row) {
    return read_path_table_file(file, markov_cols, sep_char(col_sep), on_row);
  }, verbose, chain, path_sep);
}

void build_simulation_matrix_from_vec_cpp(const path_table_vectors& table,
                                          const std::string& path_sep, std::uint32_t order,
                                          bool verbose, str_chain* chain) {
  start_chain(chain, order);
  build([&](auto&& on_row) { return read_path_table_vec(table, on_row); }, verbose, chain,
        path_sep);
}
