// Armadillo configuration shared by the R package build and the C++ test build.
// Include util/arma.h, never <armadillo> directly, so both builds see these macros.
#ifndef QUORVEX_UTIL_ARMA_CONFIG_H
#define QUORVEX_UTIL_ARMA_CONFIG_H

#if defined(ARMA_INCLUDES)
#error "<armadillo> was included before util/arma_config.h; include util/arma.h instead"
#endif

#include "util/console.h"

#define ARMA_64BIT_WORD 1
#define ARMA_DONT_USE_WRAPPER   // Debian's config enables the wrapper library (-larmadillo)
#define ARMA_DONT_USE_ARPACK
#define ARMA_DONT_USE_SUPERLU
#define ARMA_DONT_USE_HDF5
#define ARMA_DONT_USE_OPENMP    // the Markov workers are the only threads
#define ARMA_WARN_LEVEL 1
// Warnings go through printA like all console output, never to std::cerr.
#define ARMA_CERR_STREAM console_stream()

#endif
