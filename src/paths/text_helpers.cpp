/*
 * Each helper stands alone, sharing only split for date fields and matrix lines. read_mat counts
 * the file's lines before opening its stream, so the matrix is sized up front and filled row by
 * row; rows that are never read stay zero.
 */
#include "paths/text_helpers.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

#include "paths/split.h"
#include "util/files.h"

namespace {

std::string trim_spaces(const std::string& s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  // find_last_not_of cannot return npos here because a non-blank exists: "  ab " gives first 2,
  // last 3, so substr(2, 2) is "ab".
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::vector<std::string> string_split_no_dup(std::string text, std::string sep) {
  // The + treats a run of separators as one match, so adjacent separators yield no empty piece
  // between them.
  const std::regex delims("(['" + sep + "']+)", std::regex::ECMAScript);
  std::vector<std::string> pieces;
  // Submatch -1 yields the text between matches; a separator at the very start yields an empty
  // first piece.
  for (std::sregex_token_iterator it(text.begin(), text.end(), delims, -1), end; it != end;
       ++it) {
    pieces.push_back(trim_spaces(*it));
  }
  std::sort(pieces.begin(), pieces.end());
  pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
  return pieces;
}

std::vector<std::uint32_t> unq_channels_from_path(const std::string& path) {
  std::istringstream in(path);
  std::unordered_set<std::string> seen;
  std::vector<std::uint32_t> ids;
  std::string piece;
  while (std::getline(in, piece, ' ')) {
    // insert reports false for a text already seen, so only its first appearance gives an id.
    if (!seen.insert(piece).second) continue;
    // atol's reading, without its undefined result on overflow.
    ids.push_back(static_cast<std::uint32_t>(std::strtol(piece.c_str(), nullptr, 10)));
  }
  return ids;
}

std::vector<std::string> subvector(std::vector<std::string> v, arma::Col<std::uint32_t> idx) {
  std::vector<std::string> picked;
  picked.reserve(idx.n_elem);
  for (const std::uint32_t i : idx) {
    // Each index is checked before the element is read, and the message carries both the index and
    // the length.
    if (i >= v.size()) {
      throw std::out_of_range("subvector: index " + std::to_string(i) +
                              " is not below the vector's length " + std::to_string(v.size()));
    }
    picked.push_back(v[i]);
  }
  return picked;
}

int f_conv_to_time(std::string date_time) {
  const std::vector<std::string> f = split(date_time, '-');
  if (f.size() < 6) {
    throw std::invalid_argument("f_conv_to_time: '" + date_time +
                                "' is not Y-M-D-h-m-s (six fields separated by '-')");
  }
  static const arma::Col<std::uint32_t> days_before_month{0,   31,  59,  90,  120, 151,
                                                          181, 212, 243, 273, 304, 334};
  const std::uint32_t year = std::stoi(f[0]), month = std::stoi(f[1]), day = std::stoi(f[2]),
                      hour = std::stoi(f[3]), minute = std::stoi(f[4]), second = std::stoi(f[5]);
  // Checked access: a month outside 1..12 is Armadillo's index error.
  const std::uint32_t days = day - 1 + days_before_month(arma::uword(month - 1u));
  // Year 1 adds nothing, so 1-1-1-0-0-5 gives 5, and each later year adds 365 days of 86400
  // seconds.
  const std::uint32_t t = (year - 1) * 31536000u + days * 86400u + hour * 3600u +
                          minute * 60u + second;
  return static_cast<int>(t);
}

arma::Mat<double> read_mat(std::string file, std::uint32_t ncols, bool header, char sep) {
  const std::uint32_t lines = get_lines_num(file);
  // The header is subtracted only when the file has a line, so an empty file does not wrap to a
  // huge row count.
  const std::uint32_t rows = header && lines > 0 ? lines - 1 : lines;
  arma::Mat<double> m(rows, ncols, arma::fill::zeros);
  std::ifstream in(file);
  std::string line;
  if (header) std::getline(in, line);
  // Reading also stops when the stream ends first, for instance when the file cannot be opened.
  for (std::uint32_t r = 0; r < rows && std::getline(in, line); ++r) {
    const std::vector<std::string> fields = split(line, sep);
    if (fields.size() < ncols) {
      throw std::invalid_argument("read_mat: file '" + file + "' line " +
                                  std::to_string(r + (header ? 2 : 1)) + " has " +
                                  std::to_string(fields.size()) + " fields, fewer than " +
                                  std::to_string(ncols));
    }
    for (std::uint32_t i = 0; i < ncols; ++i) {
      // An empty field becomes NaN rather than being passed to stod, which would throw on it.
      m(r, i) = fields[i].empty() ? std::numeric_limits<double>::quiet_NaN() : std::stod(fields[i]);
    }
  }
  return m;
}
