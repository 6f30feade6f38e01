// A plain reading of version 1 super-frames from flat bytes, for checking the framework's
// batcher reader and its users against, plus frames of small buffers made from bytes.
#ifndef TESTS_KAVEL_BATCHER_MODEL_H
#define TESTS_KAVEL_BATCHER_MODEL_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kavel/interfaces/stream/Frame.h"
#include "kavel/interfaces/stream/Helpers.h"
#include "kavel/interfaces/stream/Pool.h"
#include "kavel/protocols/batcher/CoreV1Writer.h"

namespace batcherModel {

struct Record {
    uint64_t offset;
    uint32_t size;
    uint8_t dest;
    uint8_t fUser;
    uint8_t lUser;
};

struct Parsed {
    bool ok = false;
    uint32_t sequence = 0;
    std::vector<Record> records;
};

inline uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Records in frame order, tails read from the end backwards.
inline Parsed parse(const uint8_t *data, size_t size) {
    Parsed parsed;
    if (size < 8 || size % 8 != 0 || data[0] != 1) return parsed;
    uint64_t pos = size;
    while (pos > 8) {
        if (pos - 8 < 8) return Parsed();
        const uint8_t *tail = data + pos - 8;
        const uint32_t length = le32(tail);
        const uint64_t padded = (uint64_t(length) + 7) / 8 * 8;
        if (padded > pos - 16) return Parsed();
        pos -= 8 + padded;
        parsed.records.push_back(Record{pos, length, tail[4], tail[5], tail[6]});
    }
    std::reverse(parsed.records.begin(), parsed.records.end());
    parsed.sequence = uint32_t(data[2]) | uint32_t(data[3]) << 8;
    parsed.ok = true;
    return parsed;
}

// The little-endian word at offset, its bytes past the end read as 0.
inline uint32_t le32At(const uint8_t *data, size_t size, uint64_t offset) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    for (uint64_t i = 0; i < 4; ++i)
        if (offset + i < size) bytes[i] = data[offset + i];
    return le32(bytes);
}

// A frame of pool's buffers holding the bytes, null when the pool is short of buffers.
inline kavel::interfaces::stream::FramePtr frameOf(const kavel::interfaces::stream::PoolPtr &pool,
                                                   const uint8_t *data, size_t size) {
    namespace stream = kavel::interfaces::stream;
    stream::FramePtr frame = pool->acceptReq(uint32_t(size), true);
    if (!frame) return nullptr;
    frame->setPayload(uint32_t(size));
    stream::FrameIterator it = frame->begin();
    stream::toFrame(it, uint32_t(size), data);
    return frame;
}

struct SeedRecord {
    uint8_t dest;
    std::vector<uint8_t> payload;
};

// The bytes of a well-formed super-frame of records, laid out by the framework's writer.
inline std::vector<uint8_t> superFrameBytes(uint16_t sequence, const std::vector<SeedRecord> &records) {
    namespace stream = kavel::interfaces::stream;
    kavel::protocols::batcher::CoreV1Writer writer(sequence);
    for (const SeedRecord &record : records)
        writer.addRecord(record.dest, uint32_t(record.payload.size()), 0x02, 0x01);
    stream::PoolPtr pool = stream::Pool::create();
    stream::FramePtr frame = pool->acceptReq(writer.frameSize(), true);
    if (!frame || !writer.writeFraming(frame)) return {};
    for (uint32_t r = 0; r < records.size(); ++r) {
        stream::FrameIterator it = writer.payload(r);
        stream::toFrame(it, uint32_t(records[r].payload.size()), records[r].payload.data());
    }
    std::vector<uint8_t> bytes(frame->getPayload());
    stream::FrameIterator it = frame->begin();
    stream::fromFrame(it, uint32_t(bytes.size()), bytes.data());
    return bytes;
}

// A record of size bytes numbered from first.
inline SeedRecord numberedRecord(uint8_t dest, size_t size, uint8_t first = 0) {
    SeedRecord record{dest, std::vector<uint8_t>(size)};
    for (size_t i = 0; i < size; ++i) record.payload[i] = uint8_t(first + i * 13);
    return record;
}

// Ends the process on a broken property, as a fuzzer expects of its target.
inline void require(bool holds, const char *what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

}  // namespace batcherModel

#endif
