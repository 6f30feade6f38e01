// Copies between memory and a frame through an iterator, piece by piece across buffers.
#ifndef KAVEL_INTERFACES_STREAM_HELPERS_H
#define KAVEL_INTERFACES_STREAM_HELPERS_H

#include <cstdint>

#include "kavel/interfaces/stream/FrameIterator.h"

namespace kavel {
namespace interfaces {
namespace stream {

// Copies up to size bytes from the frame into dst and advances iter past them; at the end of
// the frame it stops, leaving the rest of dst unchanged. Returns the bytes copied.
uint32_t fromFrame(FrameIterator &iter, uint32_t size, void *dst);

// Copies up to size bytes of src into the frame and advances iter past them; at the end of
// the frame it stops. Returns the bytes copied.
uint32_t toFrame(FrameIterator &iter, uint32_t size, const void *src);

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel

#endif
