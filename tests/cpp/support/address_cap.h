// Runs code in a death test's child process with its address space capped, so that what
// the code is refused does not depend on the memory of the machine running the tests.
#ifndef QUORVEX_TESTS_ADDRESS_CAP_H
#define QUORVEX_TESTS_ADDRESS_CAP_H

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

/// Caps the address space at `bytes` and runs body(): exits with 3 after printing the
/// what() of an E it throws to stderr, with 0 when it throws nothing. Anything else that
/// ends it (std::terminate) is another exit.
template <class E, class F>
[[noreturn]] void exit_after_capped_run(rlim_t bytes, F&& body) {
  const rlimit cap{bytes, bytes};
  setrlimit(RLIMIT_AS, &cap);
  try {
    body();
  } catch (const E& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::exit(3);
  }
  std::exit(0);
}

#endif
