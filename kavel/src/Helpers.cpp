// Piecewise copies between memory and frames.
#include "kavel/interfaces/stream/Helpers.h"

#include <cstring>

namespace kavel {
namespace interfaces {
namespace stream {

// Both functions copy one contiguous piece at a time, letting the iterator cross from buffer to
// buffer, and leave it after the last byte copied.
uint32_t fromFrame(FrameIterator &iter, uint32_t size, void *dst) {
    uint8_t *out = static_cast<uint8_t *>(dst);
    uint32_t done = 0;
    while (done < size) {
        uint32_t piece = iter.remBuffer();
        // The iterator's end stops the copy early, so the returned count can be less than size and
        // callers must compare the two.
        if (piece == 0) break;
        if (piece > size - done) piece = size - done;
        std::memcpy(out + done, iter.ptr(), piece);
        iter += int32_t(piece);
        done += piece;
    }
    return done;
}

uint32_t toFrame(FrameIterator &iter, uint32_t size, const void *src) {
    const uint8_t *in = static_cast<const uint8_t *>(src);
    uint32_t done = 0;
    while (done < size) {
        // Asked again for each piece, because the previous step may have entered another buffer.
        uint32_t piece = iter.remBuffer();
        if (piece == 0) break;
        if (piece > size - done) piece = size - done;
        std::memcpy(iter.ptr(), in + done, piece);
        iter += int32_t(piece);
        done += piece;
    }
    return done;
}

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel
