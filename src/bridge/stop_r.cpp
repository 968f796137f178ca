#include <R_ext/Utils.h>
#include <Rinternals.h>

#include "util/stop.h"

namespace {
void check_interrupt(void*) { R_CheckUserInterrupt(); }
}  // namespace

// R_CheckUserInterrupt long-jumps on an interrupt; inside R_ToplevelExec that jump ends
// here instead of unwinding through C++ frames.
bool stop_requested() { return R_ToplevelExec(check_interrupt, nullptr) == FALSE; }
