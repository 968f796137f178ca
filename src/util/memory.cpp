/*
 * Implements the size checks. memory_limit takes physical memory as pages times page size, lowers
 * it to any finite address-space or data-size limit, and gives UINT64_MAX where nothing is known;
 * check_size asks for it again on each call. advise_huge_pages serves large_allocator's big
 * blocks.
 */
#include "util/memory.h"

#include <cstdint>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "util/large_vector.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
}  // namespace

std::uint64_t memory_limit() {
  std::uint64_t limit = unlimited;
#if defined(__unix__) || defined(__APPLE__)
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) limit = saturating_mul(std::uint64_t(pages), std::uint64_t(page));
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit r{};
    if (getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY) {
      limit = std::min<std::uint64_t>(limit, r.rlim_cur);
    }
  }
#endif
  return limit;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  // Compares b with UINT64_MAX / a instead of multiplying; a = 0 skips the division and gives 0.
  if (a != 0 && b > unlimited / a) return unlimited;
  return a * b;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > unlimited - a ? unlimited : a + b;
}

void check_size(const std::string& what, std::uint64_t bytes) {
  const std::uint64_t limit = memory_limit();
  if (bytes > limit) {
    throw std::length_error(what + " asks for " + std::to_string(bytes) + " bytes, more than the " +
                            std::to_string(limit) + " bytes this process can use");
  }
}

void throw_allocation_failed(const std::string& what, std::uint64_t bytes) {
  throw std::length_error(what + " asks for " + std::to_string(bytes) +
                          " bytes, which could not be allocated");
}

void advise_huge_pages(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge = large_allocator<char>::huge_page_bytes;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  // Rounds the start up and the end down to 2 MiB boundaries, so only whole huge pages inside the
  // block are advised: a 3 MiB block that starts 1 MiB past a boundary gives first = 2 MiB and
  // last = 4 MiB, which is one page.
  const std::uintptr_t first = (start + huge - 1) & ~(huge - 1);
  const std::uintptr_t last = (start + bytes) & ~(huge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}
