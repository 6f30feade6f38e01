// The bounded frame queue between a card and one channel's receive thread: at most depth frames
// and bufferLimit of the card's buffers (an empty queue takes one frame of any size), so that a
// channel whose receiver falls behind drops its own frames and leaves the card's buffers to the
// other channels.
#ifndef KAVEL_SRC_RX_QUEUE_H
#define KAVEL_SRC_RX_QUEUE_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kavel/hardware/axi/CardBackend.h"

namespace kavel {
namespace hardware {
namespace axi {

class RxQueue : public ChannelSink {
  public:
    RxQueue(uint32_t depth, uint32_t bufferLimit);

    bool pushFrame(interfaces::stream::FramePtr frame) override;
    // The next frame, waiting for one; null once closed.
    interfaces::stream::FramePtr pop();
    // Refuses every later frame, drops the queued ones and wakes the receiver.
    void close();

    uint64_t received() const;
    uint64_t dropped() const;

  private:
    mutable std::mutex mtx_;
    std::condition_variable cond_;
    std::vector<interfaces::stream::FramePtr> ring_;
    uint32_t head_;
    uint32_t count_;
    const uint32_t bufferLimit_;
    uint32_t buffers_;
    bool closed_;
    uint64_t received_;
    uint64_t dropped_;
};

}  // namespace axi
}  // namespace hardware
}  // namespace kavel

#endif
