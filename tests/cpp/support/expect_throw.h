// Checks the type and the exact message of an exception.
#ifndef QUORVEX_TESTS_EXPECT_THROW_H
#define QUORVEX_TESTS_EXPECT_THROW_H

#include <gtest/gtest.h>

#include <string>

template <class E, class F>
void expect_throw_what(F&& f, const std::string& what) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), what);
  } catch (...) {
    ADD_FAILURE() << "exception of another type";
  }
}

#endif
