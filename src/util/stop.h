// The stop hook: how long computations learn that the user asked to interrupt them.
#ifndef QUORVEX_UTIL_STOP_H
#define QUORVEX_UTIL_STOP_H

#include <stdexcept>

/// True once the user has asked to interrupt the call. Defined once per build:
/// bridge/stop_r.cpp asks R (safely, without a long jump), the C++ tests a switch.
/// Main thread only; worker threads look at a flag their caller sets.
bool stop_requested();

/// Thrown by engines that saw stop_requested(); the entry frame ends the call as R ends
/// any interrupted one. Everything the engine held is released while it unwinds.
class interrupted_error : public std::runtime_error {
 public:
  interrupted_error() : std::runtime_error("interrupted") {}
};

/// Throws interrupted_error when stop_requested().
inline void throw_if_stopped() {
  if (stop_requested()) throw interrupted_error();
}

/// Loops over paths poll the hook this often.
constexpr unsigned stop_poll_paths = 100000;

#endif
