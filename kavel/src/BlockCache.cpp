// Free lists of small blocks by power-of-two size class; blocks are kept for reuse, never
// given back, so a steady frame rate reaches a steady set of blocks.
#include "kavel/interfaces/stream/BlockCache.h"

#include <mutex>
#include <new>
#include <vector>

namespace kavel {
namespace interfaces {
namespace stream {

namespace {

const std::size_t MinShift = 4;   // 16 bytes
const std::size_t MaxShift = 12;  // 4 KiB; larger blocks go straight to the heap

struct Cache {
    std::mutex mtx;
    std::vector<void *> free[MaxShift + 1];
};

Cache &cache() {
    static Cache *shared = new Cache;  // frames may die during static destruction
    return *shared;
}

std::size_t sizeClass(std::size_t bytes) {
    std::size_t shift = MinShift;
    while ((std::size_t(1) << shift) < bytes) ++shift;
    return shift;
}

}  // namespace

void *cacheAllocate(std::size_t bytes) {
    std::size_t shift = sizeClass(bytes);
    if (shift > MaxShift) return ::operator new(bytes);
    {
        std::lock_guard<std::mutex> guard(cache().mtx);
        std::vector<void *> &list = cache().free[shift];
        if (!list.empty()) {
            void *block = list.back();
            list.pop_back();
            return block;
        }
    }
    return ::operator new(std::size_t(1) << shift);
}

void cacheDeallocate(void *block, std::size_t bytes) noexcept {
    if (!block) return;
    std::size_t shift = sizeClass(bytes);
    if (shift > MaxShift) {
        ::operator delete(block);
        return;
    }
    std::lock_guard<std::mutex> guard(cache().mtx);
    try {
        cache().free[shift].push_back(block);
    } catch (const std::bad_alloc &) {
        ::operator delete(block);
    }
}

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel
