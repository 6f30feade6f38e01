// One pool buffer, handed back to its pool when it goes.
#include "kavel/interfaces/stream/Buffer.h"

#include <utility>

namespace kavel {
namespace interfaces {
namespace stream {

Buffer::Buffer(PoolPtr source, uint8_t *data, uint32_t meta, uint32_t size)
    : source_(std::move(source)), data_(data), meta_(meta), size_(size) {}

Buffer::~Buffer() {
    if (source_) source_->retBuffer(data_, meta_, size_);
}

uint8_t *Buffer::begin() const { return data_; }

uint8_t *Buffer::end() const { return data_ + size_; }

uint32_t Buffer::getSize() const { return size_; }

uint32_t Buffer::getMeta() const { return meta_; }

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel
