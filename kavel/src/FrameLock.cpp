// A frame's lock held by an object: the frame stays locked and alive while it exists.
#include "kavel/interfaces/stream/FrameLock.h"

#include <utility>

namespace kavel {
namespace interfaces {
namespace stream {

FrameLock::FrameLock(FramePtr frame) : frame_(std::move(frame)), locked_(false) { lock(); }

FrameLock::~FrameLock() { unlock(); }

void FrameLock::lock() {
    if (locked_) return;
    frame_->mtx_.lock();
    locked_ = true;
}

void FrameLock::unlock() {
    if (!locked_) return;
    frame_->mtx_.unlock();
    locked_ = false;
}

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel
