// Recycled storage for the small objects made per frame (frames, buffer handles, locks,
// records), so that steady frame traffic allocates nothing from the heap.
#ifndef KAVEL_INTERFACES_STREAM_BLOCK_CACHE_H
#define KAVEL_INTERFACES_STREAM_BLOCK_CACHE_H

#include <cstddef>

namespace kavel {
namespace interfaces {
namespace stream {

void *cacheAllocate(std::size_t bytes);
void cacheDeallocate(void *block, std::size_t bytes) noexcept;

// Allocator over the block cache, for std::allocate_shared and containers.
template <class T>
struct CacheAllocator {
    using value_type = T;

    CacheAllocator() = default;
    template <class U>
    CacheAllocator(const CacheAllocator<U> &) noexcept {}

    T *allocate(std::size_t n) { return static_cast<T *>(cacheAllocate(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) noexcept { cacheDeallocate(p, n * sizeof(T)); }

    template <class U>
    bool operator==(const CacheAllocator<U> &) const noexcept { return true; }
    template <class U>
    bool operator!=(const CacheAllocator<U> &) const noexcept { return false; }
};

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel

#endif
