// A frame: its buffers, payload length, error code and recursive lock.
#include "kavel/interfaces/stream/Frame.h"

#include <utility>

#include "kavel/GeneralError.h"
#include "kavel/interfaces/stream/FrameLock.h"

namespace kavel {
namespace interfaces {
namespace stream {

// Gathers buffers into one frame and tracks two lengths: the room they offer together and the part
// in use as payload. Appending a buffer adds room only; setPayload then decides how much of it
// begin() and end() cover.
FramePtr Frame::create() { return std::allocate_shared<Frame>(CacheAllocator<Frame>()); }

Frame::Frame() : size_(0), payload_(0), error_(0) {}

Frame::~Frame() = default;

// The lock is given a shared pointer to this frame, so the frame must already be owned by one, as
// create() ensures.
FrameLockPtr Frame::lock() {
    return std::allocate_shared<FrameLock>(CacheAllocator<FrameLock>(), shared_from_this());
}

void Frame::appendBuffer(BufferPtr buffer) {
    // The size is read before the move, which leaves the pointer empty.
    size_ += buffer->getSize();
    buffers_.push_back(std::move(buffer));
}

void Frame::reserveBuffers(uint32_t count) { buffers_.reserve(count); }

uint32_t Frame::bufferCount() const { return uint32_t(buffers_.size()); }

uint32_t Frame::getSize() const { return size_; }

// This cannot wrap, since setPayload refuses more than size_.
uint32_t Frame::getAvailable() const { return size_ - payload_; }

uint32_t Frame::getPayload() const { return payload_; }

void Frame::setPayload(uint32_t size) {
    if (size > size_)
        throw GeneralError::create("Frame::setPayload", "Payload %u exceeds the frame's %u bytes",
                                   size, size_);
    payload_ = size;
}

uint32_t Frame::getError() const { return error_; }

void Frame::setError(uint32_t error) { error_ = error; }

FrameIterator Frame::begin() { return FrameIterator(this, 0, payload_); }

FrameIterator Frame::end() { return FrameIterator(this, payload_, payload_); }

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel
