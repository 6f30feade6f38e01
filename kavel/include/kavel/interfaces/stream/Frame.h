// A frame: a chain of pool buffers holding one payload, its error code and its lock.
#ifndef KAVEL_INTERFACES_STREAM_FRAME_H
#define KAVEL_INTERFACES_STREAM_FRAME_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kavel/interfaces/stream/BlockCache.h"
#include "kavel/interfaces/stream/Buffer.h"
#include "kavel/interfaces/stream/FrameIterator.h"

namespace kavel {
namespace interfaces {
namespace stream {

class Frame;
using FramePtr = std::shared_ptr<Frame>;
class FrameLock;
using FrameLockPtr = std::shared_ptr<FrameLock>;

class Frame : public std::enable_shared_from_this<Frame> {
  public:
    // An empty frame, without buffers.
    static FramePtr create();
    Frame();
    ~Frame();
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;

    // Locks the frame until the returned pointer is dropped (on the thread that locked it);
    // the lock is recursive.
    FrameLockPtr lock();

    void appendBuffer(BufferPtr buffer);
    void reserveBuffers(uint32_t count);
    uint32_t bufferCount() const;

    // Bytes the buffers hold.
    uint32_t getSize() const;
    // Bytes of the buffers beyond the payload.
    uint32_t getAvailable() const;
    uint32_t getPayload() const;
    // Throws GeneralError beyond getSize().
    void setPayload(uint32_t size);

    // Low byte 0: a good frame.
    uint32_t getError() const;
    void setError(uint32_t error);

    // Iterators at the payload's first byte and just past its last.
    FrameIterator begin();
    FrameIterator end();

  private:
    friend class FrameLock;
    friend class FrameIterator;

    std::recursive_mutex mtx_;
    std::vector<BufferPtr, CacheAllocator<BufferPtr>> buffers_;
    uint32_t size_;
    uint32_t payload_;
    uint32_t error_;
};

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel

#endif
