// What the simulated card puts in a lane's batched super-frames (the framework's batcher
// framing, version 1): the timing record, the image record and its test pattern, and the
// records a test crafts to inject.
#ifndef KAVEL_SIM_SUPER_FRAME_H
#define KAVEL_SIM_SUPER_FRAME_H

#include <cstdint>
#include <vector>

#include "kavel/interfaces/stream/Frame.h"
#include "kavel/interfaces/stream/Pool.h"

namespace kavel {
namespace sim {

// One record of a super-frame.
struct Record {
    uint8_t dest = 0;
    uint8_t fUser = 0;
    uint8_t lUser = 0;
    std::vector<uint8_t> payload;
};

// Record destinations.
const uint8_t TimingDest = 0;
const uint8_t ImageDest = 2;

// Bytes of a timing record: the pulse ID (64-bit), then nanoseconds and seconds past the
// EPICS epoch (32-bit each), all little-endian. The low 17 bits of the nanoseconds carry the
// pulse ID too; 0x1ffff there means no valid pulse ID.
const uint32_t TimingRecordSize = 16;
const uint32_t PulseIdMask = 0x1ffff;

Record timingRecord(uint32_t secPastEpoch, uint32_t nsec, uint64_t pulseId);
// The nanoseconds of a stamp (below 1e9) with pulseId (below 0x1ffff) in their low 17 bits; near
// the end of a second they step back by up to 131 us, so that they stay below 1e9.
uint32_t pulseStampNsec(uint32_t nsec, uint64_t pulseId);
// width x height pixels of testPixel(x, y, frameNumber, bits): 1 byte per pixel up to
// 8 bits, else 2, little-endian.
Record imageRecord(uint32_t width, uint32_t height, uint32_t bits, uint64_t frameNumber);
uint32_t bytesPerPixel(uint32_t bits);
// The test pattern: a diagonal ramp that moves by one pixel per frame.
uint16_t testPixel(uint32_t x, uint32_t y, uint64_t frameNumber, uint32_t bits);

// A super-frame of records, made from pool; null when the pool is short of buffers.
interfaces::stream::FramePtr buildSuperFrame(const interfaces::stream::PoolPtr &pool,
                                             uint16_t sequence, const std::vector<Record> &records);
// The card's own image super-frame: a timing record and the image, its pixels written
// straight into the frame; null when the pool is short of buffers.
interfaces::stream::FramePtr buildImageFrame(const interfaces::stream::PoolPtr &pool,
                                             uint16_t sequence, const Record &timing,
                                             uint32_t width, uint32_t height, uint32_t bits,
                                             uint64_t frameNumber);

}  // namespace sim
}  // namespace kavel

#endif
