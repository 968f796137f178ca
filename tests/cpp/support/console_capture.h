// The test build's printA keeps every line so tests can check progress output.
#ifndef QUORVEX_TESTS_CONSOLE_CAPTURE_H
#define QUORVEX_TESTS_CONSOLE_CAPTURE_H

#include <string>
#include <vector>

/// Lines written through printA since the last call of take_console_lines().
std::vector<std::string> take_console_lines();

#endif
