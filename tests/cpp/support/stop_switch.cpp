/*
 * Test stop hook: counts down false answers to stop_requested, answers true once the count is
 * zero, and counts every poll.
 */
#include "support/stop_switch.h"

#include <atomic>

#include "util/stop.h"

namespace {
std::atomic<long> answer_false_for{-1};
std::atomic<long> polls{0};
}  // namespace

bool stop_requested() {
  ++polls;
  const long left = answer_false_for.load();
  if (left < 0) return false;
  // Zero is never decremented, so every later poll answers true.
  if (left == 0) return true;
  --answer_false_for;
  return false;
}

void set_stop_after(long n) {
  answer_false_for = n;
  polls = 0;
}

long stop_polls() { return polls.load(); }
