// An allocator for the large tables that a kernel reads many times over:
// blocks of 512 KiB or more are rounded up to whole huge pages of 2 MiB,
// aligned to them and, on Linux, marked for transparent huge pages and
// faulted in at once. A 12.8 MB table in 4 KiB pages costs its first pass
// some 3,100 page faults, which a virtual machine serves at several
// microseconds each; in huge pages faulted in by one call it costs about
// 2 ms. Where the kernel serves huge pages only on request (the "madvise"
// setting, a common default) the request is needed; elsewhere it does
// nothing. Rounding up wastes less than one huge page per table.
//
// Elements that resize() adds are left unset (see construct): the user
// writes every one.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace infodiv {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

template <typename T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() noexcept = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  static bool huge(std::size_t bytes) noexcept { return bytes >= (std::size_t{512} << 10); }

  T* allocate(std::size_t n) {
    if (n > (static_cast<std::size_t>(-1) - kHugePageBytes) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (!huge(bytes)) return static_cast<T*>(::operator new(bytes, std::align_val_t{alignof(T)}));
    const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void* p = ::operator new(rounded, std::align_val_t{kHugePageBytes});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Hints: refused (an older kernel has no MADV_POPULATE_WRITE), the pages
    // are ordinary ones, faulted in as they are first written.
    (void)::madvise(p, rounded, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
    (void)::madvise(p, rounded, MADV_POPULATE_WRITE);
#endif
#endif
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    ::operator delete(p, std::align_val_t{huge(n * sizeof(T)) ? kHugePageBytes : alignof(T)});
  }

  // Elements made without a value (resize) are left unset, as `new T` leaves
  // them: a table written whole right after need not be zeroed first.
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <typename U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace infodiv
