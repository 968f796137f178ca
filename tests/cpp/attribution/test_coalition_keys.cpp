/*
 * Checks coalition_keys, which gives each id list an index in order of first sight. find_or_add
 * returns the index of an equal list, where the order of ids matters, while add always appends a
 * new key. texts and text join the ids with spaces.
 */
#include "attribution/coalition_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Ids = std::vector<std::uint32_t>;

std::uint32_t find_or_add(coalition_keys& keys, const Ids& ids) {
  return keys.find_or_add(ids.data(), ids.size());
}

TEST(CoalitionKeys, OneIndexPerIdListInOrderOfFirstSight) {
  coalition_keys keys;
  EXPECT_EQ(find_or_add(keys, {0, 1}), 0u);
  EXPECT_EQ(find_or_add(keys, {}), 1u);
  EXPECT_EQ(find_or_add(keys, {1, 0}), 2u);  // order counts: keys list ids as given
  EXPECT_EQ(find_or_add(keys, {0}), 3u);
  EXPECT_EQ(find_or_add(keys, {0, 1}), 0u);
  EXPECT_EQ(find_or_add(keys, {}), 1u);
  EXPECT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys.texts(), (std::vector<std::string>{"0 1", "", "1 0", "0"}));
  EXPECT_EQ(Ids(keys.ids(2).begin(), keys.ids(2).end()), (Ids{1, 0}));
}

TEST(CoalitionKeys, KeepsIndicesAsTheTableGrows) {
  coalition_keys keys;
  // Many keys, some sharing a prefix or a hash-colliding shape, well past the first table.
  for (std::uint32_t k = 0; k < 20000; ++k) {
    // Each k gives a distinct list, so every call must add a new key whose index is k.
    ASSERT_EQ(find_or_add(keys, {k % 97, k / 97, 12}), k);
  }
  for (std::uint32_t k = 0; k < 20000; k += 7) {
    ASSERT_EQ(find_or_add(keys, {k % 97, k / 97, 12}), k);
  }
  EXPECT_EQ(keys.size(), 20000u);
  // Key 19999 holds 19999 % 97 = 17 and 19999 / 97 = 206.
  EXPECT_EQ(keys.text(20000 - 1), "17 206 12");
}

TEST(CoalitionKeys, AddKeepsARepeatedListAsANewKey) {
  coalition_keys keys;
  const Ids a{3, 4};
  EXPECT_EQ(keys.add(a.data(), a.size()), 0u);
  EXPECT_EQ(keys.add(a.data(), a.size()), 1u);
  // find_or_add returns the first of the two equal keys.
  EXPECT_EQ(find_or_add(keys, a), 0u);
  EXPECT_EQ(keys.texts(), (std::vector<std::string>{"3 4", "3 4"}));
}

}  // namespace
