/*
 * Splits texts on one delimiter through a template that walks delimiter positions and hands each
 * token to a callback as a view into the text. The string, view and numeric splitters are thin
 * wrappers that only choose what to build from each token. squeeze_blanks chooses between a Boost
 * regex and a one-pass rewrite, depending on whether the token holds a line break.
 */
#include "paths/split.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>

#include <boost/regex.hpp>

namespace {

template <class OnToken>
void for_each_token(std::string_view text, char delim, OnToken&& on_token) {
  std::size_t pos = 0;
  const std::size_t len = text.size();
  // The loop ends at len without emitting a final token, so a trailing delimiter adds nothing:
  // "a,b," gives a, b, while "," gives one empty token.
  while (pos < len) {
    std::size_t next = text.find(delim, pos);
    if (next == std::string_view::npos) next = len;
    on_token(text.substr(pos, next - pos));
    // When no delimiter was found, next is len and pos becomes len + 1, which ends the loop.
    pos = next + 1;
  }
}

}  // namespace

void split_into(std::string_view text, char delim, std::vector<std::string>& tokens) {
  std::size_t count = 0;
  for_each_token(text, delim, [&](std::string_view t) {
    // The vector grows only when the earlier strings run out; assign then overwrites each old
    // string, so its buffer is reused.
    if (count == tokens.size()) tokens.emplace_back();
    tokens[count++].assign(t);
  });
  // This drops the surplus from a longer earlier split: 5 old strings and 3 new tokens leave 3.
  tokens.resize(count);
}

void split_views(std::string_view text, char delim, std::vector<std::string_view>& tokens) {
  tokens.clear();
  for_each_token(text, delim, [&](std::string_view t) { tokens.push_back(t); });
}

std::vector<std::string> split(const std::string& text, char delim) {
  std::vector<std::string> out;
  split_into(text, delim, out);
  return out;
}

std::uint32_t stoul32(const std::string& token) {
  // std::stoul is 64-bit here; the ids are 32-bit, and a 32-bit strtoul negates modulo 2^32.
  const unsigned long v = std::stoul(token);
  std::size_t i = 0;
  while (i < token.size() && std::isspace(static_cast<unsigned char>(token[i]))) ++i;
  const bool negative = i < token.size() && token[i] == '-';
  // For "-1", stoul gives 2^64-1, so the magnitude is 1, within range, and the result is 0u - 1 =
  // 4294967295.
  const unsigned long magnitude = negative ? 0UL - v : v;
  // "4294967296" has a magnitude of 2^32 and throws here, where 64-bit stoul would accept it.
  if (magnitude > std::numeric_limits<std::uint32_t>::max()) throw std::out_of_range("stoul");
  const auto m = static_cast<std::uint32_t>(magnitude);
  return negative ? static_cast<std::uint32_t>(0u - m) : m;
}

std::vector<std::uint32_t> split2(const std::string& text, char delim) {
  std::vector<std::uint32_t> out;
  for_each_token(text, delim,
                 [&](std::string_view t) { out.push_back(stoul32(std::string(t))); });
  return out;
}

std::vector<std::int32_t> split_string(const std::string& text, std::uint32_t n) {
  std::vector<std::int32_t> out(n, -1);
  std::size_t k = 0;
  for_each_token(text, ' ', [&](std::string_view t) {
    if (k >= out.size()) {
      throw std::invalid_argument("split_string: more than " + std::to_string(n) +
                                  " ids in '" + text + "'");
    }
    // k counts the slots filled so far; the slots after the last token keep -1.
    out[k++] = std::stoi(std::string(t));
  });
  return out;
}

std::string unique_and_sort_path(std::string text) {
  std::vector<std::uint32_t> ids = split2(text, ' ');
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::string out;
  for (std::uint32_t id : ids) {
    // Every id is prefixed with a blank, so a non-empty result starts with ' ' and an empty text
    // gives "".
    out.push_back(' ');
    out += std::to_string(id);
  }
  return out;
}

bool has_line_break(std::string_view text) {
  for (const char c : text) {
    if (c == '\n' || c == '\r' || c == '\f') return true;
  }
  return false;
}

namespace {

std::string squeeze_by_rule(const std::string& token) {
  // The pattern matches leading blanks, trailing blanks, or a blank followed by more blanks.
  // Replacing with $1 deletes the first two and keeps one blank of each inner run. The regex is
  // compiled once.
  static const boost::regex blanks("^ +| +$|( ) +");
  return boost::regex_replace(token, blanks, "$1");
}

// The regex rule on a token without line breaks, in one pass: blanks are dropped, and one
// is put back before a character that follows blanks after an earlier character.
void squeeze_plain(std::string& token) {
  char* p = token.data();
  const std::size_t n = token.size();
  std::size_t w = 0;
  bool blank = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == ' ') {
      blank = true;
      continue;
    }
    // The check on w > 0 keeps out a leading blank, and trailing blanks are never written: "  a  b
    // " becomes "a b".
    if (blank && w > 0) p[w++] = ' ';
    blank = false;
    p[w++] = c;
  }
  token.resize(w);
}

}  // namespace

std::string squeeze_blanks(const std::string& token) {
  if (has_line_break(token)) return squeeze_by_rule(token);
  std::string out = token;
  squeeze_plain(out);
  return out;
}
