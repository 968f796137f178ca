// Splitting texts into tokens, and the touchpoint cleaning rule of the attribution readers.
// No entry point reaches split2, split_string, stoul32 or unique_and_sort_path.
#ifndef QUORVEX_PATHS_SPLIT_H
#define QUORVEX_PATHS_SPLIT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Tokenising rule shared by every function here: a token runs up to the next delimiter,
// which is consumed; reading stops at the end of the text. So "" gives no token,
// "a,,b" gives a, "", b, "a,b," gives a, b, and "," gives one empty token. No trimming.

/// The character a separator string splits on: its first, or NUL (found in no text, so
/// the whole text is one token) when it is empty.
inline char sep_char(const std::string& sep) { return sep.empty() ? '\0' : sep[0]; }

/// Tokens of `text` split on `delim`.
std::vector<std::string> split(const std::string& text, char delim);

/// The same tokens into `tokens`, whose strings keep their storage from one path to the
/// next, so that splitting allocates next to nothing.
void split_into(std::string_view text, char delim, std::vector<std::string>& tokens);

/// The same tokens as views into `text`.
void split_views(std::string_view text, char delim, std::vector<std::string_view>& tokens);

/// Tokens of `text` converted like std::stoul on a 32-bit unsigned long: leading white
/// space skipped, a sign accepted ("-1" gives 4294967295), trailing characters ignored.
/// Throws std::invalid_argument("stoul") on a token without digits and
/// std::out_of_range("stoul") on a value beyond 32 bits.
std::vector<std::uint32_t> split2(const std::string& text, char delim);

/// Exactly n elements, preset to -1; the blank-separated tokens of `text`, converted like
/// std::stoi, fill elements 0, 1, ... Throws std::invalid_argument when `text` holds more
/// than n tokens, and the std::stoi exceptions ("stoi") on a bad token.
std::vector<std::int32_t> split_string(const std::string& text, std::uint32_t n);

/// Distinct blank-separated ids of `text` in ascending numeric order, each preceded by one
/// blank: "3 1 3" gives " 1 3". Throws like split2.
std::string unique_and_sort_path(std::string text);

/// One id token converted like std::stoul on a 32-bit unsigned long (see split2).
std::uint32_t stoul32(const std::string& token);

/// Touchpoint cleaning: removes leading and trailing blanks and squeezes inner runs of
/// blanks to one. Only ' ' is a blank. A token of blanks becomes "".
std::string squeeze_blanks(const std::string& token);

/// Whether `text` holds "\n", "\r" or "\f". Boost's ^ and $ also match beside these
/// inside a token (a CR-LF file leaves "\r" in the last field), so squeeze_blanks runs
/// its regex itself on such tokens.
bool has_line_break(std::string_view text);

#endif
