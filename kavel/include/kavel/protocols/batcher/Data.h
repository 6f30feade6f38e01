// One record of a batched super-frame: its destination, user bytes and payload in place.
#ifndef KAVEL_PROTOCOLS_BATCHER_DATA_H
#define KAVEL_PROTOCOLS_BATCHER_DATA_H

#include <cstdint>
#include <memory>

#include "kavel/interfaces/stream/Frame.h"
#include "kavel/interfaces/stream/FrameIterator.h"

namespace kavel {
namespace protocols {
namespace batcher {

class Data;
using DataPtr = std::shared_ptr<Data>;

// Holds the frame alive; its iterators point into the frame's own buffers.
class Data {
  public:
    static DataPtr create(interfaces::stream::FramePtr frame,
                          interfaces::stream::FrameIterator begin, uint32_t size, uint8_t dest,
                          uint8_t fUser, uint8_t lUser);
    Data(interfaces::stream::FramePtr frame, interfaces::stream::FrameIterator begin,
         uint32_t size, uint8_t dest, uint8_t fUser, uint8_t lUser);

    // Points this record at another place (records are reused from frame to frame).
    void assign(interfaces::stream::FramePtr frame, interfaces::stream::FrameIterator begin,
                uint32_t size, uint8_t dest, uint8_t fUser, uint8_t lUser);

    interfaces::stream::FramePtr frame() const;
    interfaces::stream::FrameIterator begin() const;
    interfaces::stream::FrameIterator end() const;
    uint32_t size() const;
    uint8_t dest() const;
    uint8_t fUser() const;
    uint8_t lUser() const;

  private:
    interfaces::stream::FramePtr frame_;
    interfaces::stream::FrameIterator begin_;
    uint32_t size_;
    uint8_t dest_;
    uint8_t fUser_;
    uint8_t lUser_;
};

}  // namespace batcher
}  // namespace protocols
}  // namespace kavel

#endif
