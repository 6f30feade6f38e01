// A batcher record: where its payload lies in the frame it keeps alive.
#include "kavel/protocols/batcher/Data.h"

#include <utility>

#include "kavel/interfaces/stream/BlockCache.h"

namespace kavel {
namespace protocols {
namespace batcher {

// Describes one record as a range inside a shared frame, together with its dest, fUser and lUser
// bytes, without copying the payload. Holding the record holds the frame, so the iterators keep
// their memory. Records are allocated through CacheAllocator, and CoreV1 refills them with
// assign().
DataPtr Data::create(interfaces::stream::FramePtr frame, interfaces::stream::FrameIterator begin,
                     uint32_t size, uint8_t dest, uint8_t fUser, uint8_t lUser) {
    return std::allocate_shared<Data>(interfaces::stream::CacheAllocator<Data>(), std::move(frame),
                                      begin, size, dest, fUser, lUser);
}

Data::Data(interfaces::stream::FramePtr frame, interfaces::stream::FrameIterator begin,
           uint32_t size, uint8_t dest, uint8_t fUser, uint8_t lUser)
    : frame_(std::move(frame)), begin_(begin), size_(size), dest_(dest), fUser_(fUser),
      lUser_(lUser) {}

// Overwrites the record in place, so it suits only one that nobody else holds; CoreV1 checks
// use_count() for that. A null frame releases the old one while the record waits for reuse.
void Data::assign(interfaces::stream::FramePtr frame, interfaces::stream::FrameIterator begin,
                  uint32_t size, uint8_t dest, uint8_t fUser, uint8_t lUser) {
    frame_ = std::move(frame);
    begin_ = begin;
    size_ = size;
    dest_ = dest;
    fUser_ = fUser;
    lUser_ = lUser;
}

interfaces::stream::FramePtr Data::frame() const { return frame_; }

interfaces::stream::FrameIterator Data::begin() const { return begin_; }

interfaces::stream::FrameIterator Data::end() const { return begin_ + int32_t(size_); }

uint32_t Data::size() const { return size_; }

uint8_t Data::dest() const { return dest_; }

uint8_t Data::fUser() const { return fUser_; }

uint8_t Data::lUser() const { return lUser_; }

}  // namespace batcher
}  // namespace protocols
}  // namespace kavel
