// Holds a frame locked, and alive, for as long as it exists.
#ifndef KAVEL_INTERFACES_STREAM_FRAME_LOCK_H
#define KAVEL_INTERFACES_STREAM_FRAME_LOCK_H

#include <memory>

#include "kavel/interfaces/stream/Frame.h"

namespace kavel {
namespace interfaces {
namespace stream {

class FrameLock {
  public:
    // Locks frame; made by Frame::lock().
    explicit FrameLock(FramePtr frame);
    ~FrameLock();
    FrameLock(const FrameLock &) = delete;
    FrameLock &operator=(const FrameLock &) = delete;

    void lock();
    void unlock();

  private:
    FramePtr frame_;
    bool locked_;
};

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel

#endif
