/*
 * Tests the file helpers: line counting, the text given for each errno when a file cannot be
 * opened, and the reason reported for a missing path.
 */
#include "util/files.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "support/fixtures.h"

namespace {

TEST(GetLinesNum, CountsLinesWithOrWithoutAFinalLineFeed) {
  // A final line feed adds no line, blank lines count, and a missing file counts as 0 lines.
  for (const char* text : {"a\nb\n", "a\nb"}) EXPECT_EQ(get_lines_num(TempFile(text).path()), 2u);
  EXPECT_EQ(get_lines_num(TempFile("").path()), 0u);
  EXPECT_EQ(get_lines_num(TempFile("\n\n").path()), 2u);
  EXPECT_EQ(get_lines_num(TempFile::name_only().path()), 0u);
}

TEST(OpenErrorText, SaysWhyInTheWordsOfRsFile) {
  // Running as root, no permission cannot be made with chmod: the mapping is tested here.
  const struct { int err; const char* text; } cases[] = {
      {ENOENT, "no such file or folder"},
      {EACCES, "no permission to read it"},
      {EPERM, "no permission to read it"},
      {EISDIR, "it is a folder"},
      {ENOTDIR, "a part of its name before a '/' is a file, not a folder"},
      {0, "the reason is not known"},
  };
  for (const auto& c : cases) EXPECT_EQ(open_error_text(c.err), c.text) << c.err;
  // Any errno outside the table still gets some text, beginning in lower case like the others.
  const std::string other = open_error_text(ENAMETOOLONG);
  EXPECT_FALSE(other.empty());
  EXPECT_TRUE(std::islower(static_cast<unsigned char>(other[0]))) << other;
}

TEST(WhyNotOpened, AMissingFileOrFolder) {
  EXPECT_EQ(why_not_opened(TempFile::name_only().path()), "no such file or folder");
  // A missing folder in the path also reads as no such file or folder.
  EXPECT_EQ(why_not_opened(::testing::TempDir() + "quorvex_no_such_dir/x.csv"),
            "no such file or folder");
}

}  // namespace
