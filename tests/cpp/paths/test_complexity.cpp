/*
 * Checks describe_complexity_cpp, which reports the channel count, the state count and the group
 * sizes for a set of raw paths at a given order. Some cases have fixed answers. Others must match
 * two things: the text encoders run in sequence, and Reference, a re-statement of the state
 * grouping built on plain maps. The order of steps matters: encoding_channels_cpp turns names into
 * ids first, and its output feeds both the high-order encoder and reference.
 */
#include "paths/complexity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "paths/encoder.h"
#include "paths/high_order.h"
#include "paths/split.h"
#include "support/expect_throw.h"
#include "support/stop_switch.h"
#include "util/stop.h"

namespace {

using Strings = std::vector<std::string>;
using Ids = std::vector<std::uint32_t>;
using IdMap = std::map<std::uint32_t, std::uint32_t>;

struct Summary {
  // No expected value is 99, so any field the call never writes fails the comparison instead of
  // passing as zero.
  std::uint32_t nchannels = 99;
  std::uint32_t nstates = 99;
  Ids group_sizes;
};

// The views point into paths' strings, which stay alive for the whole call.
Summary describe(const Strings& paths, std::uint32_t order, const std::string& sep) {
  const std::vector<std::string_view> views(paths.begin(), paths.end());
  Summary s;
  describe_complexity_cpp(views.data(), views.size(), order, sep, &s.nchannels, &s.nstates,
                          &s.group_sizes);
  return s;
}

TEST(DescribeComplexity, CountsChannelsStatesAndGroups) {
  struct Case { Strings paths; std::string sep; std::uint32_t order; Summary want; };
  // Counts include the three special states, so A and B give 5 channels, and at order 1 also 5
  // states. In {"A","B","A > B"}, A opens group 0 and B opens group 1. The third path then moves B
  // into group 0, which leaves group 1 in place with size 0, so the sizes are {2, 0}.
  const Case cases[] = {
      {{"A > B", "B > A > B", ""}, ">", 1, {5, 5, {2}}},
      {{"A > B", "B > A > B", ""}, ">", 2, {5, 5, {2}}},
      {{}, ">", 1, {3, 3, {}}},
      {{"", " > "}, ">", 3, {3, 3, {}}},
      {{"A > B", "A >B"}, "> ", 1, {5, 5, {2}}},
      {{"A", "B", "A > B"}, ">", 1, {5, 5, {2, 0}}},
      // windows longer than any path: one state per distinct path
      {{"A > B", "B", "A > B", "A"}, ">", 4294967295u, {5, 6, {1, 1, 1}}},
  };
  for (const Case& c : cases) {
    const Summary s = describe(c.paths, c.order, c.sep);
    EXPECT_EQ(s.nchannels, c.want.nchannels) << c.paths.size() << " paths, order " << c.order;
    EXPECT_EQ(s.nstates, c.want.nstates) << c.paths.size() << " paths, order " << c.order;
    EXPECT_EQ(s.group_sizes, c.want.group_sizes) << c.paths.size() << " paths, order " << c.order;
  }
}

// With the stop hook set to fire at its first poll, 100,000 empty paths must end in
// interrupted_error rather than finish; reset is held for the rest of the test.
TEST(DescribeComplexity, RefusesOrderZeroAndStopsWhenAsked) {
  expect_throw_what<std::invalid_argument>([] { describe({"A"}, 0, ">"); },
                                           "argument 'order' must be at least 1, not 0");
  stop_switch_reset reset;
  set_stop_after(0);
  EXPECT_THROW(describe(Strings(100000, ""), 1, ">"), interrupted_error);
}

// The grouping as its definition reads, on text keys and plain maps.
struct Reference {
  Strings state_paths;
  // Id 0 is the start state, so windows are numbered from 1; the two end states are added after
  // every path is read.
  std::uint32_t nstates = 1;
  // state_group maps each state to its group, and group_size maps each group id to its member
  // count. A group merged away keeps its id with size 0.
  IdMap state_group, group_size;
};

Reference reference(const Strings& encoded, std::uint32_t order) {
  Reference r;
  std::map<std::string, std::uint32_t> states;
  std::map<std::uint32_t, Ids> members;
  std::uint32_t groups = 0;
  for (const std::string& path : encoded) {
    const Strings ids = split(path, ' ');
    // A path shorter than the order yields one window, the whole path. The !ids.empty() test stops
    // a length-0 window, where w + 0 <= 0 holds, from making an empty key.
    const std::size_t len = std::min<std::size_t>(ids.size(), order);
    std::string text;
    Ids u, t;
    std::uint32_t prev = 0;
    for (std::size_t w = 0; !ids.empty() && w + len <= ids.size(); ++w) {
      std::string key = ids[w];
      for (std::size_t i = 1; i < len; ++i) key += ' ' + ids[w + i];
      if (!states.count(key)) states[key] = r.nstates++;
      const std::uint32_t s = states[key];
      // Only back-to-back repeats are dropped. prev restarts at 0 for each path, and no window
      // takes id 0, so the first window is always written; "1 1 1" at order 1 gives "0 1 e".
      if (s == prev) continue;
      prev = s;
      text += std::to_string(s) + ' ';
      if (r.state_group.count(s)) {
        t.push_back(r.state_group[s]);
      } else {
        u.push_back(s);
      }
    }
    // Sorting and removing duplicates makes t[0] the smallest group touched, which becomes the
    // merge target, and keeps a state met twice from being counted twice.
    for (Ids* v : {&u, &t}) {
      std::sort(v->begin(), v->end());
      v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    // A path made only of unseen states opens the next group id; an empty path touches no group.
    if (!u.empty() && t.empty()) t.push_back(groups++);
    // Step 0 adds the new states to group t[0]. Each later step moves all of group t[j] into t[0],
    // empties its list and sets its size to 0. Example: after "1" and "2", path "3 4 1" touches
    // group 0 only, so 3 and 4 join it.
    for (std::size_t j = 0; j < t.size(); ++j) {
      Ids& joined = j == 0 ? u : members[t[j]];
      Ids& kept = members[t[0]];
      kept.insert(kept.end(), joined.begin(), joined.end());
      for (const std::uint32_t s : joined) r.state_group[s] = t[0];
      r.group_size[t[0]] = static_cast<std::uint32_t>(kept.size());
      if (j > 0) {
        joined.clear();
        r.group_size[t[j]] = 0;
      }
    }
    // Paths are wrapped as "0 ... e", the same form the high-order encoder writes.
    r.state_paths.push_back("0 " + text + "e");
  }
  r.nstates += 2;
  return r;
}

// Awkward path sets, then random ones over a few channels, so that windows repeat and
// groups merge often.
std::vector<Strings> path_sets() {
  std::vector<Strings> sets = {
      {"A > B > A", "C > A", "", " >> ", "A >   > B"},
      {"(start) > A", "A > (start)", "(conversion) > (null)", "(conversion)"},
      {" Paid  Search > x ", "x > Paid  Search", "x>x>x>x", "x"},
      {"a", "b", "c", "d", "e", "a > b", "c > d", "e > c", "d > a", "b"},
      {std::string(200, 'z'), "y > " + std::string(200, 'z'), "y"},
  };
  Strings long_path;
  // A 300-name path cycling a,b,c,a,b makes long windows recur. The joined text ends with a
  // separator, which leaves an empty last piece.
  for (int i = 0; i < 300; ++i) long_path.push_back(std::string(1, "abcab"[i % 5]));
  std::string joined;
  for (const std::string& s : long_path) joined += s + ">";
  sets.push_back({joined, "a>b", "c>a>b>c"});

  // A fixed seed keeps every run on the same sets.
  std::mt19937 rng(20261216);
  const char* names[] = {"a", " b", "c ", "d", "e e", "f"};
  for (int set = 0; set < 40; ++set) {
    // With 1 to 6 channels, up to 59 paths and 0 to 8 names per path, windows repeat and groups
    // merge often. Names with blanks and occasional " >> " exercise trimming and empty pieces.
    const int nchannels = 1 + static_cast<int>(rng() % 6);
    const int npaths = static_cast<int>(rng() % 60);
    Strings paths;
    for (int p = 0; p < npaths; ++p) {
      std::string path;
      const int len = static_cast<int>(rng() % 9);
      for (int i = 0; i < len; ++i) {
        if (i > 0) path += rng() % 8 == 0 ? " >> " : ">";
        path += names[rng() % nchannels];
      }
      paths.push_back(path);
    }
    sets.push_back(paths);
  }
  return sets;
}

TEST(DescribeComplexity, AgreesWithTheTextEncodersAndTheirDefinition) {
  for (const Strings& paths : path_sets()) {
    for (const std::uint32_t order : {1u, 2u, 3u, 4u, 9u}) {
      SCOPED_TRACE(testing::Message() << "order " << order << ", first path '"
                                      << (paths.empty() ? "" : paths[0]) << "'");
      Strings encoded = paths;
      channel_map ids;
      channel_names names;
      std::uint32_t nchannels = 0, max_len = 0;
      encoding_channels_cpp(&encoded, ">", &ids, &names, &nchannels, &max_len);
      const Reference want = reference(encoded, order);

      Strings state_paths = encoded;
      state_map states;
      state_channels tuples;
      state_names state_keys;
      std::uint32_t nstates = 0;
      IdMap state_group, group_size;
      encoding_channels_high_order_cpp(&state_paths, order, &states, &tuples, &state_keys,
                                       &nstates, &state_group, &group_size);
      EXPECT_EQ(state_paths, want.state_paths);
      EXPECT_EQ(nstates, want.nstates);
      EXPECT_EQ(state_group, want.state_group);
      EXPECT_EQ(group_size, want.group_size);

      const Summary fast = describe(paths, order, ">");
      EXPECT_EQ(fast.nchannels, nchannels);
      EXPECT_EQ(fast.nstates, nstates);
      Ids sizes;
      // group_size iterates in ascending group id, so the sizes compare in group order, zeros
      // included.
      for (const auto& g : group_size) sizes.push_back(g.second);
      EXPECT_EQ(fast.group_sizes, sizes);
    }
  }
}

}  // namespace
