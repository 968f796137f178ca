#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "bridge/entries.h"

namespace {

// With the counts registered, R refuses a call with too few arguments instead of letting
// the entry read past them.
const R_CallMethodDef call_entries[] = {
    {"heuristic_models_R", reinterpret_cast<DL_FUNC>(&heuristic_models_R), 12},
    {"markov_model_R", reinterpret_cast<DL_FUNC>(&markov_model_R), 23},
    {"shapley_R", reinterpret_cast<DL_FUNC>(&shapley_R), 15},
    {"new_paths_attribution_R", reinterpret_cast<DL_FUNC>(&new_paths_attribution_R), 15},
    {"hta_model_R", reinterpret_cast<DL_FUNC>(&hta_model_R), 15},
    {"combine_mta_mmm_R", reinterpret_cast<DL_FUNC>(&combine_mta_mmm_R), 6},
    {"choose_order_R", reinterpret_cast<DL_FUNC>(&choose_order_R), 16},
    {"describe_complexity_R", reinterpret_cast<DL_FUNC>(&describe_complexity_R), 4},
    {"regpred_R", reinterpret_cast<DL_FUNC>(&regpred_R), 12},
    {nullptr, nullptr, 0},
};

}  // namespace

// Symbol lookup stays on, so callers keep finding the entries by their plain names.
extern "C" void R_init_Quorvex(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, call_entries, nullptr, nullptr);
  R_useDynamicSymbols(dll, TRUE);
}
