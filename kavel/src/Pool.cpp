// A bounded pool of fixed-size buffers; buffer memory is made on first use and reused.
#include "kavel/interfaces/stream/Pool.h"

#include "kavel/interfaces/stream/Buffer.h"
#include "kavel/interfaces/stream/Frame.h"

namespace kavel {
namespace interfaces {
namespace stream {

// Hands out frames built from fixed-size buffers and refuses a request when too few are free. A
// buffer is known by its slot index: acceptReq() takes indices from the free list and stores each
// in its Buffer, and retBuffer() puts the index back. The mutex guards the free list and the
// counters.
PoolPtr Pool::create(uint32_t bufferSize, uint32_t bufferCount) {
    return std::make_shared<Pool>(bufferSize, bufferCount);
}

Pool::Pool(uint32_t bufferSize, uint32_t bufferCount)
    : bufferSize_(bufferSize ? bufferSize : DefaultBufferSize),
      bufferCount_(bufferCount),
      slots_(bufferCount),
      inUse_(0),
      refused_(0) {
    free_.reserve(bufferCount);
    // Filled from the highest index down, because slots are taken from the back: slot 0 goes out
    // first.
    for (uint32_t i = bufferCount; i > 0; --i) free_.push_back(i - 1);
}

Pool::~Pool() = default;

FramePtr Pool::acceptReq(uint32_t size, bool) {
    // Rounds up, in 64 bits so that a large size cannot wrap: 2500 bytes in buffers of 1000 give
    // 3499 / 1000 = 3. A size of 0 still gets one buffer.
    uint32_t count = size ? uint32_t((uint64_t(size) + bufferSize_ - 1) / bufferSize_) : 1;
    uint32_t taken[256];
    std::vector<uint32_t> many;
    uint32_t *slots = taken;
    // Requests of up to 256 buffers keep their indices on the stack and avoid a heap allocation.
    if (count > 256) {
        many.resize(count);
        slots = many.data();
    }
    {
        std::lock_guard<std::mutex> guard(mtx_);
        // All or nothing: a refused request takes no slots.
        if (free_.size() < count) {
            ++refused_;
            return nullptr;
        }
        for (uint32_t i = 0; i < count; ++i) {
            slots[i] = free_.back();
            free_.pop_back();
            if (!slots_[slots[i]]) slots_[slots[i]].reset(new uint8_t[bufferSize_]);
        }
        inUse_ += count;
    }
    PoolPtr self = shared_from_this();
    FramePtr frame = std::allocate_shared<Frame>(CacheAllocator<Frame>());
    frame->reserveBuffers(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Reading slots_ needs no lock here, as these slots were taken by this call and the vector
        // keeps its size.
        frame->appendBuffer(std::allocate_shared<Buffer>(CacheAllocator<Buffer>(), self,
                                                         slots_[slots[i]].get(), slots[i],
                                                         bufferSize_));
    }
    return frame;
}

void Pool::retBuffer(uint8_t *, uint32_t meta, uint32_t) {
    std::lock_guard<std::mutex> guard(mtx_);
    // The slot's memory stays in slots_, and the slot returned last is the next one taken.
    free_.push_back(meta);
    --inUse_;
}

uint32_t Pool::bufferSize() const { return bufferSize_; }

uint32_t Pool::bufferCount() const { return bufferCount_; }

uint32_t Pool::buffersInUse() const {
    std::lock_guard<std::mutex> guard(mtx_);
    return inUse_;
}

uint64_t Pool::refusedCount() const {
    std::lock_guard<std::mutex> guard(mtx_);
    return refused_;
}

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel
