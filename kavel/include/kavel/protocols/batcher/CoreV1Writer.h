// Writer of version 1 super-frames (framing in CoreV1.h), for cards and tests: it lays out the
// header, padding and tails, and leaves each record's payload to be filled in place.
#ifndef KAVEL_PROTOCOLS_BATCHER_CORE_V1_WRITER_H
#define KAVEL_PROTOCOLS_BATCHER_CORE_V1_WRITER_H

#include <cstdint>
#include <vector>

#include "kavel/interfaces/stream/Frame.h"
#include "kavel/interfaces/stream/FrameIterator.h"

namespace kavel {
namespace protocols {
namespace batcher {

class CoreV1Writer {
  public:
    explicit CoreV1Writer(uint16_t sequence = 0);

    // Starts a new super-frame: no records yet.
    void clear(uint16_t sequence);
    void addRecord(uint8_t dest, uint32_t size, uint8_t fUser = 0, uint8_t lUser = 0);
    uint32_t count() const;

    // Bytes of the whole super-frame.
    uint32_t frameSize() const;

    // Sets frame's payload to frameSize() and writes header, padding and tails; false when
    // the frame's buffers hold fewer bytes.
    bool writeFraming(const interfaces::stream::FramePtr &frame);

    // After writeFraming: iterator at the first payload byte of record index, bound to the
    // whole super-frame (fill at most the record's size).
    interfaces::stream::FrameIterator payload(uint32_t index) const;

  private:
    struct Record {
        uint8_t dest;
        uint32_t size;
        uint8_t fUser;
        uint8_t lUser;
    };

    uint16_t sequence_;
    std::vector<Record> records_;
    std::vector<interfaces::stream::FrameIterator> payloads_;
};

}  // namespace batcher
}  // namespace protocols
}  // namespace kavel

#endif
