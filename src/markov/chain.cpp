#include "markov/chain.h"

#include <algorithm>

#include "paths/encoder.h"
#include "paths/split.h"
#include "util/console.h"

namespace {

constexpr std::uint32_t progress_every = 1000000;
const char* const progress_text = "Building transition matrix, number of paths elaborated: ";

std::uint32_t add_state(const std::string& key, const std::uint32_t* ids, std::size_t len,
                        str_chain* chain) {
  const auto found = chain->state_map.find(key);
  if (found != chain->state_map.end()) return found->second;
  const std::uint32_t id = chain->nstates();
  chain->state_map.emplace(key, id);
  chain->state_names.push_back(key);
  for (std::uint32_t i = 0; i < chain->order; ++i) {
    chain->state_channels.push_back(i < len ? static_cast<std::int32_t>(ids[i]) : -1);
  }
  return id;
}

// The store must always be larger than every state id in use; it grows in steps of base.
void grow_store(str_chain* chain, std::uint32_t base) {
  Fx& store = chain->store;
  if (chain->nstates() >= store.capacity()) store.init((store.capacity() / base + 1) * base);
}

template <class Rows>
void build(Rows&& read_rows, int verbose, str_chain* chain, const std::string& path_sep) {
  const std::uint32_t rows = read_rows([&](const path_row& row) {
    build_simulation_matrix_i_cpp(row.path, row.conv, row.nulls, path_sep, chain);
    chain->total_conversions += row.conv;
    chain->total_value += row.value;
    if (verbose == 1 && row.id > 0 && row.id % progress_every == 0) {
      printA(progress_text + thousandSeparator(row.id));
    }
  });
  if (verbose == 1) printA(progress_text + thousandSeparator(rows));
  chain->store.cum();
}

}  // namespace

void start_chain(str_chain* chain, std::uint32_t order) {
  chain->order = order;
  for (const char* name : {"(start)", "(conversion)", "(null)"}) {
    chain->state_map.emplace(name, chain->nstates());
    chain->state_names.emplace_back(name);
    chain->state_channels.insert(chain->state_channels.end(), order, -1);
  }
}

void build_simulation_matrix_i_cpp(const std::string& path, std::uint32_t conv,
                                   std::uint32_t nulls, const std::string& path_sep,
                                   str_chain* chain) {
  std::vector<std::string> tokens;
  trim_token(path, sep_char(path_sep), tokens);
  std::vector<std::uint32_t> ids;
  ids.reserve(tokens.size());
  for (const std::string& name : tokens) {
    auto found = chain->channels.find(name);
    if (found == chain->channels.end()) {
      found = chain->channels.emplace(name, chain->nchannels()).first;
      chain->channel_names.push_back(name);
    }
    ids.push_back(found->second);
  }

  const std::uint32_t order = chain->order;
  const std::uint32_t base = (chain->nchannels() * 100u + 300u) * order;
  Fx& store = chain->store;
  if (store.capacity() < base) store.init(base);

  const std::uint32_t weight = conv + nulls;
  std::uint32_t last = state_start;
  const std::size_t m = ids.size();
  const std::size_t windows = m == 0 ? 0 : (m >= order ? m - order + 1 : 1);
  std::string key;
  for (std::size_t w = 0; w < windows; ++w) {
    const std::size_t len = std::min<std::size_t>(order, m - w);
    key.clear();
    for (std::size_t i = 0; i < len; ++i) {
      if (i > 0) key.push_back(' ');
      key += std::to_string(ids[w + i]);
    }
    const std::uint32_t e = add_state(key, &ids[w], len, chain);
    grow_store(chain, base);
    if (weight > 0) store.add(last, e, weight);
    last = e;
  }
  if (conv > 0) store.add(last, state_conversion, conv);
  if (nulls > 0) store.add(last, state_null, nulls);
  chain->maxlen = std::max<std::uint32_t>(chain->maxlen, static_cast<std::uint32_t>(windows + 1));
  store.set_nchannels(chain->nstates());
}

void build_simulation_matrix_from_file_cpp(const std::string& file, const path_table_columns& cols,
                                           const std::string& col_sep, const std::string& path_sep,
                                           std::uint32_t order, int verbose, str_chain* chain) {
  start_chain(chain, order);
  path_table_columns markov_cols = cols;
  markov_cols.nulls_before_value = true;  // the chain's header matching order
  build([&](auto&& on_row) {
    return read_path_table_file(file, markov_cols, sep_char(col_sep), on_row);
  }, verbose, chain, path_sep);
}

void build_simulation_matrix_from_vec_cpp(const path_table_vectors& table,
                                          const std::string& path_sep, std::uint32_t order,
                                          int verbose, str_chain* chain) {
  start_chain(chain, order);
  build([&](auto&& on_row) { return read_path_table_vec(table, on_row); }, verbose, chain,
        path_sep);
}
