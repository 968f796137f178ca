// Long loops stop when the stop hook asks them to, and leave nothing running.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "attribution/heuristic.h"
#include "markov/chain.h"
#include "markov/simulate.h"
#include "paths/path_table.h"
#include "support/fixtures.h"
#include "support/stop_switch.h"
#include "util/random.h"
#include "util/stop.h"

namespace {

// 250,000 rows means polls after 100,000 and 200,000 rows, plus a remainder that no poll follows.
constexpr std::size_t kRows = 250000;

TEST(StopHook, PathTableReadersPollEveryHundredThousandRows) {
  stop_switch_reset reset;
  const std::vector<std::string> paths(kRows, "a>b");
  const std::vector<std::uint32_t> convs(kRows, 1);
  const path_table_vectors table{&paths, &convs, nullptr, nullptr};

  std::string lines = "path,conv\n";
  for (std::size_t i = 0; i < kRows; ++i) lines += "a>b,1\n";
  const TempFile file(lines);
  const path_table_columns cols{"path", "conv", "", ""};
  // Each row handed to the callback is counted, so after a stop the count shows how far delivery
  // got.
  const auto read = [&](bool from_file, std::size_t* rows) {
    const auto count = [rows](path_row&) { ++*rows; };
    return from_file ? read_path_table_file(file.path(), cols, ',', count)
                     : read_path_table_vec(table, count);
  };

  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "vectors");
    std::size_t rows = 0;
    // A negative count lets every poll pass, as the full read here shows.
    set_stop_after(-1);
    EXPECT_EQ(read(from_file, &rows), kRows);
    // Each iteration expects 2 again, so set_stop_after restarts the poll count.
    EXPECT_EQ(stop_polls(), 2);

    rows = 0;
    set_stop_after(1);  // the second poll, after 200,000 rows, stops
    EXPECT_THROW(read(from_file, &rows), interrupted_error);
    // No row after the 200,000th reaches the callback once the stop is raised.
    EXPECT_EQ(rows, 200000u);
  }
}

// The rows go to a file beside the output that is removed while unwinding; an old output
// stays as it was.
TEST(StopHook, InterruptedWriterLeavesTheOldFileAndNoOtherBehind) {
  stop_switch_reset reset;
  const std::vector<std::string> paths(kRows, "a");
  const std::vector<std::uint32_t> convs(kRows, 1);
  const std::vector<double> values;
  const TempFile file("old\n");
  str_heuristic_input settings;
  settings.out_file = file.path();
  str_heuristic_output out;
  // The second poll stops the writer partway through its 250,000 rows.
  set_stop_after(1);
  EXPECT_THROW(heuristic_models_cpp(settings, {&paths, &convs, &values, nullptr}, &out),
               interrupted_error);
  EXPECT_EQ(file.read(), "old\n");
  const std::filesystem::path target(file.path());
  // Any leftover side file would have a name containing a dot followed by the output's file name.
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find("." + target.filename().string()),
              std::string::npos)
        << entry.path();
  }
}

// Small two-channel chain shared by both simulation tests.
str_chain two_channels() { return build_chain({{"a", 1, 3}, {"b>a", 2, 1}}); }

// A simulation of 2^32 - 1 walks runs for minutes unless the stop reaches its workers.
TEST(StopHook, SimulationStopsAndJoinsItsWorkers) {
  stop_switch_reset reset;
  const str_chain chain = two_channels();
  str_sim_settings settings;
  settings.nsim = 4294967295u;
  settings.nthreads = 3;
  settings.nsub = 2;
  // With 0 the first poll stops the run; with 3, three polls pass and the fourth stops it.
  for (long polls_before : {0L, 3L}) {
    SCOPED_TRACE(polls_before);
    set_stop_after(polls_before);
    str_sim_counts out;
    EXPECT_THROW(simulate_chain(chain, settings, &out), interrupted_error);
    // The stopping poll is the last one, so no worker polls again after the stop.
    EXPECT_EQ(stop_polls(), polls_before + 1);
    // No walks are reported for a run that was stopped.
    EXPECT_TRUE(out.walks_started.empty());
  }
}

TEST(StopHook, SetFlagEndsAWorkersWalks) {
  const str_chain chain = two_channels();
  str_worker_slot slot;
  // The worker's touch buffers get two entries per channel.
  slot.touch_conv.assign(2 * chain.nchannels(), 0.0);
  slot.touch_null.assign(2 * chain.nchannels(), 0.0);
  mt19937_32 engine(1);
  const std::atomic<bool> stop{true};
  W_markov_model(engine, 2, 1000000, chain.state_channels, 10, 1, chain.nchannels(), chain.store,
                 &slot, &stop);
  // With the flag already set, no walk is started.
  EXPECT_EQ(slot.started, 0u);
}

}  // namespace
