/*
 * Tests for the path text splitters in paths/split.h. split and split_into cut text at one
 * delimiter character; split2 turns the pieces into 32-bit ids, split_string into a fixed number
 * of int slots, and unique_and_sort_path into a sorted, blank-led id list. squeeze_blanks trims
 * and collapses spaces. The last test checks squeeze_blanks against its regex rule and against
 * touchpoint_reader, so the models read a one-touchpoint path the same way.
 */
#include "paths/split.h"

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "paths/touchpoints.h"
#include "support/expect_throw.h"

namespace {

using Strings = std::vector<std::string>;
using Ids = std::vector<std::uint32_t>;

TEST(Split, FollowsTheLineReaderTokenRule) {
  struct Case { std::string text; char delim; Strings tokens; };
  // A delimiter at the end adds no empty token, but a leading or doubled delimiter does: "," gives
  // one empty token and ",," gives two. Blanks stay inside tokens, and a '\0' delimiter never
  // matches, so the text stays whole.
  const Case cases[] = {
      {"", ',', {}},
      {"a", ',', {"a"}},
      {"a,b", ',', {"a", "b"}},
      {"a,b,", ',', {"a", "b"}},
      {"a,,b", ',', {"a", "", "b"}},
      {",a", ',', {"", "a"}},
      {",", ',', {""}},
      {",,", ',', {"", ""}},
      {" a , b ", ',', {" a ", " b "}},
      {"a > b>c", '>', {"a ", " b", "c"}},
      {"a,b", '\0', {"a,b"}},
  };
  // split_into reuses one vector from text to text, longer and shorter
  Strings reused{"left", "over", "from", "before", "and", "more"};
  // split and split_into must agree on every case.
  for (const Case& c : cases) {
    EXPECT_EQ(split(c.text, c.delim), c.tokens) << '"' << c.text << '"';
    // The six stale strings outnumber every expected result, so any entry split_into failed to
    // clear or overwrite would show.
    split_into(c.text, c.delim, reused);
    EXPECT_EQ(reused, c.tokens) << "split_into: \"" << c.text << '"';
  }
}

TEST(Split, EmptySeparatorStringKeepsTextWhole) {
  EXPECT_EQ(split("a>b", sep_char("")), Strings{"a>b"});
  // A two-character separator string still splits "a>b" at its one '>'.
  EXPECT_EQ(split("a>b", sep_char(">>")), (Strings{"a", "b"}));
}

TEST(Split2, ConvertsLikeA32BitStoul) {
  struct Case { std::string text; char delim; Ids ids; };
  // Leading whitespace and '+' are accepted and text after the digits is dropped, so "12ab" gives
  // 12. Negative values wrap modulo 2^32: "-1" gives 4294967295 and "-4294967295" gives 1.
  const Case cases[] = {
      {"", ' ', {}},
      {"1 2 3", ' ', {1, 2, 3}},
      {" 5", ',', {5}},
      {"\t7,+8", ',', {7, 8}},
      {"12ab", ' ', {12}},
      {"007", ' ', {7}},
      {"4294967295", ' ', {4294967295u}},
      {"-1", ' ', {4294967295u}},
      {"-0", ' ', {0}},
      {"-4294967295", ' ', {1}},
      {"1,2,", ',', {1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(split2(c.text, c.delim), c.ids) << '"' << c.text << '"';
}

TEST(Split2, RejectsTokensWithoutDigitsOrBeyond32Bits) {
  // Each text holds an empty or digitless token: the doubled blank, the leading comma and the lone
  // blank each leave an empty piece.
  for (const char* text : {"1  2", "x", ",1", "-", " "}) {
    SCOPED_TRACE(text);
    // Texts with a comma are split on ',' and all others on ' '.
    const char delim = std::string(text).find(',') != std::string::npos ? ',' : ' ';
    expect_throw_what<std::invalid_argument>([&] { split2(text, delim); }, "stoul");
  }
  // 4294967296 is 2^32, one past the largest id. Negation wraps only magnitudes that fit in 32
  // bits, so "-4294967296" is refused while "-4294967295" gives 1.
  for (const char* text : {"4294967296", "1 -4294967296", "99999999999999999999",
                           "-18446744073709551615"}) {
    SCOPED_TRACE(text);
    expect_throw_what<std::out_of_range>([&] { split2(text, ' '); }, "stoul");
  }
}

TEST(SplitString, FillsNSlotsAndMarksTheRestMinusOne) {
  struct Case { std::string text; std::uint32_t n; std::vector<std::int32_t> out; };
  // Unfilled slots hold -1. A trailing blank adds no token, so "4 " fills one slot, and "12x"
  // reads as 12, as stoi does.
  const Case cases[] = {
      {"3 5", 3, {3, 5, -1}},
      {"", 2, {-1, -1}},
      {"", 0, {}},
      {"-7 2147483647", 2, {-7, 2147483647}},
      {"4 ", 1, {4}},
      {"12x", 1, {12}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_string(c.text, c.n), c.out) << '"' << c.text << '"';
}

TEST(SplitString, MoreTokensThanSlotsThrowsInvalidArgument) {
  EXPECT_THROW(split_string("1 2 3", 2), std::invalid_argument);
  EXPECT_THROW(split_string("1", 0), std::invalid_argument);
  // An empty token is a token too, so a doubled blank overflows as well.
  EXPECT_THROW(split_string("1  2", 2), std::invalid_argument);
}

TEST(SplitString, BadTokensThrowStoi) {
  expect_throw_what<std::invalid_argument>([] { split_string("1 x", 3); }, "stoi");
  // 2147483648 is 2^31, one past the largest int32.
  expect_throw_what<std::out_of_range>([] { split_string("2147483648", 1); }, "stoi");
}

TEST(UniqueAndSortPath, SortsNumericallyAndDropsRepeats) {
  struct Case { std::string text, out; };
  // Ids are sorted as numbers, not as text, so "10 9 10 1" gives " 1 9 10". Each id is written
  // after one blank, and empty text gives empty text.
  const Case cases[] = {
      {"3 1 3", " 1 3"},
      {"10 9 10 1", " 1 9 10"},
      {"7", " 7"},
      {"", ""},
      {"0 4294967295 0", " 0 4294967295"},
  };
  for (const Case& c : cases) EXPECT_EQ(unique_and_sort_path(c.text), c.out) << '"' << c.text << '"';
  // The doubled blank makes an empty token, which cannot be read as an id.
  EXPECT_THROW(unique_and_sort_path("1  2"), std::invalid_argument);
}

TEST(SqueezeBlanks, CleansTouchpoints) {
  struct Case { std::string token, out; };
  // Only spaces are trimmed and collapsed, so tabs survive at the edges and inside the token.
  const Case cases[] = {
      {" Paid  Search ", "Paid Search"},
      {"   ", ""},
      {"", ""},
      {"a\tb", "a\tb"},
      {" \ta\t ", "\ta\t"},
      {"a b", "a b"},
      {"a    b   c", "a b c"},
  };
  for (const Case& c : cases) EXPECT_EQ(squeeze_blanks(c.token), c.out) << '"' << c.token << '"';
}

// The shortcut for tokens with nothing to clean must never disagree with the rule itself,
// whose ^ and $ also match next to line separators inside the token.
TEST(SqueezeBlanks, AgreesWithTheRegexRule) {
  // Edge runs of spaces match an alternative without group 1, so "$1" replaces them with nothing.
  // An inner run of two or more spaces keeps its captured first space.
  const boost::regex rule("^ +| +$|( ) +");
  const std::string tokens[] = {
      "",       " ",        "  ",      "   ",       "a",          "a b",
      " a",     "a ",       "  a",     "a  ",       "a  b",       " a  b  c ",
      "\t",     "\ta",      "a\t",     "a \tb",     "a\t\tb",     " \t ",
      "a\r",    "a \r",     "a\r b",   "a \rb",     "a\n b",      "a \nb",
      "a\f b",  "a \fb",    "\r a",    "a\r\n b",   "a b\r",      "x y z",
      "  a b  ", " a  b",   "\t ",     " \t",       "a\v b",      "a \x85" "b",
  };
  touchpoint_reader reader;  // the models' reading of a one-touchpoint path
  for (const std::string& t : tokens) {
    const std::string want = boost::regex_replace(t, rule, "$1");
    EXPECT_EQ(squeeze_blanks(t), want) << '"' << t << '"';
    const std::vector<std::string_view>& read = reader.read(t, '>');
    // An empty path has no touchpoint, and a last piece of blanks adds none.
    if (t.find_first_not_of(' ') == std::string::npos) {
      EXPECT_TRUE(read.empty()) << '"' << t << '"';
      continue;
    }
    // ASSERT stops this case before read[0] is touched when the count is wrong.
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(std::string(read[0]), want) << "read: \"" << t << '"';
  }
}

}  // namespace
