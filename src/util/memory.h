// Sizes that arguments ask for, checked before they are allocated, so that a setting too
// large for the machine is an error naming the setting rather than a bare std::bad_alloc.
#ifndef QUORVEX_UTIL_MEMORY_H
#define QUORVEX_UTIL_MEMORY_H

#include <cstdint>
#include <new>
#include <string>

/// Bytes this process can hope to allocate: the physical memory, or less under an
/// address-space or data-size limit (ulimit -v, -d).
std::uint64_t memory_limit();

/// a * b, or UINT64_MAX when the product does not fit.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b);

/// a + b, or UINT64_MAX when the sum does not fit.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

/// Throws std::length_error "<what> asks for <bytes> bytes, more than the <limit> bytes
/// this process can use" when bytes > memory_limit(). `what` names the setting and its
/// value, for instance "order 1000000 (transition store)".
void check_size(const std::string& what, std::uint64_t bytes);

/// Throws std::length_error "<what> asks for <bytes> bytes, which could not be allocated".
[[noreturn]] void throw_allocation_failed(const std::string& what, std::uint64_t bytes);

/// Runs `allocate`, which asks for about `bytes` on behalf of `what`: refused beforehand by
/// check_size, and a std::bad_alloc on the way becomes throw_allocation_failed.
template <class F>
void allocate_for(const std::string& what, std::uint64_t bytes, F&& allocate) {
  check_size(what, bytes);
  try {
    allocate();
  } catch (const std::bad_alloc&) {
    throw_allocation_failed(what, bytes);
  }
}

#endif
