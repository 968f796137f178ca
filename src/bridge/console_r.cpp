#include <Rcpp.h>

#include "util/console.h"

void printA(std::string text) {
  Rcpp::Rcout << text << '\n' << std::flush;  // flushing calls R_FlushConsole
}
