#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <utility>

// The memory of a list's buffers: large ones on huge pages, and no zeroing before they are filled.
namespace tav {

namespace list_memory {

// Blocks of at least this size are mapped on their own, at a huge-page boundary, and the system is
// asked to back them with transparent huge pages; smaller ones come from the heap.
inline constexpr std::size_t kMappedBlock = std::size_t{4} << 20;

// Throws std::bad_alloc when the memory cannot be had.
void* Allocate(std::size_t bytes);
// `bytes` is the size that the block was allocated with.
void Release(void* block, std::size_t bytes) noexcept;

// The allocator of a list's storage. An element constructed without a value is left uninitialized,
// so that growing a buffer before reading into it costs no pass that writes zeros.
template <typename T>
class Allocator {
 public:
  using value_type = T;

  Allocator() = default;
  template <typename U>
  Allocator(const Allocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(Allocate(n * sizeof(T)));
  }
  void deallocate(T* block, std::size_t n) noexcept { Release(block, n * sizeof(T)); }

  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <typename U>
  bool operator==(const Allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace list_memory

}  // namespace tav
