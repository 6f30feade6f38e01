// Reader of batched super-frames, framing version 1, without copying payload bytes.
//
// Version 1 framing, little-endian:
//
//   super-frame header, 8 bytes:
//     byte  0     version, 1
//     byte  1     0
//     bytes 2-3   sequence number
//     bytes 4-7   0
//   then each record in turn:
//     its payload bytes,
//     zero padding up to a multiple of 8 bytes,
//     a tail of 8 bytes:
//       bytes 0-3   payload size in bytes
//       byte  4     destination
//       byte  5     first-user byte
//       byte  6     last-user byte
//       byte  7     0
//
// A super-frame is 8 + the sum over its records of (payload rounded up to 8) + 8 bytes, so
// its length is a multiple of 8; tails are read from the end of the frame backwards. A frame
// whose length, version or tails do not fit this framing gives no records and is counted.
#ifndef KAVEL_PROTOCOLS_BATCHER_CORE_V1_H
#define KAVEL_PROTOCOLS_BATCHER_CORE_V1_H

#include <cstdint>
#include <memory>
#include <vector>

#include "kavel/interfaces/stream/Frame.h"
#include "kavel/protocols/batcher/Data.h"

namespace kavel {
namespace protocols {
namespace batcher {

class CoreV1;
using CoreV1Ptr = std::shared_ptr<CoreV1>;

class CoreV1 {
  public:
    static constexpr uint8_t Version = 1;
    static constexpr uint32_t HeaderSize = 8;
    static constexpr uint32_t TailSize = 8;
    static constexpr uint32_t Alignment = 8;

    static CoreV1Ptr create();
    CoreV1();

    // Room for size records before a parse has to grow its tables.
    void initSize(uint32_t size);

    // Parses frame, replacing the records of the frame before; false (and no records) when it
    // does not parse. Never reads outside the frame.
    bool processFrame(interfaces::stream::FramePtr frame);
    // Drops the records, and with them their hold on the frame.
    void reset();

    uint32_t count() const;
    uint32_t headerSize() const;
    uint32_t tailSize() const;
    uint32_t sequence() const;
    // Record index in frame order; null from count() on.
    DataPtr record(uint32_t index) const;

    // Frames that did not parse.
    uint64_t errorCount() const;

  private:
    bool parse(const interfaces::stream::FramePtr &frame);
    void keep(const interfaces::stream::FramePtr &frame, interfaces::stream::FrameIterator begin,
              uint32_t size, uint8_t dest, uint8_t fUser, uint8_t lUser);

    std::vector<DataPtr> records_;
    uint32_t count_;
    uint32_t sequence_;
    uint64_t errors_;
};

}  // namespace batcher
}  // namespace protocols
}  // namespace kavel

#endif
