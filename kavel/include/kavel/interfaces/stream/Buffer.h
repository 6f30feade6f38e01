// One fixed-size buffer of a pool; it returns to its pool when its last holder lets go.
#ifndef KAVEL_INTERFACES_STREAM_BUFFER_H
#define KAVEL_INTERFACES_STREAM_BUFFER_H

#include <cstdint>
#include <memory>

#include "kavel/interfaces/stream/Pool.h"

namespace kavel {
namespace interfaces {
namespace stream {

class Buffer;
using BufferPtr = std::shared_ptr<Buffer>;

class Buffer {
  public:
    Buffer(PoolPtr source, uint8_t *data, uint32_t meta, uint32_t size);
    ~Buffer();
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    uint8_t *begin() const;
    uint8_t *end() const;
    uint32_t getSize() const;
    uint32_t getMeta() const;

  private:
    PoolPtr source_;
    uint8_t *data_;
    uint32_t meta_;
    uint32_t size_;
};

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel

#endif
