// Writer of version 1 super-frames: framing only, payloads filled in place by the caller.
#include "kavel/protocols/batcher/CoreV1Writer.h"

#include "kavel/interfaces/stream/Helpers.h"
#include "kavel/protocols/batcher/CoreV1.h"

namespace kavel {
namespace protocols {
namespace batcher {

namespace stream = interfaces::stream;

namespace {

// Lays out a super-frame as a header and then, for each record, payload space, zero padding and a
// tail. Records are collected with addRecord; writeFraming then writes everything but the payloads
// and notes where each one starts, and payload() hands out those positions for filling. Sizing and
// writing both round up through padded(), so they agree.
uint64_t padded(uint32_t size) {
    return (uint64_t(size) + CoreV1::Alignment - 1) / CoreV1::Alignment * CoreV1::Alignment;
}

}  // namespace

CoreV1Writer::CoreV1Writer(uint16_t sequence) : sequence_(sequence) {}

void CoreV1Writer::clear(uint16_t sequence) {
    sequence_ = sequence;
    records_.clear();
}

void CoreV1Writer::addRecord(uint8_t dest, uint32_t size, uint8_t fUser, uint8_t lUser) {
    records_.push_back(Record{dest, size, fUser, lUser});
}

uint32_t CoreV1Writer::count() const { return uint32_t(records_.size()); }

uint32_t CoreV1Writer::frameSize() const {
    uint64_t records = 0;
    for (const Record &record : records_) records += padded(record.size) + CoreV1::TailSize;
    uint64_t total = CoreV1::HeaderSize + records;
    // The sum is made in 64 bits so that it cannot wrap; UINT32_MAX then stands for too large, and
    // writeFraming refuses it.
    return total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
}

bool CoreV1Writer::writeFraming(const stream::FramePtr &frame) {
    uint32_t total = frameSize();
    // All checks come before the first write, so a refused frame stays unchanged.
    if (!frame || total == UINT32_MAX || frame->getSize() < total) return false;
    // The length must be set before begin(), which passes it on to the iterator.
    frame->setPayload(total);
    static const uint8_t zeros[CoreV1::Alignment] = {};
    uint8_t header[CoreV1::HeaderSize] = {CoreV1::Version, 0, uint8_t(sequence_),
                                          uint8_t(sequence_ >> 8)};
    stream::FrameIterator it = frame->begin();
    stream::toFrame(it, CoreV1::HeaderSize, header);
    payloads_.resize(records_.size());
    for (size_t i = 0; i < records_.size(); ++i) {
        const Record &record = records_[i];
        payloads_[i] = it;
        it += int32_t(record.size);
        // The padding is shorter than one Alignment, so the zeros array always suffices.
        stream::toFrame(it, uint32_t(padded(record.size) - record.size), zeros);
        // The size is stored low byte first, as CoreV1::parse reads it: 0x0102 becomes 02 01 00
        // 00.
        uint8_t tail[CoreV1::TailSize] = {uint8_t(record.size), uint8_t(record.size >> 8),
                                          uint8_t(record.size >> 16), uint8_t(record.size >> 24),
                                          record.dest, record.fUser, record.lUser, 0};
        stream::toFrame(it, CoreV1::TailSize, tail);
    }
    return true;
}

stream::FrameIterator CoreV1Writer::payload(uint32_t index) const {
    return index < payloads_.size() ? payloads_[index] : stream::FrameIterator();
}

}  // namespace batcher
}  // namespace protocols
}  // namespace kavel
