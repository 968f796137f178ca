// The test build's stop hook: a switch the tests turn, and a count of the polls it saw.
#ifndef QUORVEX_TESTS_STOP_SWITCH_H
#define QUORVEX_TESTS_STOP_SWITCH_H

/// stop_requested() answers false to the next `polls` polls and true from then on;
/// a negative count never stops. Also restarts the count of polls.
void set_stop_after(long polls);

/// Polls seen since the last set_stop_after.
long stop_polls();

/// Turns the switch off when the scope ends, however the test left it.
struct stop_switch_reset {
  ~stop_switch_reset() { set_stop_after(-1); }
};

#endif
