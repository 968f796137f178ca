#include "paths/touchpoints.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "paths/intern.h"
#include "paths/split.h"

namespace {

using Strings = std::vector<std::string>;

// What the reader must give: split(), then squeeze_blanks on every touchpoint, without a
// last piece of blanks only.
Strings by_rule(const std::string& path, char delim) {
  Strings out;
  for (const std::string& t : split(path, delim)) out.push_back(squeeze_blanks(t));
  const bool last_piece = !path.empty() && path.back() != delim;
  const std::string last = path.substr(path.rfind(delim) + 1);
  if (last_piece && last.find_first_not_of(' ') == std::string::npos) out.pop_back();
  return out;
}

Strings texts(const std::vector<std::string_view>& views) { return {views.begin(), views.end()}; }

TEST(TouchpointReader, GivesTheSplitAndCleanedTouchpoints) {
  const std::string paths[] = {
      "",
      "a",
      "a > b > a",
      " a  x >b",
      "a>b>",
      ">",
      ">>a",
      "   >  > ",
      "a>  >b",
      "x \r",                 // a carriage return left by a CR-LF file
      "a\n b > c",            // a line break inside a touchpoint
      "tab\t here > b",       // a tab is no blank
      "  paid   search  > email  >   ",
      "a b c > a  b  c",
  };
  touchpoint_reader reader;  // one reader for all: nothing carries over between paths
  for (const std::string& path : paths) {
    SCOPED_TRACE('"' + path + '"');
    EXPECT_EQ(texts(reader.read(path, '>')), by_rule(path, '>'));
  }
  EXPECT_EQ(texts(reader.read("a;b ;; c", ';')), (Strings{"a", "b", "", "c"}));
}

TEST(TouchpointReader, ALastPieceOfBlanksOnlyAddsNothing) {
  const struct { std::string path; Strings want; } cases[] = {
      {"search > email > ", {"search", "email"}},
      {"search > email >    ", {"search", "email"}},  // a run of blanks: the slower path
      {"a\r > b > ", {"a\r", "b"}},                    // a control byte: the slower path
      {"   ", {}},
      {" > ", {""}},                     // the piece before a separator stays
      {"a > b > \t", {"a", "b", "\t"}},  // a tab is no blank
      {"a > b > \r", {"a", "b", "\r"}},
  };
  touchpoint_reader reader;
  for (const auto& c : cases) {
    SCOPED_TRACE('"' + c.path + '"');
    EXPECT_EQ(texts(reader.read(c.path, '>')), c.want);
    EXPECT_EQ(by_rule(c.path, '>'), c.want);
  }
}

TEST(TouchpointReader, CleanedCopiesStayValidWhileThePathLives) {
  touchpoint_reader reader;
  const std::string path = "  a   b > c  d   e > f > g    h  ";
  const std::vector<std::string_view>& t = reader.read(path, '>');
  EXPECT_EQ(texts(t), (Strings{"a b", "c d e", "f", "g h"}));
  // Clean touchpoints are views into the path itself, not copies.
  EXPECT_GE(t[2].data(), path.data());
  EXPECT_LT(t[2].data(), path.data() + path.size());
}

TEST(InternTable, NumbersTextsInOrderOfFirstSightAcrossGrowth) {
  intern_table table;
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("channel " + std::to_string(i));
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(table.id(names[i]), i);
    ASSERT_EQ(table.id(names[i / 2]), i / 2);  // an old text keeps its id
  }
  EXPECT_EQ(table.size(), 1000u);
  EXPECT_EQ(table.find("channel 999"), 999u);
  EXPECT_EQ(table.find("channel 1000"), intern_table::none);
  EXPECT_EQ(table.find(""), intern_table::none);
  EXPECT_EQ(table.id(""), 1000u);  // the empty text is a text like any other
  EXPECT_EQ(table.text(17), "channel 17");
  // Texts that differ past their first eight bytes, or only in length.
  EXPECT_NE(table.id("abcdefgh1"), table.id("abcdefgh2"));
  EXPECT_NE(table.id("abcdefgh"), table.id(std::string("abcdefgh\0", 9)));
}

}  // namespace
