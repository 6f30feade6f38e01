// A bounded pool of fixed-size buffers from which frames are made, as DMA buffers are.
#ifndef KAVEL_INTERFACES_STREAM_POOL_H
#define KAVEL_INTERFACES_STREAM_POOL_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kavel {
namespace interfaces {
namespace stream {

class Frame;
using FramePtr = std::shared_ptr<Frame>;
class Pool;
using PoolPtr = std::shared_ptr<Pool>;

class Pool : public std::enable_shared_from_this<Pool> {
  public:
    static constexpr uint32_t DefaultBufferSize = 0x10000;
    static constexpr uint32_t DefaultBufferCount = 1024;

    static PoolPtr create(uint32_t bufferSize = DefaultBufferSize,
                          uint32_t bufferCount = DefaultBufferCount);
    // Buffer memory is taken on first use and kept until the pool goes.
    explicit Pool(uint32_t bufferSize = DefaultBufferSize,
                  uint32_t bufferCount = DefaultBufferCount);
    virtual ~Pool();

    // A frame of enough buffers for size bytes, payload 0; null when the pool has too few free
    // buffers. The pool must be held by a shared pointer.
    virtual FramePtr acceptReq(uint32_t size, bool zeroCopyEn);

    // Takes back the buffer data of slot meta; called when a buffer of this pool goes.
    virtual void retBuffer(uint8_t *data, uint32_t meta, uint32_t rawSize);

    uint32_t bufferSize() const;
    uint32_t bufferCount() const;
    // Buffers handed out and not yet returned.
    uint32_t buffersInUse() const;
    // Requests refused for lack of buffers.
    uint64_t refusedCount() const;

  private:
    const uint32_t bufferSize_;
    const uint32_t bufferCount_;
    mutable std::mutex mtx_;
    std::vector<std::unique_ptr<uint8_t[]>> slots_;
    std::vector<uint32_t> free_;
    uint32_t inUse_;
    uint64_t refused_;
};

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel

#endif
