#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "bridge/entries.h"

namespace {

// Through void (*)(), the one function type GCC lets any other become without a
// cast-function-type warning; R casts the pointer back before calling it.
template <class F>
DL_FUNC routine(F* f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(f));
}

// With the counts registered, R refuses a call with too few arguments instead of letting
// the entry read past them.
const R_CallMethodDef call_entries[] = {
    {"heuristic_models_R", routine(&heuristic_models_R), 12},
    {"markov_model_R", routine(&markov_model_R), 23},
    {"shapley_R", routine(&shapley_R), 15},
    {"new_paths_attribution_R", routine(&new_paths_attribution_R), 15},
    {"hta_model_R", routine(&hta_model_R), 15},
    {"combine_mta_mmm_R", routine(&combine_mta_mmm_R), 6},
    {"choose_order_R", routine(&choose_order_R), 16},
    {"describe_complexity_R", routine(&describe_complexity_R), 4},
    {"regpred_R", routine(&regpred_R), 12},
    {nullptr, nullptr, 0},
};

}  // namespace

// Symbol lookup stays on, so callers keep finding the entries by their plain names.
extern "C" void R_init_Quorvex(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, call_entries, nullptr, nullptr);
  R_useDynamicSymbols(dll, TRUE);
}
