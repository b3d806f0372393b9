#include "user_files/list_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace tav {

namespace list_memory {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t MappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

// A large block is mapped with a huge page to spare and trimmed to a huge-page boundary at both ends,
// so that all of it can be backed by huge pages. Reading a 50 MB list into 4 KiB pages took about four
// times as long as into huge pages, nearly all of it in page faults.
void* Allocate(std::size_t bytes) {
  if (bytes < kMappedBlock) return ::operator new(bytes);
  const std::size_t size = MappedSize(bytes);
  if (size < bytes || size + kHugePage < size) throw std::bad_alloc();
  void* mapped =
      ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(mapped, aligned - start);
  // The aligned block as a pointer into the mapping, not one made from a number.
  char* const block = static_cast<char*>(mapped) + (aligned - start);
  if (const std::size_t after = kHugePage - (aligned - start); after > 0) ::munmap(block + size, after);
  ::madvise(block, size, MADV_HUGEPAGE);  // without transparent huge pages it is an ordinary mapping
  return block;
}

void Release(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes < kMappedBlock) {
    ::operator delete(block);
    return;
  }
  ::munmap(block, MappedSize(bytes));
}

}  // namespace list_memory

}  // namespace tav
