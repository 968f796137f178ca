// The frame every entry point runs in: Rcpp's exception barrier, plus the engines'
// interrupt, which ends the call as R ends any interrupted one (an "interrupt" condition)
// once every local of the entry has been released.
#ifndef QUORVEX_BRIDGE_FRAME_H
#define QUORVEX_BRIDGE_FRAME_H

#include <Rcpp.h>

#include "util/stop.h"

#define BEGIN_ENTRY \
  BEGIN_RCPP        \
  try {

#define END_ENTRY                                  \
  }                                                \
  catch (const interrupted_error&) {               \
    throw Rcpp::internal::InterruptedException();  \
  }                                                \
  END_RCPP

#endif
