/*
 * Implements the table. load_data or from_mat fill data, col_names and col_index, and reset
 * row_key to row numbers and row_order to the identity. set_index then builds a key per row from
 * chosen columns, set_order sorts row numbers by that key, and reorder moves the rows themselves
 * into that order. group_by and print read rows through row_order, so they follow the last
 * set_order without needing reorder. uni_filter and group_by build a fresh table through from_mat.
 */
#include "util/dataframe.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "util/files.h"
#include "util/numeric.h"
#include "util/random.h"

namespace {

arma::Col<unsigned long long> identity_order(std::uint32_t n) {
  // regspace with end n yields 0 .. n, which is n + 1 values; head(n) drops the last, and for n =
  // 0 it leaves an empty column.
  return arma::regspace<arma::Col<unsigned long long>>(0, 1, std::uint64_t(n)).head(n);
}

void check_operation(const std::string& op) {
  if (op != "sum" && op != "min" && op != "max")
    throw std::invalid_argument("group_by: unknown operation \"" + op + "\"");
}

// Thrown before anything changes, so the table stays as it was.
void check_enough(const char* call, std::size_t have, const char* item, std::size_t need,
                  const char* per) {
  if (have >= need) return;
  auto count = [](std::size_t n, const std::string& what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  throw std::out_of_range(std::string(call) + ": " + count(have, item) + " for " +
                          count(need, per));
}

// One field per separator and nothing after a trailing one, as paths/split does.
void split_line(const std::string& line, char sep, std::vector<std::string>& fields) {
  // Empty fields between separators are kept, so "1,,2" gives three fields and std::stod throws on
  // the empty one; an empty line gives no fields, and load_data reports it as too short.
  fields.clear();
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, sep)) fields.push_back(field);
}

void write_names(const std::vector<std::string>& names) {
  for (std::size_t j = 0; j < names.size(); ++j) std::cout << j << ':' << names[j] << '/';
  std::cout << "\n";
}

void write_rule() { std::cout << std::string(151, '-') << std::endl; }

}  // namespace

void dataframe::dim() const { std::cout << "(" << n_row << "," << n_col << ")" << std::endl; }

void dataframe::colnames() const {
  std::cout << "---" << std::endl;
  for (const std::string& name : col_names) std::cout << name << "\n";
  std::cout << "---" << std::endl;
}

void dataframe::load_data(std::string file, std::vector<std::string> names, bool header,
                          char sep) {
  // Rows are counted in a separate pass so the matrix is allocated once; the n_row > 0 check keeps
  // an empty file with a header from wrapping to 2^32 - 1.
  n_row = get_lines_num(file);
  if (header && n_row > 0) --n_row;
  n_col = static_cast<std::uint32_t>(names.size());
  col_names.resize(n_col);
  for (std::uint32_t j = 0; j < n_col; ++j) {
    col_index[names[j]] = j;
    col_names[j] = names[j];
  }
  data.zeros(n_row, n_col);
  row_key = arma::regspace<arma::Col<std::uint32_t>>(0, 1, n_row).head(n_row);
  row_order = identity_order(n_row);

  std::ifstream in(file);
  if (!in) return;
  std::string line;
  if (header) std::getline(in, line);
  std::vector<std::string> fields;
  // Stops after n_row lines even if more can be read; if fewer lines come, the remaining rows keep
  // their zeros.
  for (std::uint32_t r = 0; r < n_row && std::getline(in, line); ++r) {
    split_line(line, sep, fields);
    if (fields.size() < n_col) {
      throw std::invalid_argument("load_data: " + file + " line " +
                                  std::to_string(r + 1 + (header ? 1 : 0)) + " has " +
                                  std::to_string(fields.size()) + " fields, " +
                                  std::to_string(n_col) + " expected");
    }
    for (std::uint32_t j = 0; j < n_col; ++j) data(r, j) = std::stod(fields[j]);
  }
}

void dataframe::from_mat(const arma::Mat<double>* m, const std::vector<std::string>* names) {
  check_enough("from_mat", names->size(), "name", m->n_cols, "column");
  n_row = static_cast<std::uint32_t>(m->n_rows);
  n_col = static_cast<std::uint32_t>(m->n_cols);
  // The name map is cleared first, so a reused table keeps no names beyond this matrix's.
  col_index.clear();
  col_names.resize(n_col);
  for (std::uint32_t j = 0; j < n_col; ++j) {
    col_index[names->at(j)] = j;
    col_names[j] = names->at(j);
  }
  data = *m;
  row_key = arma::regspace<arma::Col<std::uint32_t>>(0, 1, n_row).head(n_row);
  row_order = identity_order(n_row);
}

arma::Col<double> dataframe::get_col(std::string name) { return data.col(col_index[name]); }

double dataframe::get_value(std::uint32_t row, std::string name) {
  return data(row, col_index[name]);
}

void dataframe::set_value(std::uint32_t row, std::string name, double v) {
  data(row, col_index[name]) = v;
}

void dataframe::add_col(std::string name, arma::Col<double> v) {
  ++n_col;
  // resize keeps the existing values and adds a zero column, which v then overwrites.
  data.resize(n_row, n_col);
  col_index[name] = n_col - 1;
  col_names.push_back(name);
  data.col(n_col - 1) = v;
}

void dataframe::save_data(std::string file) const { data.save(file, arma::csv_ascii); }

dataframe dataframe::uni_filter(std::string name, std::string op, double v) {
  dataframe result;
  const bool known = op == ">" || op == "<" || op == "==" || op == ">=" || op == "<=";
  if (!known) return result;
  const arma::Col<double> col = data.col(col_index[name]);
  arma::uvec rows;
  if (op == ">") rows = arma::find(col > v);
  else if (op == "<") rows = arma::find(col < v);
  else if (op == "==") rows = arma::find(col == v);
  else if (op == ">=") rows = arma::find(col >= v);
  else rows = arma::find(col <= v);
  // find returns ascending indices, so kept rows are in row number order whatever row_order says;
  // NaN fails every comparison, so a NaN row never passes. from_mat resets the result's keys and
  // order.
  const arma::Mat<double> kept = data.rows(rows);
  result.from_mat(&kept, &col_names);
  return result;
}

void dataframe::set_index(std::vector<std::string> cols) {
  const std::size_t k = cols.size();
  std::vector<arma::uword> c(k);
  std::vector<std::uint32_t> lo(k), range(k), digits(k);
  for (std::size_t i = 0; i < k; ++i) {
    c[i] = col_index[cols[i]];
    const arma::Col<double> col = data.col(c[i]);
    arma::Col<double> finite = col.elem(arma::find_finite(col));
    // A column of non-finite values alone spans nothing; an empty column still throws below.
    if (finite.is_empty() && !col.is_empty()) finite = {0.0};
    // lo and range measure the column's finite values after u32_from_double, so the part of a key
    // taken from this column runs from 0 to range[i] and takes digits[i] = number_digits(range[i])
    // places.
    const std::uint32_t hi = u32_from_double(arma::max(finite));
    lo[i] = u32_from_double(arma::min(finite));
    range[i] = hi - lo[i];
    digits[i] = number_digits(range[i]);
  }

  std::vector<std::uint32_t> mult(k);
  // The largest key before wrapping, exact in a double while it is below 2^53 and surely
  // above 2^32 beyond: warn when it exceeds what a 32-bit key holds.
  double largest = 0.0;
  std::uint32_t shift = 0;
  // Walks the columns from last to first, so the last multiplier is 1 and each earlier column gets
  // 10 to the digits of all columns after it. Example: two columns with ranges 37 and 5, if
  // number_digits gives 2 and 1, give mult = {10, 1}, and largest = 5 + 370 = 375.
  for (std::size_t i = k; i-- > 0;) {
    const double m = std::pow(10.0, double(shift));
    mult[i] = u32_from_double(m);
    largest += double(range[i]) * m;
    shift += digits[i];
  }
  if (largest > double(max_uli)) std::cout << "uli limit exceeded" << std::endl;

  // Only row_key changes; row_order is left as it was, so set_order must follow before group_by
  // groups by the new keys.
  row_key.zeros(n_row);
  for (std::uint32_t r = 0; r < n_row; ++r) {
    std::uint32_t key = 0;
    for (std::size_t i = 0; i < k; ++i) {
      const double x = data(r, c[i]);
      if (std::isfinite(x)) key += (u32_from_double(x) - lo[i]) * mult[i];
    }
    row_key[r] = key;
  }
}

// Among equal keys the order is not fixed, so which row group_by takes the kept columns from can
// vary.
void dataframe::set_order() { row_order = arma::sort_index(row_key); }

void dataframe::reorder() {
  // row_key is permuted with the same indices so each key stays with its row; resetting row_order
  // to 0 .. n_row - 1 keeps the rows read in the same sequence afterwards.
  data = data.rows(row_order);
  row_key = row_key.elem(row_order);
  row_order = identity_order(n_row);
}

dataframe dataframe::group_by(std::vector<std::string> agg_cols,
                              std::vector<std::string> keep_cols, std::vector<std::string> ops,
                              std::vector<std::string> agg_names) {
  const std::size_t a = agg_cols.size();
  const std::size_t p = keep_cols.size();
  // Before any lookup: looking a name up adds it to col_index.
  check_enough("group_by", ops.size(), "operation", a, "aggregated column");
  check_enough("group_by", agg_names.size(), "result name", a, "aggregated column");
  for (std::size_t q = 0; q < a; ++q) check_operation(ops[q]);
  std::vector<arma::uword> agg_c(a), keep_c(p);
  for (std::size_t q = 0; q < a; ++q) agg_c[q] = col_index[agg_cols[q]];
  for (std::size_t q = 0; q < p; ++q) keep_c[q] = col_index[keep_cols[q]];

  // A group is a run of equal keys along row_order. With the order sorted by key (set_index,
  // then set_order) that is one group per distinct key; with any other order a key that
  // comes back starts a new group, so there is one row per run.
  auto key_at = [&](arma::uword pos) { return row_key(row_order(pos)); };
  // The first pass counts runs so R is allocated once, with one row per run: keys 5, 5, 7, 5 along
  // row_order give three runs.
  arma::uword runs = 0;
  for (arma::uword pos = 0; pos < n_row; ++pos)
    if (pos == 0 || key_at(pos) != key_at(pos - 1)) ++runs;

  arma::Mat<double> R(runs, p + a, arma::fill::zeros);
  arma::uword pos = 0;
  for (arma::uword g = 0; g < runs; ++g) {
    const std::uint32_t key = key_at(pos);
    arma::uword last = row_order(pos);
    // pos moves across the whole run, and last ends as the row number of its final element, whose
    // kept columns are copied. first is true only on the run's first row, so min and max start
    // from that row's value and not from the zero fill, while sum adds to the zero.
    for (bool first = true; pos < n_row && key_at(pos) == key; ++pos, first = false) {
      last = row_order(pos);
      for (std::size_t q = 0; q < a; ++q)
        R(g, p + q) = apply(R(g, p + q), data(last, agg_c[q]), ops[q], first);
    }
    for (std::size_t q = 0; q < p; ++q) R(g, q) = data(last, keep_c[q]);
  }

  std::vector<std::string> names = keep_cols;
  names.insert(names.end(), agg_names.begin(), agg_names.end());
  dataframe result;
  result.from_mat(&R, &names);
  return result;
}

double apply(double acc, double x, std::string op, bool first) {
  // sum ignores first and relies on the zero the result starts with. min keeps acc unless x < acc,
  // so a NaN x never replaces acc, while a NaN taken as the first value stays; max behaves the
  // same way.
  check_operation(op);
  if (op == "sum") return acc + x;
  if (first) return x;
  if (op == "min") return x < acc ? x : acc;
  return x > acc ? x : acc;
}

void dataframe::print(std::uint32_t n) {
  const arma::uword h = std::min(n, n_row);
  // Both throw Armadillo's bounds error for n = 0 or no rows, before anything is written.
  const arma::Col<unsigned long long> head = row_order.rows(0, h - 1);
  const arma::Col<unsigned long long> tail = row_order.rows(arma::uword(n_row) - h, n_row - 1);
  const arma::Col<unsigned long long> shown = arma::join_cols(head, tail);

  std::vector<int> width(n_col), decimals(n_col);
  for (std::uint32_t j = 0; j < n_col; ++j) {
    // Widths come only from the rows that will be shown, and only the largest finite value decides
    // the decimals: a column holding 3 and 2.5 is printed without decimals. A fractional maximum
    // adds 6 places for the point and two decimals, otherwise 2.
    const arma::Col<double> values = data.submat(shown, arma::uvec{j});
    const arma::Col<double> finite = values.elem(arma::find_finite(values));
    if (finite.is_empty()) {
      width[j] = 4;
      decimals[j] = 0;
      continue;
    }
    double m = finite.max();
    // Leaves room for "NA" beside small numbers.
    if (finite.n_elem < values.n_elem && m <= 12) m = 12;
    const int d = static_cast<int>(number_digits(u32_from_double(m)));
    const bool fractional = m != std::trunc(m);
    width[j] = fractional ? d + 6 : d + 2;
    decimals[j] = fractional ? 2 : 0;
  }

  auto write_rows = [&](const arma::Col<unsigned long long>& rows) {
    for (const unsigned long long r : rows) {
      for (std::uint32_t j = 0; j < n_col; ++j) {
        const double x = data(r, j);
        if (std::isfinite(x)) {
          // Values are rounded to hundredths first; under std::fixed the precision is the number
          // of decimals written.
          std::cout << std::setprecision(decimals[j]) << std::setw(width[j])
                    << std::round(100 * x) / 100;
        } else {
          std::cout << std::setw(width[j]) << "NA";
        }
      }
      std::cout << "\n";
    }
  };

  // std::fixed and the last precision stay set on std::cout after print returns.
  std::cout << std::fixed;
  write_names(col_names);
  write_rule();
  std::cout << "\n";
  for (std::uint32_t j = 0; j < n_col; ++j) std::cout << std::setw(width[j]) << j;
  std::cout << "\n";
  write_rule();
  write_rows(head);
  // n = 2 with 10 rows shows positions 0, 1 and 8, 9 with a gap line between them; with n = 3 and
  // 5 rows, 2h = 6 is not below 5, so only the three head rows are written.
  if (2 * h < n_row) {
    int total = 0;
    for (const int w : width) total += w;
    // The gap marker is right-aligned at four fifths of the summed column widths.
    std::cout << std::setw(static_cast<int>(total / 1.25)) << "......." << std::endl << "\n";
    write_rows(tail);
  }
  write_rule();
  std::cout << "\n";
  write_names(col_names);
  write_rule();
  std::cout << "\n";
}
