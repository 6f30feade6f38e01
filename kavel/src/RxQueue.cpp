// A fixed ring of frames: pushing never blocks and never allocates.
#include "RxQueue.h"

#include <utility>

namespace kavel {
namespace hardware {
namespace axi {

RxQueue::RxQueue(uint32_t depth, uint32_t bufferLimit)
    : ring_(depth ? depth : 1),
      head_(0),
      count_(0),
      bufferLimit_(bufferLimit),
      buffers_(0),
      closed_(false),
      received_(0),
      dropped_(0) {}

bool RxQueue::pushFrame(interfaces::stream::FramePtr frame) {
    if (!frame) return false;
    const uint32_t buffers = frame->bufferCount();
    {
        std::lock_guard<std::mutex> guard(mtx_);
        if (closed_ || count_ == ring_.size() ||
            (count_ > 0 && uint64_t(buffers_) + buffers > bufferLimit_)) {
            ++dropped_;
            return false;
        }
        ring_[(head_ + count_) % ring_.size()] = std::move(frame);
        ++count_;
        buffers_ += buffers;
        ++received_;
    }
    cond_.notify_one();
    return true;
}

interfaces::stream::FramePtr RxQueue::pop() {
    std::unique_lock<std::mutex> lock(mtx_);
    cond_.wait(lock, [this] { return closed_ || count_ > 0; });
    if (closed_) return nullptr;
    interfaces::stream::FramePtr frame = std::move(ring_[head_]);
    head_ = (head_ + 1) % ring_.size();
    --count_;
    buffers_ -= frame->bufferCount();
    return frame;
}

void RxQueue::close() {
    std::vector<interfaces::stream::FramePtr> queued;
    {
        std::lock_guard<std::mutex> guard(mtx_);
        closed_ = true;
        queued.swap(ring_);
        ring_.resize(1);
        head_ = 0;
        count_ = 0;
        buffers_ = 0;
    }
    cond_.notify_all();
}

uint64_t RxQueue::received() const {
    std::lock_guard<std::mutex> guard(mtx_);
    return received_;
}

uint64_t RxQueue::dropped() const {
    std::lock_guard<std::mutex> guard(mtx_);
    return dropped_;
}

}  // namespace axi
}  // namespace hardware
}  // namespace kavel
