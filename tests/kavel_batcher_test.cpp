// The batcher reader and writer on super-frames spread over small buffers: good, truncated and
// garbage frames.
#include <gtest/gtest.h>

#include <random>

#include "kavel/interfaces/stream/Helpers.h"
#include "kavel/interfaces/stream/Pool.h"
#include "kavel/protocols/batcher/CoreV1.h"
#include "kavel/protocols/batcher/CoreV1Writer.h"

namespace stream = kavel::interfaces::stream;
using kavel::protocols::batcher::CoreV1;
using kavel::protocols::batcher::CoreV1Writer;
using kavel::protocols::batcher::DataPtr;

namespace {

// Builds super-frames with the writer, spreads them over pools of small buffers and checks what
// the reader makes of them. superFrame declares the records, lets the writer lay out header and
// tails, then fills the payloads from byteOf, so a test can recompute the bytes it reads. bytesOf
// and frameOf turn a frame into a byte vector and back, which lets a test damage a good frame at a
// known offset. The tests cover records split over buffers, how long a record keeps its frame,
// refused frames and a frame too small to write into.
struct Rec {
    uint8_t dest;
    uint32_t size;
    uint8_t fUser;
    uint8_t lUser;
};

// The factor 31 gives neighbouring records different bytes at the same index, so a wrong payload
// offset shows: record 0 starts at 0, record 2 at 62. The sum wraps past 255.
uint8_t byteOf(uint32_t record, uint32_t i) { return uint8_t(record * 31 + i); }

// A super-frame of recs, payload bytes numbered per record.
stream::FramePtr superFrame(const stream::PoolPtr &pool, uint16_t sequence,
                            const std::vector<Rec> &recs) {
    CoreV1Writer writer(sequence);
    // The records must all be added before frameSize is asked, as the size depends on the whole
    // list.
    for (const Rec &rec : recs) writer.addRecord(rec.dest, rec.size, rec.fUser, rec.lUser);
    stream::FramePtr frame = pool->acceptReq(writer.frameSize(), true);
    // This call must also set the frame's payload length, since nothing else here does and the
    // tests check getPayload.
    EXPECT_TRUE(writer.writeFraming(frame));
    for (uint32_t r = 0; r < recs.size(); ++r) {
        stream::FrameIterator it = writer.payload(r);
        for (uint32_t i = 0; i < recs[r].size; ++i) {
            uint8_t b = byteOf(r, i);
            stream::toFrame(it, 1, &b);
        }
    }
    return frame;
}

std::vector<uint8_t> bytesOf(const stream::FramePtr &frame) {
    std::vector<uint8_t> bytes(frame->getPayload());
    stream::FrameIterator it = frame->begin();
    stream::fromFrame(it, uint32_t(bytes.size()), bytes.data());
    return bytes;
}

stream::FramePtr frameOf(const stream::PoolPtr &pool, const std::vector<uint8_t> &bytes) {
    stream::FramePtr frame = pool->acceptReq(uint32_t(bytes.size()), true);
    frame->setPayload(uint32_t(bytes.size()));
    stream::FrameIterator it = frame->begin();
    stream::toFrame(it, uint32_t(bytes.size()), bytes.data());
    return frame;
}

}  // namespace

TEST(KavelBatcher, ParsesRecordsAcrossBuffersWithoutCopying) {
    stream::PoolPtr pool = stream::Pool::create(24, 64);
    const std::vector<Rec> recs = {{0, 16, 0x02, 0x00}, {1, 0, 0, 0}, {2, 301, 0x01, 0x03},
                                   {3, 5, 0x00, 0x80}};
    stream::FramePtr frame = superFrame(pool, 0xBEEF, recs);
    // Payloads are padded to 8 bytes and each has an 8-byte tail: 16 stays 16, 0 leaves a bare
    // tail, 301 becomes 304 and 5 becomes 8. With the header that is 368 bytes, so the frame needs
    // sixteen 24-byte buffers.
    EXPECT_EQ(8u + (16 + 8) + 8 + (304 + 8) + (8 + 8), frame->getPayload());

    CoreV1 core;
    ASSERT_TRUE(core.processFrame(frame));
    EXPECT_EQ(4u, core.count());
    EXPECT_EQ(0xBEEFu, core.sequence());
    EXPECT_EQ(8u, core.headerSize());
    EXPECT_EQ(8u, core.tailSize());
    EXPECT_FALSE(core.record(4));
    for (uint32_t r = 0; r < recs.size(); ++r) {
        DataPtr data = core.record(r);
        ASSERT_TRUE(data);
        EXPECT_EQ(recs[r].dest, data->dest());
        EXPECT_EQ(recs[r].size, data->size());
        EXPECT_EQ(recs[r].fUser, data->fUser());
        EXPECT_EQ(recs[r].lUser, data->lUser());
        // The extent leaves out the padding: 301 for the third record, not 304.
        EXPECT_EQ(int32_t(recs[r].size), data->end() - data->begin());
        EXPECT_EQ(frame, data->frame());
        stream::FrameIterator it = data->begin();
        uint32_t seen = 0;
        // it.ptr() is good only up to the end of the current buffer, so the bytes are compared
        // piece by piece. The third payload starts at offset 40, 8 bytes before a buffer ends, and
        // so comes as 8, twelve times 24, then 5. An empty record skips the loop.
        for (uint32_t piece = std::min(it.remBuffer(), recs[r].size); piece;
             piece = std::min(it.remBuffer(), recs[r].size - seen)) {
            for (uint32_t i = 0; i < piece; ++i) ASSERT_EQ(byteOf(r, seen + i), it.ptr()[i]);
            it += int32_t(piece);
            seen += piece;
        }
        EXPECT_EQ(recs[r].size, seen);
    }
}

TEST(KavelBatcher, RecordKeepsItsFrameAndOutlivesTheNextParse) {
    stream::PoolPtr pool = stream::Pool::create(64, 16);
    CoreV1 core;
    core.initSize(4);
    // The frame is a temporary, so after this statement only the reader and the records taken from
    // it keep its buffers in use.
    core.processFrame(superFrame(pool, 1, {{2, 100, 0, 0}}));
    DataPtr image = core.record(0);
    uint32_t inUse = pool->buffersInUse();
    EXPECT_GT(inUse, 0u);
    ASSERT_TRUE(core.processFrame(superFrame(pool, 2, {{0, 16, 0, 0}, {1, 8, 0, 0}})));
    EXPECT_EQ(2u, core.count());
    EXPECT_EQ(2u, image->dest());
    EXPECT_EQ(100u, image->size());
    EXPECT_EQ(byteOf(0, 99), *(image->begin() + 99));
    // Both holders must let go before the pool is empty again: image has the first frame, core the
    // second.
    image.reset();
    core.reset();
    EXPECT_EQ(0u, core.count());
    EXPECT_EQ(0u, pool->buffersInUse());
}

TEST(KavelBatcher, BadFramesGiveNoRecords) {
    stream::PoolPtr pool = stream::Pool::create(16, 256);
    // These 80 bytes are the header at 0, the first payload at 8 with its tail at 24, and the
    // second payload at 32 with its tail at 72. A tail starts with its size, low byte first, so
    // size() - 8 is the low byte of the last size and size() - 5 its high byte.
    std::vector<uint8_t> good = bytesOf(superFrame(pool, 7, {{0, 16, 0, 0}, {2, 40, 0, 0}}));

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"short header", std::vector<uint8_t>(good.begin(), good.begin() + 4)});
    cases.push_back({"cut by one", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    cases.push_back({"cut by a tail", std::vector<uint8_t>(good.begin(), good.end() - 8)});
    // The last eight bytes are now payload bytes 31 to 38, which taken as a tail give a size of
    // 0x2221201F.
    cases.push_back({"head only of two", std::vector<uint8_t>(good.begin(), good.begin() + 40)});
    std::vector<uint8_t> version = good;
    version[0] = 2;
    cases.push_back({"version 2", version});
    std::vector<uint8_t> huge = good;
    huge[good.size() - 5] = 0x7F;  // size of the last record about 2 GiB
    cases.push_back({"size beyond the frame", huge});
    std::vector<uint8_t> tooLong = good;
    tooLong[good.size() - 8] = 48;  // last record claims the first record's bytes and the header
    cases.push_back({"size over the header", tooLong});
    std::mt19937 random(1234);
    for (int n = 0; n < 20; ++n) {
        std::vector<uint8_t> garbage((random() % 12 + 1) * 8);
        for (uint8_t &b : garbage) b = uint8_t(random());
        garbage[0] = 1;
        // The low size byte alone now claims at least 240 bytes, while the longest garbage frame
        // has 96. In an 8-byte frame this is also byte 0, so the version is what gets spoiled
        // there.
        garbage[garbage.size() - 8] = uint8_t(0xF0 | random());
        cases.push_back({"garbage", garbage});
    }

    CoreV1 core;
    uint64_t errors = 0;
    for (const Case &c : cases) {
        stream::FramePtr frame = c.bytes.empty() ? pool->acceptReq(0, true) : frameOf(pool, c.bytes);
        EXPECT_FALSE(core.processFrame(frame)) << c.what;
        EXPECT_EQ(0u, core.count()) << c.what;
        EXPECT_FALSE(core.record(0)) << c.what;
        EXPECT_EQ(++errors, core.errorCount()) << c.what;
    }
    EXPECT_FALSE(core.processFrame(nullptr));
    ASSERT_TRUE(core.processFrame(frameOf(pool, good)));
    EXPECT_EQ(2u, core.count());
    // A bare header is a good frame with no records; its bytes 2 and 3 hold the sequence number,
    // low byte first.
    ASSERT_TRUE(core.processFrame(frameOf(pool, std::vector<uint8_t>{1, 0, 3, 0, 0, 0, 0, 0})));
    EXPECT_EQ(0u, core.count());
    EXPECT_EQ(3u, core.sequence());
}

TEST(KavelBatcher, WriterRefusesAFrameTooSmall) {
    stream::PoolPtr pool = stream::Pool::create(16, 4);
    CoreV1Writer writer;
    // This record needs 8 + 104 + 8 = 120 bytes, far more than the 32 requested below.
    writer.addRecord(2, 100);
    EXPECT_EQ(1u, writer.count());
    EXPECT_FALSE(writer.writeFraming(pool->acceptReq(32, true)));
    EXPECT_FALSE(writer.writeFraming(nullptr));
}
