/*
 * Tests the path-table reader. It checks header matching, which maps configured column names to
 * field positions, and the line reader, which splits bytes into lines on LF, CR LF or CR and
 * counts them. It also checks the count and value parsers, the refusal of UTF-16, UTF-32, invalid
 * UTF-8 and NUL bytes, and the reader that walks parallel vectors as rows. File tests write
 * content to a TempFile, call read_path_table_file with a row callback, and either collect rows
 * through read_rows or compare the whole exception text with expect_throw_what. Because messages
 * are compared whole, these tests fix the wording, quoting, line number and column name of each
 * error.
 */
#include "paths/path_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/expect_throw.h"
#include "support/fixtures.h"
#include "support/stop_switch.h"

namespace {

// Names for all four columns, in the order path, conv, value, nulls. Most tests copy this and
// rename entries or blank them; an empty name marks an optional column as unused.
const path_table_columns kCols{"path", "conv", "value", "nulls"};

// Expected zero-based field positions, in the same order as the columns, so a case table can write
// them as {0, 1, 2, 3}.
struct Layout { std::size_t path, conv, value, nulls; };

// Compares only the four positions, so path_table_layout members other than these go unchecked by
// the MatchHeader cases.
bool operator==(const path_table_layout& a, const Layout& b) {
  return a.path == b.path && a.conv == b.conv && a.value == b.value && a.nulls == b.nulls;
}

// Each header is split on the separator and names are compared byte for byte. For "id,conv,path",
// path is found at field 2 and conv at 1, while value and nulls match nothing and fall to 0,
// giving {2, 1, 0, 0}.
TEST(MatchHeader, PicksColumnsByExactName) {
  // Path and conv are both named "x", and value and nulls are blank. In "a,x" both named columns
  // take field 1, and the unused ones stay at 0.
  path_table_columns same_path_conv{"x", "x", "", ""};
  path_table_columns same_value_nulls{"path", "conv", "v", "v"};
  // Same names, but nulls is matched before value; the expected layout is identical, so the order
  // does not change which field a shared name takes.
  path_table_columns same_nulls_first = same_value_nulls;
  same_nulls_first.nulls_before_value = true;

  struct Case { std::string header; char sep; path_table_columns cols; Layout want; };
  const Case cases[] = {
      {"path,conv,value,nulls", ',', kCols, {0, 1, 2, 3}},
      {"nulls;value;conv;path", ';', kCols, {3, 2, 1, 0}},
      // a name no field equals falls back to the first column
      {"id,conv,path", ',', kCols, {2, 1, 0, 0}},
      {"", ',', kCols, {0, 0, 0, 0}},
      // byte-for-byte: no trimming, case matters, a CR stays part of the last name
      {"a,Path,path ,conv", ',', kCols, {0, 3, 0, 0}},
      {"path,conv\r", ',', kCols, {0, 0, 0, 0}},
      // of equal fields the first (a file with such a header is refused before)
      {"conv,path,conv,value,value", ',', kCols, {1, 0, 3, 0}},
      // one field, two names: it serves both, whatever the matching order
      {"a,x", ',', same_path_conv, {1, 1, 0, 0}},
      {"path,conv,v", ',', same_value_nulls, {0, 1, 2, 2}},
      {"path,conv,v", ',', same_nulls_first, {0, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    const path_table_layout got = match_header(c.header, c.sep, c.cols);
    // The custom operator== gives gtest nothing to print, so the message spells out the positions
    // that were actually found.
    EXPECT_TRUE(got == c.want) << '"' << c.header << "\" gave path " << got.path << " conv "
                               << got.conv << " value " << got.value << " nulls " << got.nulls;
  }
}

// A row kept past its call: the path is copied out of the line the reader reuses.
struct kept_row {
  // Zero-based position of the row among the data rows only; the header and blank lines take no
  // id.
  std::uint32_t id;
  std::string path;
  std::uint32_t conv;
  double value;
  std::uint32_t nulls;
};

// Reads content from a temporary file with the given columns and separator, which defaults to ','.
// Every row passed to the callback is copied into the returned vector.
std::vector<kept_row> read_rows(const std::string& content, const path_table_columns& cols,
                                char sep = ',') {
  TempFile f(content);
  std::vector<kept_row> rows;
  const std::uint32_t n = read_path_table_file(f.path(), cols, sep, [&](const path_row& r) {
    rows.push_back({r.id, std::string(r.path), r.conv, r.value, r.nulls});
  });
  // The reader returns the number of rows it delivered, so for every caller this must equal the
  // number of callback calls.
  EXPECT_EQ(n, rows.size());
  return rows;
}

// The header lists the columns in another order and uses ';', so every position comes from
// matching. "-2e1" reads as -20, showing that exponents are accepted in values.
TEST(ReadPathTableFile, ReadsRowsWithZeroBasedIds) {
  const auto rows = read_rows("nulls;path;value;conv\n4;a>b;1.5;3\n0; c ;0;0\n7;d;-2e1;12\n",
                              kCols, ';');
  ASSERT_EQ(rows.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i].id, i);
  EXPECT_EQ(rows[0].path, "a>b");
  EXPECT_EQ(rows[0].conv, 3u);
  EXPECT_EQ(rows[0].value, 1.5);
  EXPECT_EQ(rows[0].nulls, 4u);
  // Path text is kept exactly, with its surrounding spaces, whereas numeric fields accept
  // surrounding blanks (see the ParseCount cases).
  EXPECT_EQ(rows[1].path, " c ");
  EXPECT_EQ(rows[2].conv, 12u);
  EXPECT_EQ(rows[2].value, -20.0);
  EXPECT_EQ(rows[2].nulls, 7u);
}

// With value and nulls unnamed, the file's own value and nulls fields (2.5 and 3) are ignored and
// the row gets 0 for both.
TEST(ReadPathTableFile, UnusedOptionalColumnsReadAsZero) {
  const path_table_columns cols{"path", "conv", "", ""};
  const auto rows = read_rows("path,conv,value,nulls\na,1,2.5,3\n", cols);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value, 0.0);
  EXPECT_EQ(rows[0].nulls, 0u);
}

// When a named column is absent, the message lists the header's fields quoted and comma-separated.
// Blanks stay visible, a tab shows as \t, and the list stops after ten fields with "...". A file
// with no non-blank line reports "none".
TEST(ReadPathTableFile, ColumnNamedButMissingIsAnErrorNamingFileColumnAndTheHeadersFields) {
  path_table_columns optional_unused = kCols;
  // Only path and conv are required with this set of names, because value and nulls are left
  // empty.
  optional_unused.value = optional_unused.nulls = "";
  const struct {
    const char* content;
    path_table_columns cols;
    const char* missing;
    const char* fields;
  } cases[] = {
      {"path,conv,nulls\na,1,1\n", kCols, "value", "'path', 'conv', 'nulls'"},
      {"path,conv,value\na,1,1\n", kCols, "nulls", "'path', 'conv', 'value'"},
      {"conv,value,nulls\n1,1,1\n", kCols, "path", "'conv', 'value', 'nulls'"},
      {"path;conv\na;1\n", kCols, "path", "'path;conv'"},  // another separator: one field
      // blanks and control bytes show
      {"path, conv\na,1\n", optional_unused, "conv", "'path', ' conv'"},
      {"path,,conv\t\na,,1\n", optional_unused, "conv", "'path', '', 'conv\\t'"},
      {"a,b,c,d,e,f,g,h,i,j,k\n", optional_unused, "path",
       "'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', ..."},
      // the header is the first line that is not blank
      {"\n \t\na,1\n", optional_unused, "path", "'a', '1'"},
      {"", optional_unused, "path", "none"},
      {"\r\n  \n\n", optional_unused, "path", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    TempFile f(c.content);
    expect_throw_what<std::invalid_argument>(
        [&] { read_path_table_file(f.path(), c.cols, ',', [](path_row&) {}); },
        "path table file '" + f.path() + "' has no column '" + c.missing + "' (its columns: " +
            c.fields + ")");
  }
  // The same names with both columns present read without error, which confirms that the unnamed
  // columns are not looked for.
  EXPECT_EQ(read_rows("path,conv\na,1\n", optional_unused).size(), 1u);
}

// Value and nulls are both named "conv", so all three numbers come from field 2 (7). The file's
// value (5) and nulls (2) fields are never read.
TEST(ReadPathTableFile, OneFieldServesEveryColumnNamedByIt) {
  path_table_columns conv_is_value{"path", "conv", "conv", "conv"};
  const auto rows = read_rows("path,conv,value,nulls\nx>y,7,5,2\n", conv_is_value);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].path, "x>y");
  EXPECT_EQ(rows[0].conv, 7u);
  EXPECT_EQ(rows[0].value, 7.0);
  EXPECT_EQ(rows[0].nulls, 7u);
}

// Repeating a name that is in use is refused. The message gives the one-based field positions,
// joined as "2 and 4" for two and "1, 3 and 5" for three.
TEST(ReadPathTableFile, AHeaderHoldingANameInUseMoreThanOnceIsRefusedWithItsPositions) {
  const path_table_columns no_nulls{"path", "conv", "value", ""};
  // Conv and value share the name "conv". The header holds two fields called "conv", and that is
  // refused even though only one name is involved.
  const path_table_columns conv_value{"path", "conv", "conv", ""};
  const struct {
    const char* content;
    path_table_columns cols;
    const char* name;
    const char* positions;
  } cases[] = {
      {"path,conv,value,conv\na,1,2,3\n", no_nulls, "conv", "2 and 4"},
      {"path,conv,conv\na,1,2\n", conv_value, "conv", "2 and 3"},
      {"path,value,path,conv,path\na,1,b,2,c\n", no_nulls, "path", "1, 3 and 5"},
      {"path,conv,nulls,value,nulls\na,1,2,3,4\n", kCols, "nulls", "3 and 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    TempFile f(c.content);
    expect_throw_what<std::invalid_argument>(
        [&] { read_path_table_file(f.path(), c.cols, ',', [](path_row&) {}); },
        "path table file '" + f.path() + "' has column '" + c.name +
            "' more than once (header fields " + c.positions + "): give each column its own name");
  }
  // A name not in use may repeat.
  const path_table_columns path_conv{"path", "conv", "", ""};
  // "x" and "value" each appear twice, but neither is named by path_conv, so the header is
  // accepted.
  EXPECT_EQ(read_rows("path,conv,x,x,value,value\na,1,2,3,4,5\n", path_conv).size(), 1u);
}

// Every mix of line ends, with blank lines placed anywhere, gives the same three rows. Ids count
// data rows only, so "d" stays id 2 whatever blanks precede it.
TEST(ReadPathTableFile, LineEndsOfEveryKindAndBlankLinesAnywhere) {
  const path_table_columns cols{"path", "conv", "", ""};
  const struct { const char* content; } cases[] = {
      {"conv,path\n1,a>b\n2,c\n3,d\n"},
      {"conv,path\r\n1,a>b\r\n2,c\r\n3,d"},
      {"conv,path\r1,a>b\r2,c\r3,d\r"},
      {"conv,path\r\n1,a>b\r2,c\n3,d\r\n"},
      // blank lines (empty or of spaces and tabs) before the header, between rows, at the end
      {"\n \t\nconv,path\n\n1,a>b\n  \n2,c\r\r\n3,d\n\n"},
      {"\r\rconv,path\r\t\r1,a>b\r\r2,c\r3,d\r\r\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const auto rows = read_rows(c.content, cols);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].path, "a>b");
    EXPECT_EQ(rows[1].path, "c");
    EXPECT_EQ(rows[2].path, "d");
    EXPECT_EQ(rows[2].id, 2u);
    EXPECT_EQ(rows[2].conv, 3u);
  }
}

TEST(ReadPathTableFile, ErrorsGiveTheFilesOwnLineNumbersBlankLinesAndEveryLineEndCounted) {
  const path_table_columns cols{"path", "conv", "", ""};
  const struct { const char* content; int line; } cases[] = {
      {"path,conv\na,1\nb,x\n", 3},
      {"\npath,conv\n\na,1\n \nb,x\n", 6},
      {"path,conv\ra,1\r\rb,x", 4},
      {"path,conv\r\na,1\r\n\r\nb,x\r\n", 4},
      {"path,conv\r\r\na,1\nb,x", 4},  // CR, then CR LF: an empty line between
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    TempFile f(c.content);
    expect_throw_what<std::invalid_argument>(
        [&] { read_path_table_file(f.path(), cols, ',', [](path_row&) {}); },
        "path table file '" + f.path() + "' line " + std::to_string(c.line) +
            ": column 'conv' holds 'x', not a number");
  }
}

// The lines of `text` as the reader gives them, with their numbers when asked.
std::vector<std::string> all_lines(const std::string& text,
                                   std::vector<std::uint64_t>* numbers = nullptr,
                                   bool filled = false) {
  std::istringstream in(text);
  table_line_reader reader(in);
  std::string line;
  std::vector<std::string> lines;
  while (filled ? reader.next_filled(line) : reader.next(line)) {
    lines.push_back(line);
    if (numbers) numbers->push_back(reader.line_number());
  }
  return lines;
}

using strings = std::vector<std::string>;

// A final line without an end is still returned, and a trailing end adds no extra empty line.
// "\n\r" gives two empty lines because a CR not followed by LF ends a line on its own; in
// "a\r\r\nb\n\n" the CR and then the CR LF end "a" and an empty line.
TEST(TableLineReader, LfCrLfAndCrEachEndALineAndTheLastNeedsNone) {
  const struct { std::string text; strings lines; } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r", {"a"}},
      {"a\r\n", {"a"}},
      {"\n", {""}},
      {"\r", {""}},
      {"\r\n\r\n", {"", ""}},
      {"\n\r", {"", ""}},
      {"a\nb\r\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\r\r\nb\n\n", {"a", "", "b", ""}},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},  // a NUL byte is kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(all_lines(c.text), c.lines);
  }
}

TEST(TableLineReader, BlankLinesAreSkippedOnRequestAndLineNumbersCountThem) {
  std::vector<std::uint64_t> numbers;
  EXPECT_EQ(all_lines("\n \t\r\na\r\r b \n\t\n", &numbers, true), (strings{"a", " b "}));
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{3, 5}));
  // A text of blank lines gives no filled line; next_filled then just reports the end.
  EXPECT_EQ(all_lines(" \n\t\r\n\r", nullptr, true), strings{});
}

// The CR sits at index `before`. With piece - 1 it is the last byte of the first piece and its LF
// is the first byte of the next, and that pair must still count as one line end.
TEST(TableLineReader, CrLfSplitBetweenTwoReadPiecesIsOneLineEnd) {
  const std::size_t piece = table_line_reader::piece_size;
  // The CR as the last byte of one piece (or the one before), what follows it in the next.
  for (const std::size_t before : {piece - 2, piece - 1, piece, 2 * piece - 1}) {
    const std::string a(before, 'a');
    const struct { std::string after; strings lines; } cases[] = {
        {"\nb", {a, "b"}},
        {"\n", {a}},
        {"", {a}},  // a CR at the very end
        {"\rb", {a, "", "b"}},
        {"b\n", {a, "b"}},
        {"\n\nb", {a, "", "b"}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(before) + " bytes, then CR and " +
                   ::testing::PrintToString(c.after));
      std::vector<std::uint64_t> numbers;
      EXPECT_EQ(all_lines(a + "\r" + c.after, &numbers), c.lines);
      // every line counted, the last one's number is the count
      std::vector<std::uint64_t> want(c.lines.size());
      // Lines are numbered from 1 with no gaps, so the i-th line returned has number i + 1.
      for (std::size_t i = 0; i < want.size(); ++i) want[i] = i + 1;
      EXPECT_EQ(numbers, want);
    }
  }
}

// The lines are made longer than one piece, up to 3 * piece + 7 bytes, and each holds a NUL in the
// middle. Joined by CR LF and by LF LF, they must come back as text, text, an empty line, text.
TEST(TableLineReader, LinesOfAnyLengthComeWholeAcrossTheReadPieces) {
  // Around the size of one piece read at a time, with and without a last line feed.
  const std::size_t piece = table_line_reader::piece_size;
  for (std::size_t n : {piece - 2, piece - 1, piece, piece + 1, 2 * piece - 1, 2 * piece,
                        3 * piece + 7}) {
    for (const bool last_lf : {true, false}) {
      SCOPED_TRACE(std::to_string(n) + (last_lf ? " with" : " without") + " a last line feed");
      std::string text(n, 'a');
      text[n / 2] = '\0';  // a NUL byte is kept as any other
      TempFile f(text + "\r\n" + text + "\n\n" + text + (last_lf ? "\n" : ""));
      std::ifstream in(f.path());
      table_line_reader reader(in);
      std::string line;
      std::vector<std::string> lines;
      while (reader.next(line)) lines.push_back(line);
      EXPECT_EQ(lines, (std::vector<std::string>{text, text, "", text}));
      // Reading to the end may set eof or fail on the stream but must leave it not bad.
      EXPECT_FALSE(in.bad());
    }
  }
}

TEST(TableLineReader, ALineWithoutEndOrAFileOfBlankLinesCanBeStopped) {
  for (const char fill : {'x', '\n', '\r', ' '}) {
    SCOPED_TRACE(int(fill));
    stop_switch_reset reset;
    // 64 << 20 is 67,108,864 bytes. 'x' makes one line with no end, '\n' and '\r' make only empty
    // lines, and ' ' makes one blank line, so next_filled never finds a filled line.
    TempFile f(std::string(64 << 20, fill));  // 64 MB of one line or of blank lines
    set_stop_after(3);
    std::ifstream in(f.path());
    table_line_reader reader(in);
    std::string line;
    // With set_stop_after(3), the read must end by interrupted_error after exactly four polls of
    // the stop switch, not after running through the whole file.
    EXPECT_THROW(reader.next_filled(line), interrupted_error);
    EXPECT_EQ(stop_polls(), 4);
    // Less than 8 MB was gathered into the line when the stop came, far short of the 64 MB file.
    EXPECT_LT(line.size(), std::size_t(8) << 20);
  }
}

// The byte-order mark before the header is dropped, so the first header name is "path" and
// matching succeeds.
TEST(ReadPathTableFile, AByteOrderMarkBeforeTheHeaderIsSkipped) {
  const path_table_columns cols{"path", "conv", "", ""};
  const auto rows = read_rows("\xEF\xBB\xBFpath,conv\na>b,2\n", cols);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].path, "a>b");
  EXPECT_EQ(rows[0].conv, 2u);
  // only at the very start: elsewhere it is part of the name, and shows in messages
  TempFile f("conv,\xEF\xBB\xBFpath\n1,a\n");
  expect_throw_what<std::invalid_argument>(
      [&] { read_path_table_file(f.path(), cols, ',', [](path_row&) {}); },
      "path table file '" + f.path() + "' has no column 'path' (its columns: 'conv', " +
          "'<BOM>path')");
}

// utf8_valid_prefix returns the length of the longest prefix made of complete, valid characters.
// For "a\xC3" that is 1, because the two-byte start lacks its continuation byte.
TEST(Utf8ValidPrefix, StopsAtTheFirstByteThatStartsNoValidCharacter) {
  const struct { std::string text; std::size_t valid; } cases[] = {
      {"", 0},
      {"plain ascii text", 16},
      {"r\xC3\xA9sum\xC3\xA9", 8},         // é
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", 8},  // €, then a 4-byte character
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", 7},   // U+FFFF, U+10FFFF
      {"r\xE9sum", 1},                      // Latin-1
      {"abcdefghij\xE9", 10},               // past the first eight bytes
      {"a\xC3", 1},                          // cut short
      {"a\xE2\x82", 1},
      {"\xC3\x28", 0},                      // no continuation byte
      {"\x80", 0},
      {"\xC0\xAF", 0},                      // overlong forms
      {"\xE0\x80\xAF", 0},
      {"\xF0\x80\x80\xAF", 0},
      {"\xED\xA0\x80", 0},                  // a surrogate
      {"\xF4\x90\x80\x80", 0},              // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", 0},
      {"\xFF\xFEp\0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(utf8_valid_prefix(c.text), c.valid);
  }
}

// Bytes that break UTF-8 show as lowercase \xNN escapes, while valid multi-byte text is shown as
// it is. Header fields are named by their one-based position rather than by a column name.
TEST(ReadPathTableFile, TextThatIsNotUtf8IsRefusedNamingFileLineAndColumn) {
  const path_table_columns cols{"path", "conv", "", ""};
  const std::string save = ", not UTF-8 text: save the file as UTF-8";
  const struct { std::string content; std::string what; } cases[] = {
      {"path,conv\na,1\nr\xE9sum,2\n", "line 3: column 'path' holds 'r\\xe9sum'" + save},
      {"path,conv\n\xC3\xA9\xC3,2\n", "line 2: column 'path' holds '\xC3\xA9\\xc3'" + save},
      // past the first eight bytes, and in the first word of a longer path
      {"path,conv\nabcdefgh\xE9,2\n", "line 2: column 'path' holds 'abcdefgh\\xe9'" + save},
      {"path,conv\na\xE9" "cdefghijklmnop,2\n",
       "line 2: column 'path' holds 'a\\xe9cdefghijklmnop'" + save},
      {"path,conv,r\xE9gion\na,1,x\n", "line 1: header field 3 holds 'r\\xe9gion'" + save},
      {"\n\xFF\n\npath,conv\n", "line 2: header field 1 holds '\\xff'" + save},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    TempFile f(c.content);
    int calls = 0;
    expect_throw_what<std::invalid_argument>(
        [&] { read_path_table_file(f.path(), cols, ',', [&](path_row&) { ++calls; }); },
        "path table file '" + f.path() + "' " + c.what);
    EXPECT_LE(calls, 1);
  }
  // UTF-8 that is not ASCII is read as it stands
  const auto rows = read_rows("\xC3\xA9t\xC3\xA9,conv\n\xE2\x82\xAC>\xC3\xA9,4\n",
                              path_table_columns{"\xC3\xA9t\xC3\xA9", "conv", "", ""});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].path, "\xE2\x82\xAC>\xC3\xA9");
}

TEST(ReadPathTableFile, AUtf16FileIsRefusedSayingSo) {
  const path_table_columns cols{"path", "conv", "", ""};
  for (const std::string bom : {"\xFF\xFE", "\xFE\xFF"}) {
    // The literal holds NUL bytes, so its length of 10 is given explicitly to keep the bytes after
    // the first NUL.
    TempFile f(bom + std::string("p\0a\0t\0h\0\n\0", 10));
    expect_throw_what<std::invalid_argument>(
        [&] { read_path_table_file(f.path(), cols, ',', [](path_row&) {}); },
        "path table file '" + f.path() + "' is UTF-16 text (it starts with a UTF-16 " +
            "byte-order mark): save it as UTF-8");
  }
  // without a mark: a NUL before or after every byte, whatever the line ends
  const std::string text = "path,conv\r\na>b,1\r\n";
  for (bool little_endian : {true, false}) {
    for (bool leading_blank_line : {false, true}) {
      std::string bytes;
      // Puts a NUL after each byte for little-endian or before it for big-endian. The leading
      // blank line checks that detection does not depend on the first line holding the header.
      for (char c : (leading_blank_line ? "\n" : "") + text) {
        if (!little_endian) bytes += '\0';
        bytes += c;
        if (little_endian) bytes += '\0';
      }
      TempFile f(bytes);
      expect_throw_what<std::invalid_argument>(
          [&] { read_path_table_file(f.path(), cols, ',', [](path_row&) {}); },
          "path table file '" + f.path() + "' is UTF-16 text (a NUL byte every other byte, " +
              "without a byte-order mark): save it as UTF-8");
    }
  }
}

TEST(ReadPathTableFile, AUtf32FileIsRefusedAsUtf32NotUtf16) {
  const path_table_columns cols{"path", "conv", "", ""};
  const std::string text = "path,conv\na>b,1\n";
  auto utf32 = [](const std::string& s, bool little_endian) {
    std::string bytes;
    for (char c : s) {
      const std::string nuls(3, '\0');
      // Each byte is padded with three NULs, after it for little-endian and before it for
      // big-endian.
      bytes += little_endian ? c + nuls : nuls + c;
    }
    return bytes;
  };
  const std::string marks[] = {std::string("\xFF\xFE\0\0", 4), std::string("\0\0\xFE\xFF", 4)};
  for (bool little_endian : {true, false}) {
    // The little-endian UTF-32 mark begins with the same two bytes as the UTF-16 mark, and the
    // message must still say UTF-32.
    TempFile f(marks[little_endian ? 0 : 1] + utf32(text, little_endian));
    expect_throw_what<std::invalid_argument>(
        [&] { read_path_table_file(f.path(), cols, ',', [](path_row&) {}); },
        "path table file '" + f.path() + "' is UTF-32 text (it starts with a UTF-32 " +
            "byte-order mark): save it as UTF-8");
    for (bool leading_blank_line : {false, true}) {
      // Without a mark, the three-NULs-in-four pattern must be reported as UTF-32, not as the
      // every-other-byte UTF-16 pattern.
      TempFile g(utf32((leading_blank_line ? "\n" : "") + text, little_endian));
      expect_throw_what<std::invalid_argument>(
          [&] { read_path_table_file(g.path(), cols, ',', [](path_row&) {}); },
          "path table file '" + g.path() + "' is UTF-32 text (three NUL bytes in every four, " +
              "without a byte-order mark): save it as UTF-8");
    }
  }
}

// When a name is missing but the header holds it in double quotes, the message names the quoted
// field and adds a hint to write the file without quotes, since fields are split without quote
// handling.
TEST(ReadPathTableFile, AHeaderInDoubleQuotesIsAnErrorSayingHowToWriteTheFile) {
  const path_table_columns cols{"path", "conv", "", ""};
  const struct { const char* header; const char* missing; } cases[] = {
      {"\"path\",\"conv\"", "path"},
      {"\"\",\"path\",\"conv\"", "path"},  // write.csv with its row names
      {"path,\"conv\"", "conv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    TempFile f(std::string(c.header) + "\n\"a\",1\n");
    expect_throw_what<std::invalid_argument>(
        [&] { read_path_table_file(f.path(), cols, ',', [](path_row&) {}); },
        "path table file '" + f.path() + "' has no column '" + c.missing +
            "': its header holds \"" + c.missing +
            "\" in double quotes, and fields are read without quoting; write the file "
            "without quotes (write.csv(..., quote = FALSE))");
  }
  // a name that is itself quoted is matched as given
  const auto rows = read_rows("\"path\",conv\na,1\n", path_table_columns{"\"path\"", "conv", "", ""});
  ASSERT_EQ(rows.size(), 1u);
}

// Header-only files, with or without a final line end, are valid and give zero rows.
TEST(ReadPathTableFile, FilesWithoutDataGiveNoRows) {
  for (const char* content : {"path,conv,value,nulls\n", "path,conv,value,nulls"}) {
    EXPECT_TRUE(read_rows(content, kCols).empty()) << '"' << content << '"';
  }
}

// Open failures raise runtime_error, not invalid_argument, with a plain reason per case. This
// covers a missing folder, a folder given as the file, a file used as a folder, and an empty name.
// The callback is never reached.
TEST(ReadPathTableFile, FilesThatCannotBeOpenedAreErrorsNamingThemAndWhy) {
  const std::string dir = ::testing::TempDir();
  const TempFile plain("path,conv\na,1\n");
  const struct { std::string file, why; } cases[] = {
      {dir + "quorvex_no_such_dir/none.csv", "no such file or folder"},
      {dir, "it is a folder"},
      {dir + "/", "it is a folder"},
      {plain.path() + "/", "a part of its name before a '/' is a file, not a folder"},
      {"", "no such file or folder"},
  };
  int calls = 0;
  for (const auto& c : cases) {
    expect_throw_what<std::runtime_error>(
        [&] { read_path_table_file(c.file, kCols, ',', [&](path_row&) { ++calls; }); },
        "could not open the path table file '" + c.file + "' for reading: " + c.why);
  }
  EXPECT_EQ(calls, 0);
}

TEST(ReadPathTableFile, ShortLineNamesFileLineAndColumn) {
  TempFile f("path,conv\na,1\nb\n");
  int calls = 0;
  try {
    read_path_table_file(f.path(), path_table_columns{"path", "conv", "", ""}, ',',
                         [&](path_row&) { ++calls; });
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("line 3"), std::string::npos) << what;
    EXPECT_NE(what.find("'conv'"), std::string::npos) << what;
  }
  EXPECT_EQ(calls, 1);
}

TEST(ReadPathTableFile, BadNumbersAreErrorsNamingLineColumnAndField) {
  path_table_columns nulls_first = kCols;
  nulls_first.nulls_before_value = true;
  enum Kind { kInvalid, kRange };
  struct Case { std::string data; path_table_columns cols; Kind kind; std::string what; };
  const std::string range = ", a number too large or too small for a double";
  const std::string whole = "not a number: the whole field must be one, with '.' as the "
                            "decimal point and no thousands separators or units (1234.5)";
  const Case cases[] = {
      {"a,x,1,1", kCols, kInvalid, "'conv' holds 'x', not a number"},
      {"a,,1,1", kCols, kInvalid, "'conv' holds '', not a number"},
      {"a,NA,1,1", kCols, kInvalid, "'conv' holds 'NA', not a number"},
      {"a,1,abc,1", kCols, kInvalid, "'value' holds 'abc', not a number"},
      {"a,1,,1", kCols, kInvalid, "'value' holds '', not a number"},
      // a line that ends in the separator has its last field, empty
      {"a,1,1,", kCols, kInvalid, "'nulls' holds '', not a number"},
      {"a,1,1e999,1", kCols, kRange, "'value' holds '1e999'" + range},
      {"a,1,-1e-400,1", kCols, kRange, "'value' holds '-1e-400'" + range},
      // read whole: text after the number is no longer dropped
      {"a,1,12EUR,1", kCols, kInvalid,
       "'value' holds '12EUR', not a number: the whole field must be one, without a unit or "
       "other text after it (12)"},
      {"a,1,1.5.2,1", kCols, kInvalid, "'value' holds '1.5.2', " + whole},
      {"a,1,Inf,1", kCols, kInvalid, "'value' holds 'Inf', not a number"},
      {"a,1,-inf,1", kCols, kInvalid, "'value' holds '-inf', not a number"},
      {"a,1,NaN,1", kCols, kInvalid, "'value' holds 'NaN', not a number"},
      {"a,1,1,-", kCols, kInvalid, "'nulls' holds '-', not a number"},
      {"a,1,1,1\xe9", kCols, kInvalid, "'nulls' holds '1\\xe9', " + whole},
      {std::string("a,1,1,\x01\x7f\t", 9), kCols, kInvalid,
       "'nulls' holds '\\x01\\x7f\\t', not a number"},
      // conversions are parsed before value and nulls ...
      {"a,x,abc,y", kCols, kInvalid, "'conv' holds 'x', not a number"},
      // ... which follow the header-matching order
      {"a,1,abc,y", kCols, kInvalid, "'value' holds 'abc', not a number"},
      {"a,1,abc,y", nulls_first, kInvalid, "'nulls' holds 'y', not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    TempFile f("path,conv,value,nulls\n" + c.data + "\n");
    // Every case has one data row under the header, so the reported line is always 2.
    const std::string what = "path table file '" + f.path() + "' line 2: column " + c.what;
    auto read = [&] { read_path_table_file(f.path(), c.cols, ',', [](path_row&) {}); };
    try {
      read();
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(c.kind, kInvalid);
      EXPECT_EQ(e.what(), what);
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(c.kind, kRange);
      EXPECT_EQ(e.what(), what);
    }
  }
}

// Counts allow surrounding spaces, a plus sign, leading zeros and exponents. A fraction is dropped
// toward zero, so "2.9" gives 2 and "4294967295.9" gives the maximum 4294967295.
TEST(ParseCount, DecimalNumbersInExponentFormTooFractionsDropped) {
  const struct {
    const char* field;
    std::uint32_t count;
  } cases[] = {
      {"7", 7}, {" 12", 12}, {"12 ", 12}, {"+5", 5}, {"2.9", 2}, {".5", 0}, {"3.", 3},
      {"1e+05", 100000}, {"1E5", 100000}, {"2.5e1", 25}, {"-0", 0}, {"0012", 12},
      {"4294967295", 4294967295u}, {"4294967295.9", 4294967295u},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_count(c.field, "t.csv", 4, "conv"), c.count) << c.field;
}

// "-0.5" is refused even though dropping the fraction would give 0, so negatives are judged before
// truncation. "4294967296" is one past the maximum. A hexadecimal field gets a hint with its
// decimal value, and "0x10" gives 16.
TEST(ParseCount, TextNegativesAndValuesOf2To32AreErrorsNamingLineColumnAndField) {
  const char* const whole = "not a number: the whole field must be one, with '.' as the "
                            "decimal point and no thousands separators or units (1234.5)";
  const char* const unit = "not a number: the whole field must be one, without a unit or "
                           "other text after it (12)";
  const struct {
    const char* field;
    const char* why;
  } cases[] = {
      {"12ab", unit},
      {"1,5", whole},
      {"1e", whole},
      {"0x10", "a hexadecimal number, not a decimal one: write it in decimal (16)"},
      {"5 6", whole},
      {"-1", "not a count from 0 to 4294967295"},
      {"-0.5", "not a count from 0 to 4294967295"},
      {"4294967296", "not a count from 0 to 4294967295"},
      {"1e12", "not a count from 0 to 4294967295"},
      {"1e999", "not a count from 0 to 4294967295"},
  };
  for (const auto& c : cases) {
    expect_throw_what<std::invalid_argument>(
        [&] { parse_count(c.field, "t.csv", 4, "nulls"); },
        std::string("path table file 't.csv' line 4: column 'nulls' holds '") + c.field + "', " +
            c.why);
  }
  // Fields with no digits at all get only the short "not a number" text, with no hint.
  for (const char* no_digits : {"", " ", "x", "-", ".", "+.e5", "inf", "nan", "NA"}) {
    expect_throw_what<std::invalid_argument>(
        [&] { parse_count(no_digits, "t.csv", 4, "conv"); },
        std::string("path table file 't.csv' line 4: column 'conv' holds '") + no_digits +
            "', not a number");
  }
}

// Values allow surrounding blanks, signs, leading or trailing points and exponents, and are read
// as exact doubles up to the subnormal 1e-310 and the largest finite double.
TEST(ParseValue, TheWholeFieldIsTheNumberAsStodReadsIt) {
  const struct {
    const char* field;
    double value;
  } cases[] = {
      {"10.5", 10.5}, {" 10.5\t", 10.5}, {"-3", -3}, {"+2.25", 2.25}, {"-0", -0.0},
      {".5", 0.5}, {"3.", 3}, {"1e3", 1000}, {"1.5E-2", 0.015}, {"1234.50", 1234.5},
      {"0.1", 0.1}, {"1e-310", 1e-310}, {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  for (const auto& c : cases) {
    const double x = parse_value(c.field, "t.csv", 2, "value");
    EXPECT_EQ(x, c.value) << c.field;
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is compared separately to prove "-0"
    // keeps its sign.
    EXPECT_EQ(std::signbit(x), std::signbit(c.value)) << c.field;
  }
}

// A leading number followed by other text gets the unit hint, with that number in parentheses, as
// with "12 EUR" giving (12). A hexadecimal field gets its decimal value, "0x1A" giving 26. Other
// damage, such as "3 %2", or text that is not UTF-8, gets the generic hint.
TEST(ParseValue, DecimalCommasThousandsSeparatorsUnitsAndHexadecimalGetTheHintThatFits) {
  const std::string whole = "not a number: the whole field must be one, with '.' as the "
                            "decimal point and no thousands separators or units (1234.5)";
  const std::string unit = "not a number: the whole field must be one, without a unit or "
                           "other text after it ";
  const std::string hex = "a hexadecimal number, not a decimal one: write it in decimal ";
  const struct {
    const char* field;
    std::string why;
  } cases[] = {
      {"10,5", whole}, {"1,234.50", whole}, {"1.234,50", whole}, {"5 6", whole},
      {"1e", whole}, {"1e-", whole}, {"1_000", whole}, {"1.5.2", whole}, {"3 %2", whole},
      {"1\xe9", whole},  // not UTF-8: no unit
      {"12EUR", unit + "(12)"}, {"12 EUR", unit + "(12)"}, {" -1.5 kg ", unit + "(-1.5)"},
      {"40%", unit + "(40)"}, {"12\xe2\x82\xac", unit + "(12)"}, {"7em", unit + "(7)"},
      {"0x1A", hex + "(26)"}, {"-0X10 ", hex + "(-16)"}, {"0xff", hex + "(255)"},
      {"0x1G", whole},  // no hexadecimal number after all
  };
  for (const auto& c : cases) {
    expect_throw_what<std::invalid_argument>(
        [&] { parse_value(c.field, "t.csv", 4, "value"); },
        "path table file 't.csv' line 4: column 'value' holds '" + shown_text(c.field) + "', " +
            c.why);
  }
  // Text with no number in it, including infinity and NaN spellings, gets the plain "not a number"
  // message.
  for (const char* no_number : {"", " ", "NA", "EUR12", "-", ".", "Inf", "nan", "infinity"}) {
    expect_throw_what<std::invalid_argument>(
        [&] { parse_value(no_number, "t.csv", 4, "value"); },
        std::string("path table file 't.csv' line 4: column 'value' holds '") + no_number +
            "', not a number");
  }
}

// A NUL byte in a path or a header name is refused and shown as \x00, naming the line and, for the
// header, the field position.
TEST(ReadPathTableFile, ANulByteInAPathOrHeaderIsRefusedNamingTheLine) {
  using namespace std::string_literals;
  const path_table_columns cols{"path", "conv", "", ""};
  const std::string nul = ", a NUL byte, not text: save the file as UTF-8 text";
  const struct { std::string content; std::string what; } cases[] = {
      {"path,conv\na > b,1\n\0b,2\n"s,
       "line 3: column 'path' holds '\\x00b'" + nul},
      {"path,conv\nabcdefghij\0,2\n"s,
       "line 2: column 'path' holds 'abcdefghij\\x00'" + nul},
      {"path,conv,x\0y\na,1,2\n"s, "line 1: header field 3 holds 'x\\x00y'" + nul},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile f(c.content);
    int calls = 0;
    expect_throw_what<std::invalid_argument>(
        [&] { read_path_table_file(f.path(), cols, ',', [&](path_row&) { ++calls; }); },
        "path table file '" + f.path() + "' " + c.what);
    EXPECT_LE(calls, 1);
  }
}

TEST(ReadPathTableVec, WalksColumnsAsRows) {
  const std::vector<std::string> paths{"a>b", "c"};
  const std::vector<std::uint32_t> convs{3, 0, 9};  // longer than paths: extra is ignored
  const std::vector<double> values{1.5, 2.5};
  const std::vector<std::uint32_t> nulls;  // absent
  std::vector<path_row> rows;
  // The paths vector alone sets the row count, so the third conv entry is ignored. The empty nulls
  // vector counts as absent and yields 0, as a null pointer does for value.
  const std::uint32_t n = read_path_table_vec(path_table_vectors{&paths, &convs, &values, &nulls},
                                              [&](path_row& r) { rows.push_back(r); });
  ASSERT_EQ(n, 2u);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].id, 1u);
  EXPECT_EQ(rows[1].path, "c");
  EXPECT_EQ(rows[0].conv, 3u);
  EXPECT_EQ(rows[1].value, 2.5);
  EXPECT_EQ(rows[0].nulls, 0u);

  std::vector<path_row> no_values;
  read_path_table_vec(path_table_vectors{&paths, &convs, nullptr, nullptr},
                      [&](path_row& r) { no_values.push_back(r); });
  ASSERT_EQ(no_values.size(), 2u);
  EXPECT_EQ(no_values[0].value, 0.0);
}

// Every value is checked for NaN and infinity before the first row is delivered, so no callback
// runs. Rows in the message are numbered from 1, and the column is named by value_column.
TEST(ReadPathTableVec, AValueThatIsNotFiniteThrowsBeforeAnyRowNamingColumnAndRow) {
  const std::vector<std::string> paths{"a>b", "c", "d"};
  const std::vector<std::uint32_t> convs{1, 0, 2};
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    for (std::size_t row : {0, 2}) {
      std::vector<double> values{1.5, -2, 0};
      values[row] = bad;
      path_table_vectors v{&paths, &convs, &values, nullptr};
      v.value_column = "revenue";
      int calls = 0;
      expect_throw_what<std::invalid_argument>(
          [&] { read_path_table_vec(v, [&](path_row&) { ++calls; }); },
          "column 'revenue' row " + std::to_string(row + 1) + " is NA, NaN or infinite");
      EXPECT_EQ(calls, 0);
    }
  }
  // past the last path, a value is not read
  const std::vector<double> longer{1, 2, 3, std::nan("")};
  EXPECT_EQ(read_path_table_vec({&paths, &convs, &longer, nullptr}, [](path_row&) {}), 3u);
}

// A conv vector that is missing or shorter than paths, or a value or nulls vector that is present
// but shorter, throws before any row. Unlike the empty nulls above, a one-entry nulls vector here
// is short.
TEST(ReadPathTableVec, ShortColumnThrowsBeforeAnyRow) {
  const std::vector<std::string> paths{"a", "b"};
  const std::vector<std::uint32_t> two{1, 2}, one{1}, none;
  const std::vector<double> v2{1, 2}, v1{1};
  const path_table_vectors cases[] = {
      {&paths, &one, &v2, &two},
      {&paths, &none, nullptr, nullptr},
      {&paths, nullptr, nullptr, nullptr},
      {&paths, &two, &v1, nullptr},
      {&paths, &two, &v2, &one},
  };
  for (const path_table_vectors& v : cases) {
    int calls = 0;
    EXPECT_THROW(read_path_table_vec(v, [&](path_row&) { ++calls; }), std::invalid_argument);
    EXPECT_EQ(calls, 0);
  }
}

}  // namespace
