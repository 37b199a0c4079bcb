#pragma once
// How the program's memory is laid out and goes back to the system.
//
// A large buffer (a request's body, the PDF or editable copy taken from it)
// has memory of its own, apart from the general heap: on Linux a mapping of
// its own, given back whole the moment the buffer is freed, so that no
// order of small allocations can split it and make the next body take a
// second region; on Windows the heap does the same by itself for any block
// past its threshold. Everything else comes from the general heap, which keeps
// freed memory for the requests that follow (fresh memory costs a page
// fault per page, a hundred milliseconds for 20 MiB on a small machine)
// until returnFreeMemory().

#include <cstddef>
#include <new>
#include <string>

namespace tarvelo {

// From this size on, a buffer of bodyString has memory of its own.
inline constexpr std::size_t largeBlock = 1024 * 1024;

// Memory of its own for `size` bytes, at least largeBlock, or nullptr when
// the system has none. On Linux a private mapping, advised into large pages
// before it is touched, so that a 28 MB body pays a few page faults rather
// than thousands; on Windows the heap's, as any other allocation.
void* allocateLarge(std::size_t size);
// Gives back what allocateLarge(size) gave, with the same `size`.
void freeLarge(void* data, std::size_t size) noexcept;

// Keeps the general heap from giving freed memory back to the system by
// itself; returnFreeMemory() gives it back. Call once, before serving.
void keepFreedMemory();

// Returns the general heap's free memory to the system, after a quiet spell.
void returnFreeMemory();

// The allocator of bodyString: large requests to allocateLarge, small ones
// to the general heap. It holds no state, so every instance is the same.
template <class T>
struct largeBlockAllocator {
  using value_type = T;
  largeBlockAllocator() = default;
  template <class U>
  largeBlockAllocator(const largeBlockAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < largeBlock) return static_cast<T*>(::operator new(bytes));
    void* data = allocateLarge(bytes);
    if (data == nullptr) throw std::bad_alloc();
    return static_cast<T*>(data);
  }
  void deallocate(T* data, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < largeBlock) return ::operator delete(data);
    freeLarge(data, bytes);
  }
  template <class U>
  bool operator==(const largeBlockAllocator<U>&) const noexcept {
    return true;
  }
};

// The text of a request's body and of what is taken from it whole (the PDF,
// the editable copy): a string whose memory, from 1 MiB on, is its own.
using bodyString = std::basic_string<char, std::char_traits<char>, largeBlockAllocator<char>>;

}  // namespace tarvelo
