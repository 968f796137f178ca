// Vectors that grow to many megabytes: a result row per touchpoint, a column per path.
// Where page faults are costly (virtual machines), filling fresh memory page by page
// costs more than computing what goes into it; such blocks ask for huge pages instead.
#ifndef QUORVEX_UTIL_LARGE_VECTOR_H
#define QUORVEX_UTIL_LARGE_VECTOR_H

#include <cstddef>
#include <new>
#include <vector>

/// Asks the kernel to back the whole huge pages inside [p, p + bytes) with huge pages
/// when they are first touched. A hint only: no effect where it is not supported.
void advise_huge_pages(void* p, std::size_t bytes);

/// Blocks of at least huge_page_bytes are aligned to a huge page and advised as above;
/// smaller ones come from operator new as usual.
template <class T>
struct large_allocator {
  using value_type = T;
  static constexpr std::size_t huge_page_bytes = std::size_t(2) << 20;

  large_allocator() = default;
  template <class U>
  large_allocator(const large_allocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < huge_page_bytes) return static_cast<T*>(::operator new(bytes));
    void* p = ::operator new(bytes, std::align_val_t(huge_page_bytes));
    advise_huge_pages(p, bytes);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < huge_page_bytes) {
      ::operator delete(p);
    } else {
      ::operator delete(p, std::align_val_t(huge_page_bytes));
    }
  }
  template <class U>
  bool operator==(const large_allocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const large_allocator<U>&) const { return false; }
};

template <class T>
using large_vector = std::vector<T, large_allocator<T>>;

/// Reserves room for n elements in a plain vector, still empty, and advises the block
/// as above: the vector is then filled by push_back.
template <class T>
void reserve_large(std::vector<T>& v, std::size_t n) {
  v.reserve(n);
  advise_huge_pages(v.data(), n * sizeof(T));
}

#endif
