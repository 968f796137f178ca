#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

// No routine tables: .Call finds each entry point by its exported symbol name.
extern "C" void R_init_Quorvex(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, nullptr, nullptr, nullptr);
  R_useDynamicSymbols(dll, TRUE);
}
