// Batcher reader, version 1: tails are read from the end of the frame back to its header,
// every step checked against what is left, so nothing outside the frame is ever read.
#include "kavel/protocols/batcher/CoreV1.h"

#include <algorithm>

#include "kavel/interfaces/stream/Helpers.h"

namespace kavel {
namespace protocols {
namespace batcher {

namespace stream = interfaces::stream;

CoreV1Ptr CoreV1::create() { return std::make_shared<CoreV1>(); }

CoreV1::CoreV1() : count_(0), sequence_(0), errors_(0) {}

void CoreV1::initSize(uint32_t size) {
    if (records_.size() < size) records_.resize(size);
}

bool CoreV1::processFrame(stream::FramePtr frame) {
    reset();
    if (frame && parse(frame)) return true;
    reset();
    ++errors_;
    return false;
}

void CoreV1::reset() {
    // A record nobody else holds is kept for reuse, without its frame; one that a receiver
    // still holds is left to it untouched.
    for (DataPtr &record : records_) {
        if (!record) continue;
        if (record.use_count() == 1)
            record->assign(nullptr, stream::FrameIterator(), 0, 0, 0, 0);
        else
            record.reset();
    }
    count_ = 0;
    sequence_ = 0;
}

bool CoreV1::parse(const stream::FramePtr &frame) {
    uint32_t payload = frame->getPayload();
    if (payload < HeaderSize || payload % Alignment != 0) return false;
    uint8_t header[HeaderSize];
    stream::FrameIterator it = frame->begin();
    if (stream::fromFrame(it, HeaderSize, header) != HeaderSize || header[0] != Version)
        return false;
    uint64_t pos = payload;
    while (pos > HeaderSize) {
        if (pos - HeaderSize < TailSize) return false;
        uint8_t tail[TailSize];
        it = frame->begin() + int32_t(pos - TailSize);
        if (stream::fromFrame(it, TailSize, tail) != TailSize) return false;
        uint64_t size = uint64_t(tail[0]) | uint64_t(tail[1]) << 8 | uint64_t(tail[2]) << 16 |
                        uint64_t(tail[3]) << 24;
        uint64_t padded = (size + Alignment - 1) / Alignment * Alignment;
        if (padded > pos - TailSize - HeaderSize) return false;
        uint64_t start = pos - TailSize - padded;
        keep(frame, frame->begin() + int32_t(start), uint32_t(size), tail[4], tail[5], tail[6]);
        pos = start;
    }
    std::reverse(records_.begin(), records_.begin() + count_);
    sequence_ = uint32_t(header[2]) | uint32_t(header[3]) << 8;
    return true;
}

void CoreV1::keep(const stream::FramePtr &frame, stream::FrameIterator begin, uint32_t size,
                  uint8_t dest, uint8_t fUser, uint8_t lUser) {
    if (count_ == records_.size()) records_.emplace_back();
    DataPtr &slot = records_[count_++];
    if (slot && slot.use_count() == 1)
        slot->assign(frame, begin, size, dest, fUser, lUser);
    else
        slot = Data::create(frame, begin, size, dest, fUser, lUser);
}

uint32_t CoreV1::count() const { return count_; }

uint32_t CoreV1::headerSize() const { return HeaderSize; }

uint32_t CoreV1::tailSize() const { return TailSize; }

uint32_t CoreV1::sequence() const { return sequence_; }

DataPtr CoreV1::record(uint32_t index) const { return index < count_ ? records_[index] : nullptr; }

uint64_t CoreV1::errorCount() const { return errors_; }

}  // namespace batcher
}  // namespace protocols
}  // namespace kavel
