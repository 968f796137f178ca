#include "regression/model_search.h"

#include <cmath>
#include <limits>
#include <queue>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "regression/fbf.h"
#include "util/memory.h"
#include "util/numeric.h"
#include "util/stop.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double absent = std::numeric_limits<double>::quiet_NaN();

// A count held as a double: NaN and negative values count nothing, huge ones saturate
// (and are then refused by the memory check).
arma::uword count_from_double(double x) {
  if (!(x >= 0.0)) return 0;
  if (!(x < 18446744073709551616.0)) return std::numeric_limits<arma::uword>::max();
  return static_cast<arma::uword>(x);
}

// The trie column taken at a level: 0 when the model holds the candidate, 1 when not.
arma::uword branch(const arma::Col<double>& G, arma::uword j) { return index_from_double(1 - G(j)); }

// add_to_tree without the copy of the trie; returns the new last row.
double record_in_tree(const arma::Col<double>& G, arma::uword last, std::uint32_t id,
                      arma::Mat<double>& tree, double last_row) {
  if (id == 0) {
    for (arma::uword j = 0; j <= last; ++j) tree(j, branch(G, j)) = static_cast<double>(j + 1);
    tree(last, branch(G, last)) = 0;
    return static_cast<double>(last);
  }
  arma::uword row = 0;
  for (arma::uword j = 0; j < last; ++j) {
    double& e = tree(row, branch(G, j));
    if (!std::isnan(e)) {
      row = index_from_double(e);
      continue;
    }
    // A new branch: one fresh row per remaining level, the last holding the model number.
    double fresh = last_row + 1;
    e = fresh;
    for (arma::uword level = j + 1; level <= last; ++level) {
      tree(index_from_double(fresh), branch(G, level)) = level == last ? id : fresh + 1;
      if (level < last) fresh += 1;
    }
    return fresh;
  }
  tree(row, branch(G, last)) = id;  // a model recorded again takes the new number
  return last_row;
}

// Frontier models by their keys exp(lpost - T1) as doubles, so that keys that under- or
// overflow to the same value tie; ties go to the earlier frontier position, which is the
// earlier insertion since removals keep the order of the rest. A NaN key ranks below every
// number.
struct frontier_entry {
  double key;
  arma::uword position;
  arma::uword model;
};

struct frontier_order {  // "a ranks below b", as std::priority_queue wants it
  bool operator()(const frontier_entry& a, const frontier_entry& b) const {
    const bool a_nan = std::isnan(a.key), b_nan = std::isnan(b.key);
    if (a_nan != b_nan) return a_nan;
    if (!a_nan && a.key != b.key) return a.key < b.key;
    return a.position > b.position;
  }
};

[[noreturn]] void frontier_ran_out() {
  // Armadillo's own text for positions 0 .. last of an empty frontier.
  const arma::Col<double> none;
  (void)none.subvec(0, none.n_elem - 1);
  throw std::logic_error("empty frontier");
}

}  // namespace

arma::field<arma::Mat<double>> add_to_tree(const arma::Col<double>* G, double last_var,
                                           std::uint32_t id, arma::Mat<double>* tree,
                                           double last_row) {
  arma::field<arma::Mat<double>> out(2, 1);
  const double new_last = record_in_tree(*G, index_from_double(last_var), id, *tree, last_row);
  out(0) = *tree;
  out(1) = arma::Mat<double>(1, 1, arma::fill::value(new_last));
  return out;
}

arma::Col<double> mov_tree(const arma::Mat<double>* tree, const arma::Col<double>* G,
                           std::uint32_t last_var, const arma::Col<double>* idx1,
                           std::uint32_t max_size) {
  const std::uint32_t p = last_var + 1u;
  const double k = arma::accu(*G);
  // A flip of candidate j walks G's own path down to level j, so walk that path once:
  // path[l] is its row at level l, `reached` the first level whose entry is absent (p when
  // G itself is in the trie).
  std::vector<arma::uword> path(p, 0);
  std::uint32_t reached = p;
  for (std::uint32_t l = 0; l < p; ++l) {
    const double e = (*tree)(path[l], branch(*G, l));
    if (std::isnan(e)) {
      reached = l;
      break;
    }
    if (l < last_var) path[l + 1] = index_from_double(e);
  }
  std::vector<double> moves;
  for (std::uint32_t j = 0; j < p; ++j) {
    bool visited = false;
    if (j <= reached) {
      // From level j on: the flipped entry, then G's own.
      arma::uword row = path[j];
      double e = (*tree)(row, 1 - branch(*G, j));
      for (std::uint32_t l = j + 1; l < p && !std::isnan(e); ++l) {
        row = index_from_double(e);
        e = (*tree)(row, branch(*G, l));
      }
      visited = !std::isnan(e);
    }
    if (!visited) moves.push_back(j);
  }
  if (moves.empty()) return arma::Col<double>{absent};
  if (static_cast<double>(max_size) <= k) {
    arma::Col<double> chosen(p, arma::fill::zeros);
    for (const double j : moves) chosen[static_cast<arma::uword>(j)] = 1;
    const arma::Col<double> removals = chosen % *G % *idx1;
    const arma::Col<double> kept = removals.elem(arma::find(removals > 0)) - 1;
    if (kept.is_empty()) return arma::Col<double>{absent};
    return kept;
  }
  return arma::Col<double>(moves);
}

arma::Col<double> posterior_probabilities(const arma::Col<double>& lpost, double total) {
  arma::Col<double> post = arma::exp(lpost - total);
  if (total != -inf && post.max() > 0) {
    post /= arma::accu(post);
  } else {
    post.zeros();
  }
  return post;
}

namespace {

// What the search has learnt so far: the visited models, the trie that finds them, their
// scores, and the running log sums that the move weights and the result read.
struct search_state {
  arma::uword P = 0, last = 0;  // candidates; levels of the trie are 0 .. last
  double log_sizes = 0;
  std::uint32_t p32 = 0;
  arma::Mat<double> visited, tree;
  arma::Col<double> lfbf, lpost;
  std::vector<frontier_entry> frontier_store;
  arma::Col<double> incl, mass;
  double total = -inf, T1 = -inf, last_row = absent;
  arma::uword count = 0;
  bool impossible_seen = false;
};

search_state start_search(arma::uword L, arma::uword P, double p) {
  search_state st;
  st.P = P;
  st.last = P - 1;
  // Per model: the trie's p rows of 2, a visited column, lfbf, lpost, posterior, the
  // frontier's key and numbers.
  const std::uint64_t per_model = saturating_add(
      saturating_mul(saturating_mul(P, 3), sizeof(double)), 3 * sizeof(double) + sizeof(frontier_entry));
  const std::string what = "a model search of " + std::to_string(L) + " models over " +
                           std::to_string(P) + " candidates";
  allocate_for(what, saturating_mul(L, per_model), [&] {
    st.visited.zeros(P, L);
    st.lfbf.zeros(L);
    st.lpost.zeros(L);
    st.tree.set_size(saturating_mul(L, P), 2);
    st.tree.fill(absent);
    st.frontier_store.reserve(L);
  });
  st.incl.zeros(P);
  st.mass.set_size(P);
  st.mass.fill(-inf);
  st.log_sizes = std::log(p + 1);
  st.p32 = u32_from_double(p);
  return st;
}

void record(search_state& st, const arma::Col<double>& model, arma::uword id, double f) {
  st.visited.col(id) = model;
  st.last_row = record_in_tree(model, st.last, static_cast<std::uint32_t>(id), st.tree, st.last_row);
  st.lfbf[id] = f;
  st.lpost[id] = f - st.log_sizes - lchoose(st.p32, u32_from_double(arma::accu(model)));
  st.total = log_add_exp(st.total, st.lpost[id]);
  for (arma::uword i = 0; i < st.P; ++i) {
    if (model[i] == 1) st.mass[i] = log_add_exp(st.mass[i], st.lpost[id]);
  }
  // With every model so far impossible there is no mass to share yet.
  if (st.total == -inf) {
    st.incl.zeros();
  } else {
    st.incl = arma::exp(st.mass - st.total);
  }
}

// Every single flip of the start model, scored against it: models 0 .. p - 1.
void visit_neighbours(search_state& st, const arma::Col<double>* G, double p,
                      const arma::Mat<double>* edges, const arma::Mat<double>* YtY, double n,
                      double h) {
  for (arma::uword j = 0; static_cast<double>(j) < p; ++j) {
    throw_if_stopped();
    arma::Col<double> Gj = *G;
    Gj(j) = 1 - (*G)(j);
    const double f = log_FBF_Ga_Gb(&Gj, G, static_cast<std::uint32_t>(j), edges, YtY,
                                   u32_from_double(1 - (*G)(j)), n, h);
    record(st, Gj, j, f);
    if (f == -inf) st.impossible_seen = true;
    st.T1 = log_add_exp(st.T1, st.lpost[j]);
    ++st.count;
  }
}

// Adding i weighs (C + incl) / (1 - incl + C), removing it the inverse.
arma::Col<double> move_weights(const arma::Col<double>& incl, const arma::Col<double>& G, double C) {
  const arma::Col<double> base = (C + incl) / (1 - incl + C);
  const arma::Col<double> power = 1 - 2 * G;
  return pow_vec(&base, &power);
}

// The move of highest weight, the first of equals; a number beats NaN.
arma::uword pick_move(const arma::Col<double>& moves, const arma::Col<double>& weight) {
  arma::uword pick = index_from_double(moves[0]);
  for (arma::uword m = 1; m < moves.n_elem; ++m) {
    const arma::uword j = index_from_double(moves[m]);
    if (weight[j] > weight[pick] || (std::isnan(weight[pick]) && !std::isnan(weight[j]))) {
      pick = j;
    }
  }
  return pick;
}

using frontier_queue = std::priority_queue<frontier_entry, std::vector<frontier_entry>, frontier_order>;

// One flip at a time from the frontier's top model, until n_models are visited.
void explore(search_state& st, const arma::Mat<double>* YtY, const arma::Col<double>* idx,
             const arma::Mat<double>* edges, double n_models, double C, double max_size,
             double h, double n) {
  frontier_queue frontier(frontier_order{}, std::move(st.frontier_store));
  // An impossible model (a singular design, score -inf) is recorded but never moved
  // from: a move's score is relative to its parent, and every possible model is reached
  // through possible ones, its subsets.
  for (arma::uword j = 0; j < st.count; ++j) {
    if (st.lfbf[j] != -inf) frontier.push({std::exp(st.lpost[j] - st.T1), j, j});
  }
  arma::uword next_position = st.count;
  const arma::Col<double> idx1 = *idx + 1;
  const std::uint32_t size_limit = std::isfinite(max_size) ? u32_from_double(max_size) : 0u;

  while (n_models > static_cast<double>(st.count)) {
    throw_if_stopped();
    if (frontier.empty()) {
      // Only impossible models are left unvisited.
      if (st.impossible_seen) break;
      frontier_ran_out();
    }
    const frontier_entry top = frontier.top();
    const arma::Col<double> Gc = st.visited.col(top.model);
    const double pf = st.lfbf[top.model];
    const arma::Col<double> moves =
        mov_tree(&st.tree, &Gc, static_cast<std::uint32_t>(st.last), &idx1, size_limit);
    if (moves.n_elem == 1 && std::isnan(moves[0])) {
      frontier.pop();
      continue;
    }
    const arma::Col<double> weight = move_weights(st.incl, Gc, C);
    if (moves.n_elem == 1) frontier.pop();  // its last unvisited neighbour
    const arma::uword pick = pick_move(moves, weight);
    arma::Col<double> next = Gc;
    next(pick) = 1 - Gc(pick);
    const double f = pf + log_FBF_Ga_Gb(&next, &Gc, static_cast<std::uint32_t>(pick), edges,
                                        YtY, u32_from_double(next(pick)), n, h);
    record(st, next, st.count, f);
    if (f != -inf) {
      frontier.push({std::exp(st.lpost[st.count] - st.T1), next_position++, st.count});
    } else {
      st.impossible_seen = true;
    }
    ++st.count;
  }
}

arma::field<arma::Mat<double>> search_result(const search_state& st, arma::uword L) {
  const arma::uword I = st.count - 1;  // wraps when nothing was visited: subvec refuses it
  arma::Col<double> posterior(L, arma::fill::zeros);
  posterior.subvec(0, I) = posterior_probabilities(st.lpost.subvec(0, I), st.total);
  arma::field<arma::Mat<double>> out(4, 1);
  out(0) = st.incl;
  out(1) = st.visited.cols(0, I);
  out(2) = posterior;
  out(3) = st.lfbf.subvec(0, I);
  return out;
}

}  // namespace

arma::field<arma::Mat<double>> FBF_heart(double n, const arma::Mat<double>* YtY,
                                         const arma::Col<double>* G, double p,
                                         const arma::Col<double>* idx,
                                         const arma::Mat<double>* edges, double n_models, double C,
                                         double max_size, double h, bool neighbours_only) {
  const arma::uword L = count_from_double(n_models);
  search_state st = start_search(L, count_from_double(p), p);
  visit_neighbours(st, G, p, edges, YtY, n, h);
  if (!neighbours_only) explore(st, YtY, idx, edges, n_models, C, max_size, h, n);
  return search_result(st, L);
}

arma::field<arma::Mat<double>> FBF_RS(const arma::Mat<double>* cor, double n,
                                      const arma::Col<double>* G_base, double h, double C,
                                      double n_tot_mod, double /*x*/, bool neighbours_only) {
  if (cor->n_cols == 0) throw std::invalid_argument("FBF_RS: the correlation matrix has no column");
  const arma::uword P = cor->n_cols - 1;
  const double p = static_cast<double>(P);
  const double max_size = n - 2 * h - 2;

  arma::Mat<double> edges(P, 2, arma::fill::zeros);
  arma::Col<double> idx(P);
  for (arma::uword j = 0; j < P; ++j) {
    edges(j, 0) = static_cast<double>(j + 1);
    idx[j] = static_cast<double>(j);
  }
  const arma::Col<double> G = arma::reverse(*G_base);

  // Log of the number of models of at most max_size candidates.
  double t = 0;
  const double largest = std::min(p, max_size);
  for (double i = 1; i <= largest; i += 1) t = log_add_exp(t, lchoose(u32_from_double(p), u32_from_double(i)));
  const double n_models = std::round(std::exp(std::min(std::log(n_tot_mod), t)));

  const arma::Mat<double> YtY = n * *cor;
  return FBF_heart(n, &YtY, &G, p, &idx, &edges, n_models, C, max_size, h, neighbours_only);
}
