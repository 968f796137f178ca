/*
 * Tests the conversions between standard vectors and Armadillo types, and the text-to-id mapping
 * of channels. Nested vectors take their width from the first inner vector: longer inner vectors
 * are cut to it, shorter or empty input throws std::invalid_argument. Round trips check that shape
 * and values survive, including tables with no rows or no columns. The channel tests pin how
 * unknown texts enter a map and how ids follow first appearance.
 */
#include "util/convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "paths/channel_ids.h"

namespace {

using Vec2 = std::vector<std::vector<double>>;
using Vec3 = std::vector<Vec2>;
using Strings = std::vector<std::string>;

// 4294967295 is the largest 32-bit value; a double holds every such integer exactly, so the
// comparison can be exact.
TEST(ConvFromVecDouble, ExactForEvery32BitValue) {
  const std::vector<std::uint32_t> v{0, 7, 4294967295u};
  EXPECT_EQ(conv_from_vec_double(&v), (std::vector<double>{0, 7, 4294967295.0}));
  const std::vector<std::uint32_t> none;
  EXPECT_TRUE(conv_from_vec_double(&none).empty());
}

TEST(StdVec2ToArmaMat, RowsFromInnerVectorsWidthFromTheFirst) {
  // The 99 in the longer second row is dropped, since the width comes from the first row.
  const Vec2 v{{1, 2, 3}, {4, 5, 6, 99}};
  const arma::mat m = std_vec2_to_arma_mat(&v);
  EXPECT_TRUE(arma::approx_equal(m, arma::mat{{1, 2, 3}, {4, 5, 6}}, "absdiff", 0.0)) << m;

  // Rows without columns give a 2x0 matrix instead of an error.
  const Vec2 no_cols{{}, {}};
  const arma::mat empty_rows = std_vec2_to_arma_mat(&no_cols);
  EXPECT_EQ(empty_rows.n_rows, 2u);
  EXPECT_EQ(empty_rows.n_cols, 0u);
}

TEST(StdVec2ToArmaMat, RoundTripsThroughArmaMatToStdVec2) {
  const Vec2 v{{1.5, -2}, {3, 4}, {5, 6}};
  const arma::mat m = std_vec2_to_arma_mat(&v);
  EXPECT_EQ(arma_mat_to_std_vec2(&m), v);

  // With no rows the result is an empty outer vector, so the column count is lost; with no columns
  // each row stays as an empty inner vector.
  const arma::mat no_rows(0, 3);
  EXPECT_TRUE(arma_mat_to_std_vec2(&no_rows).empty());
  const arma::mat no_cols(2, 0);
  EXPECT_EQ(arma_mat_to_std_vec2(&no_cols), (Vec2{{}, {}}));
}

TEST(FieldConversions, RoundTripKeepsShapeAndValues) {
  const Vec3 v{{{1, 2}, {}, {3}}, {{4}, {5, 6, 7}, {8}}};
  const arma::field<arma::vec> f = std_vec3_to_arma_fie_vec(&v);
  ASSERT_EQ(f.n_rows, 2u);
  ASSERT_EQ(f.n_cols, 3u);
  EXPECT_TRUE(arma::approx_equal(f(1, 1), arma::vec{5, 6, 7}, "absdiff", 0.0));
  EXPECT_EQ(f(0, 1).n_elem, 0u);
  EXPECT_EQ(arma_fie_vec_to_std_vec3(&f), v);

  const arma::field<arma::vec> none;
  EXPECT_TRUE(arma_fie_vec_to_std_vec3(&none).empty());
  // The second outer entry is longer and is cut to the first entry's width of 1.
  const Vec3 longer{{{1}}, {{2}, {3}}};
  EXPECT_EQ(std_vec3_to_arma_fie_vec(&longer).n_cols, 1u);
}

// Ragged input is rejected before anything is read past an inner vector.
TEST(NestedConversions, RejectEmptyOrShortInput) {
  // Cases: no rows at all, a second row shorter than the first, and a last row that is empty.
  const Vec2 v2_cases[] = {{}, {{1, 2}, {3}}, {{1}, {2}, {}}};
  for (const Vec2& v : v2_cases) EXPECT_THROW(std_vec2_to_arma_mat(&v), std::invalid_argument);
  const Vec3 v3_cases[] = {{}, {{{1}, {2}}, {{3}}}};
  for (const Vec3& v : v3_cases) EXPECT_THROW(std_vec3_to_arma_fie_vec(&v), std::invalid_argument);
}

TEST(ConvVecStringUli, UnknownTextsAreAddedWithIdZero) {
  channel_map map{{"a", 5}};
  const Strings texts{"a", "x", "a"};
  const arma::Col<std::uint32_t> ids = conv_vec_string_uli(&texts, &map);
  EXPECT_TRUE(arma::all(ids == arma::Col<std::uint32_t>{5, 0, 5}));
  // The unknown text "x" is now in the map with id 0, so it answers 0 again on later lookups.
  EXPECT_EQ(map, (channel_map{{"a", 5}, {"x", 0}}));
}

TEST(UniqueMp, NumbersTextsInOrderOfFirstAppearance) {
  // Repeats keep the id of their first appearance: b 0, a 1, c 2.
  const Strings texts{"b", "a", "b", "c", "a"};
  EXPECT_EQ(unique_mp(&texts), (channel_map{{"b", 0}, {"a", 1}, {"c", 2}}));
  const Strings none;
  EXPECT_TRUE(unique_mp(&none).empty());
}

}  // namespace
