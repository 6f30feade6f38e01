// The bounded frame queue between a card and one channel's receive thread.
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
    explicit RxQueue(uint32_t depth);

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
    bool closed_;
    uint64_t received_;
    uint64_t dropped_;
};

}  // namespace axi
}  // namespace hardware
}  // namespace kavel

#endif
