// An allocator for the large tables that a kernel reads many times over:
// blocks of 2 MiB or more are aligned to 2 MiB and, on Linux, marked for
// transparent huge pages. A 12.8 MB table in 4 KiB pages costs its first
// pass some 3,100 page faults, which a virtual machine serves at several
// microseconds each; in huge pages it costs a handful. Where the kernel
// serves huge pages only on request (the "madvise" setting, a common
// default) the request is needed; elsewhere it does nothing.
#pragma once

#include <cstddef>
#include <new>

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

  static bool huge(std::size_t bytes) noexcept { return bytes >= kHugePageBytes; }

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (!huge(bytes)) return static_cast<T*>(::operator new(bytes, std::align_val_t{alignof(T)}));
    void* p = ::operator new(bytes, std::align_val_t{kHugePageBytes});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // A hint: refused, the pages are ordinary ones.
    (void)::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    ::operator delete(p, std::align_val_t{huge(bytes) ? kHugePageBytes : alignof(T)});
  }

  template <typename U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace infodiv
