#include "util/files.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace {

TEST(GetLinesNum, CountsLinesWithOrWithoutAFinalLineFeed) {
  for (const char* text : {"a\nb\n", "a\nb"}) EXPECT_EQ(get_lines_num(TempFile(text).path()), 2u);
  EXPECT_EQ(get_lines_num(TempFile("").path()), 0u);
  EXPECT_EQ(get_lines_num(TempFile("\n\n").path()), 2u);
  EXPECT_EQ(get_lines_num(TempFile::name_only().path()), 0u);
}

}  // namespace
