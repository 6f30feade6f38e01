// Builds the simulated card's batched super-frames with the framework's batcher writer.
#include "kavel/sim/SuperFrame.h"

#include "kavel/interfaces/stream/Helpers.h"
#include "kavel/protocols/batcher/CoreV1Writer.h"

namespace kavel {
namespace sim {

using interfaces::stream::FrameIterator;
using interfaces::stream::FramePtr;
using interfaces::stream::PoolPtr;
using protocols::batcher::CoreV1Writer;

namespace {

// Appends the low bytes of value, least significant first, whatever the host's byte order: 0x0123
// in 2 bytes goes out as 0x23, 0x01. Higher bits are dropped.
void putLE(std::vector<uint8_t> &out, uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Every record must be added to writer before this call, because the frame is requested at
// writer.frameSize(). The result is null when the pool gives no frame or the framing cannot be
// written, and both builders hand that null to their caller.
FramePtr frameFor(const PoolPtr &pool, CoreV1Writer &writer) {
    FramePtr frame = pool->acceptReq(writer.frameSize(), true);
    if (frame && !writer.writeFraming(frame)) frame.reset();
    return frame;
}

// Writes one image row by row, each row through a small buffer.
void writePixels(FrameIterator it, uint32_t width, uint32_t height, uint32_t bits,
                 uint64_t frameNumber) {
    uint32_t bpp = bytesPerPixel(bits);
    std::vector<uint8_t> row(static_cast<size_t>(width) * bpp);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint16_t pixel = testPixel(x, y, frameNumber, bits);
            row[x * bpp] = static_cast<uint8_t>(pixel);
            if (bpp == 2) row[x * bpp + 1] = static_cast<uint8_t>(pixel >> 8);
        }
        // Nothing else here moves the iterator, so the rows follow one another only because
        // toFrame advances it past what it copied.
        interfaces::stream::toFrame(it, static_cast<uint32_t>(row.size()), row.data());
    }
}

}  // namespace

// The payload is 16 bytes, little-endian: pulseId at 0, nsec at 8, secPastEpoch at 12, which is
// the reverse of the parameter order.
Record timingRecord(uint32_t secPastEpoch, uint32_t nsec, uint64_t pulseId) {
    Record record;
    record.dest = TimingDest;
    putLE(record.payload, pulseId, 8);
    putLE(record.payload, nsec, 4);
    putLE(record.payload, secPastEpoch, 4);
    return record;
}

uint32_t pulseStampNsec(uint32_t nsec, uint64_t pulseId) {
    const uint32_t nsecPerSecond = 1000000000;
    uint32_t stamped = (nsec & ~PulseIdMask) | static_cast<uint32_t>(pulseId & PulseIdMask);
    // Putting the pulse bits in can carry the value past the last valid nanosecond. Taking off
    // PulseIdMask + 1 steps back one unit of the bits above the mask, so the pulse bits stay as
    // they were.
    if (stamped >= nsecPerSecond) stamped -= PulseIdMask + 1;
    return stamped;
}

uint32_t bytesPerPixel(uint32_t bits) { return bits <= 8 ? 1 : 2; }

uint16_t testPixel(uint32_t x, uint32_t y, uint64_t frameNumber, uint32_t bits) {
    // Depths of 16 and more are handled apart because the pixel has 16 bits and a shift by 32 or
    // more is undefined. At 8 bits the mask is 255, so x 200, y 100, frame 3 gives 303 & 255 = 47.
    uint32_t mask = bits >= 16 ? 0xffffu : (1u << bits) - 1;
    return static_cast<uint16_t>((x + y + frameNumber) & mask);
}

Record imageRecord(uint32_t width, uint32_t height, uint32_t bits, uint64_t frameNumber) {
    Record record;
    record.dest = ImageDest;
    uint32_t bpp = bytesPerPixel(bits);
    // The cast comes first so that the product is computed in size_t and not in 32 bits.
    record.payload.reserve(static_cast<size_t>(width) * height * bpp);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            putLE(record.payload, testPixel(x, y, frameNumber, bits), bpp);
    return record;
}

FramePtr buildSuperFrame(const PoolPtr &pool, uint16_t sequence,
                         const std::vector<Record> &records) {
    CoreV1Writer writer(sequence);
    for (const Record &r : records)
        writer.addRecord(r.dest, static_cast<uint32_t>(r.payload.size()), r.fUser, r.lUser);
    FramePtr frame = frameFor(pool, writer);
    if (!frame) return frame;
    for (uint32_t i = 0; i < records.size(); ++i) {
        // Payload i belongs to the i-th addRecord call, so both loops must walk records in the
        // same order.
        FrameIterator it = writer.payload(i);
        interfaces::stream::toFrame(it, static_cast<uint32_t>(records[i].payload.size()),
                                    records[i].payload.data());
    }
    return frame;
}

// Gives the image the same pixel bytes as imageRecord, but writes them straight into the frame, so
// no Record ever holds the whole image.
FramePtr buildImageFrame(const PoolPtr &pool, uint16_t sequence, const Record &timing,
                         uint32_t width, uint32_t height, uint32_t bits, uint64_t frameNumber) {
    CoreV1Writer writer(sequence);
    writer.addRecord(timing.dest, static_cast<uint32_t>(timing.payload.size()));
    writer.addRecord(ImageDest, width * height * bytesPerPixel(bits));
    FramePtr frame = frameFor(pool, writer);
    if (!frame) return frame;
    FrameIterator it = writer.payload(0);
    interfaces::stream::toFrame(it, static_cast<uint32_t>(timing.payload.size()),
                                timing.payload.data());
    writePixels(writer.payload(1), width, height, bits, frameNumber);
    return frame;
}

}  // namespace sim
}  // namespace kavel
