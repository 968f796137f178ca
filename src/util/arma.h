// The one way into Armadillo: fixes the configuration, then includes it.
#ifndef QUORVEX_UTIL_ARMA_H
#define QUORVEX_UTIL_ARMA_H

#include "util/arma_config.h"
#include <armadillo>

static_assert(sizeof(arma::uword) == 8, "Armadillo must use 64-bit indices");

#endif
