// Walks a frame's payload across its buffers.
#include "kavel/interfaces/stream/FrameIterator.h"

#include "kavel/interfaces/stream/Frame.h"

namespace kavel {
namespace interfaces {
namespace stream {

// Keeps a position in a frame's payload together with the buffer that covers it, so that reading a
// byte needs no search. Moves end in seek(), which limits the position to the end given at
// construction, steps the buffer's range along until it covers the position, and then refreshes
// the data pointer. The arithmetic operators go through += and -=, and copies are independent
// because moving one leaves the frame untouched.
FrameIterator::FrameIterator()
    : frame_(nullptr), pos_(0), end_(0), buffIdx_(0), buffBeg_(0), buffEnd_(0), data_(nullptr) {}

FrameIterator::FrameIterator(Frame *frame, uint32_t pos, uint32_t end)
    : frame_(frame), pos_(0), end_(end), buffIdx_(0), buffBeg_(0), buffEnd_(0), data_(nullptr) {
    // The first buffer's range has to be known before seek(): with buffEnd_ still 0, even position
    // 0 would look past the first buffer and be placed in the second.
    if (frame_ && !frame_->buffers_.empty()) buffEnd_ = frame_->buffers_[0]->getSize();
    seek(pos);
}

void FrameIterator::seek(uint32_t pos) {
    if (pos > end_) pos = end_;
    if (!frame_ || frame_->buffers_.empty()) {
        pos_ = pos;
        return;
    }
    const auto &buffers = frame_->buffers_;
    // The walk below only goes forward, so a position before the current buffer restarts from the
    // first one.
    if (pos < buffBeg_) {
        buffIdx_ = 0;
        buffBeg_ = 0;
        buffEnd_ = buffers[0]->getSize();
    }
    // At the end of a buffer the position belongs to the next one, when there is one.
    while (pos >= buffEnd_ && buffIdx_ + 1 < buffers.size()) {
        // With buffers of 100 and 50 bytes, seek(120) steps once: buffBeg_ becomes 100, buffEnd_
        // 150, and data_ points 20 bytes into the second buffer.
        ++buffIdx_;
        buffBeg_ = buffEnd_;
        buffEnd_ += buffers[buffIdx_]->getSize();
    }
    pos_ = pos;
    data_ = buffers[buffIdx_]->begin() + (pos_ - buffBeg_);
}

uint32_t FrameIterator::remBuffer() const {
    // The shorter of the buffer's end and the iterator's end limits a piece. A result of 0 means
    // nothing is left, also for a frame without buffers.
    uint32_t stop = buffEnd_ < end_ ? buffEnd_ : end_;
    return stop > pos_ ? stop - pos_ : 0;
}

uint8_t *FrameIterator::ptr() const { return data_; }

uint8_t &FrameIterator::operator*() const { return *data_; }

uint32_t FrameIterator::position() const { return pos_; }

namespace {

// Callers add in 64 bits, so a step below 0 or past the top of uint32_t arrives here unwrapped and
// is limited to 0 or end.
uint32_t clamped(int64_t target, uint32_t end) {
    if (target < 0) return 0;
    return target > int64_t(end) ? end : uint32_t(target);
}

}  // namespace

FrameIterator &FrameIterator::operator+=(int32_t n) {
    seek(clamped(int64_t(pos_) + n, end_));
    return *this;
}

FrameIterator &FrameIterator::operator-=(int32_t n) {
    seek(clamped(int64_t(pos_) - n, end_));
    return *this;
}

FrameIterator FrameIterator::operator+(int32_t n) const {
    FrameIterator moved(*this);
    moved += n;
    return moved;
}

FrameIterator FrameIterator::operator-(int32_t n) const {
    FrameIterator moved(*this);
    moved -= n;
    return moved;
}

FrameIterator &FrameIterator::operator++() { return *this += 1; }

FrameIterator FrameIterator::operator++(int) {
    FrameIterator before(*this);
    *this += 1;
    return before;
}

int32_t FrameIterator::operator-(const FrameIterator &other) const {
    return int32_t(int64_t(pos_) - int64_t(other.pos_));
}

bool FrameIterator::operator==(const FrameIterator &other) const {
    // Equality includes the frame, while the ordering operators and the difference compare
    // positions alone and so mean something only within one frame.
    return frame_ == other.frame_ && pos_ == other.pos_;
}

bool FrameIterator::operator!=(const FrameIterator &other) const { return !(*this == other); }

bool FrameIterator::operator<(const FrameIterator &other) const { return pos_ < other.pos_; }

bool FrameIterator::operator<=(const FrameIterator &other) const { return pos_ <= other.pos_; }

bool FrameIterator::operator>(const FrameIterator &other) const { return pos_ > other.pos_; }

bool FrameIterator::operator>=(const FrameIterator &other) const { return pos_ >= other.pos_; }

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel
