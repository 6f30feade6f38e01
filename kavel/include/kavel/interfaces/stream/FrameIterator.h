// Byte position in a frame's payload that walks across the frame's buffers.
#ifndef KAVEL_INTERFACES_STREAM_FRAME_ITERATOR_H
#define KAVEL_INTERFACES_STREAM_FRAME_ITERATOR_H

#include <cstdint>

namespace kavel {
namespace interfaces {
namespace stream {

class Frame;

// Bound to the payload the frame had when the iterator was made; it never moves outside
// [begin, end], and at the end remBuffer() is 0 and ptr() is not to be read.
class FrameIterator {
  public:
    FrameIterator();

    // Bytes left in the current buffer, never past the end of the payload.
    uint32_t remBuffer() const;
    // Address of the current byte.
    uint8_t *ptr() const;
    uint8_t &operator*() const;
    // Offset of the current byte from the payload start.
    uint32_t position() const;

    // Moves by n bytes, across buffers; stops at the payload's start or end.
    FrameIterator &operator+=(int32_t n);
    FrameIterator &operator-=(int32_t n);
    FrameIterator operator+(int32_t n) const;
    FrameIterator operator-(int32_t n) const;
    FrameIterator &operator++();
    FrameIterator operator++(int);

    // Bytes from other to this iterator.
    int32_t operator-(const FrameIterator &other) const;

    bool operator==(const FrameIterator &other) const;
    bool operator!=(const FrameIterator &other) const;
    bool operator<(const FrameIterator &other) const;
    bool operator<=(const FrameIterator &other) const;
    bool operator>(const FrameIterator &other) const;
    bool operator>=(const FrameIterator &other) const;

  private:
    friend class Frame;
    FrameIterator(Frame *frame, uint32_t pos, uint32_t end);
    void seek(uint32_t pos);

    Frame *frame_;
    uint32_t pos_;
    uint32_t end_;
    uint32_t buffIdx_;
    uint32_t buffBeg_;
    uint32_t buffEnd_;
    uint8_t *data_;
};

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel

#endif
