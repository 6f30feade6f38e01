// Fuzz entry point of the image stream: any bytes as a lane's super-frame, handed to the
// stream of a frame-grabber device whose image callback checks what it is given. The suite
// below drives it with seeds and pseudo-random inputs; built with VYX_FUZZ_ENTRY set, it is a
// libFuzzer target.
#include <cstdint>
#include <cstring>
#include <vector>

#include <kavel/interfaces/stream/Helpers.h>
#include <kavel/interfaces/stream/Pool.h>

#include "ImageStream.h"
#include "kavel_batcher_model.h"
#include "vyxClDev.h"

namespace stream = kavel::interfaces::stream;
using batcherModel::require;

int cameraFuzzImageStream(const uint8_t* data, size_t size);

namespace {

// The super-frame being handed to the stream, and what the stream is to deliver from it.
struct Expected {
    const uint8_t* data = nullptr;
    size_t size = 0;
    stream::FramePtr frame;
    const batcherModel::Record* image = nullptr;
    const batcherModel::Record* timing = nullptr;
    unsigned delivered = 0;
};

Expected current;
uint64_t imagesDelivered = 0;
uint64_t framesWithout = 0;

const size_t maxFrameBytes = 0x10000;

// The last record of dest and at least minSize bytes in the model's records, or null.
const batcherModel::Record* lastOf(const batcherModel::Parsed& model, uint8_t dest, uint64_t minSize = 0)
{
    const batcherModel::Record* found = nullptr;
    for (const batcherModel::Record& record : model.records) {
        if (record.dest == dest && record.size >= minSize)
            found = &record;
    }
    return found;
}

int onImage(void*, ImageCbInfo* pInfo)
{
    require(++current.delivered == 1, "at most one image per super-frame");
    require(current.image != nullptr, "an image only from a super-frame with an image record");
    const kavel::protocols::batcher::DataPtr& record = pInfo->m_ImageDataPtr;
    require(record && record->frame() == current.frame, "the image lies in the super-frame");
    require(uint64_t(record->begin() - current.frame->begin()) == current.image->offset &&
                record->size() == current.image->size,
            "the image is the last image record");
    std::vector<uint8_t> pixels(record->size());
    stream::FrameIterator it = record->begin();
    require(stream::fromFrame(it, record->size(), pixels.data()) == record->size(),
            "the image bytes lie inside the frame");
    require(pixels.empty() || std::memcmp(pixels.data(), current.data + current.image->offset, pixels.size()) == 0,
            "the image bytes are the record's");
    if (current.timing) {
        const uint64_t at = current.timing->offset;
        require(pInfo->m_tsImage.nsec == batcherModel::le32At(current.data, current.size, at + 8) &&
                    pInfo->m_tsImage.secPastEpoch == batcherModel::le32At(current.data, current.size, at + 12),
                "the time stamp of the super-frame's last whole timing record");
    }
    return 0;
}

stream::PoolPtr smallBufferPool()
{
    static stream::PoolPtr pool = stream::Pool::create(40, 2048);
    return pool;
}

// A device of a board the host lacks: no channel of its own, so only this entry feeds its stream.
ImageStreamPtr streamOfDevice()
{
    static ImageStreamPtr pStream = [] {
        DEBUG_VYX_CAMLINK = 0;
        vyxClDevPtr pDev = vyxClDev::create(90, 0);
        pDev->requestImageCallbacks(nullptr, onImage);
        return ImageStream::create(pDev.get());
    }();
    return pStream;
}

}

// The first input byte sets the frame's error byte (0 or the silent 0x80), the rest is the frame.
int cameraFuzzImageStream(const uint8_t* data, size_t size)
{
    ImageStreamPtr pStream = streamOfDevice();
    if (size == 0 || size > maxFrameBytes)
        return 0;
    const uint32_t error = (data[0] & 1) ? 0x80 : 0;
    const batcherModel::Parsed model = batcherModel::parse(data + 1, size - 1);
    current = Expected();
    current.data = data + 1;
    current.size = size - 1;
    current.frame = batcherModel::frameOf(smallBufferPool(), current.data, current.size);
    require(current.frame != nullptr, "pool holds a frame of every input");
    current.frame->setError(error);
    if (error == 0) {
        current.image = lastOf(model, 2);
        // A timing record too short for a stamp gives none.
        current.timing = lastOf(model, 0, 16);
    }
    pStream->acceptFrame(current.frame);
    require(current.delivered == (current.image ? 1u : 0u), "an image record is delivered");
    ++(current.delivered ? imagesDelivered : framesWithout);
    current = Expected();
    return 0;
}

#ifdef VYX_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return VYX_FUZZ_ENTRY(data, size);
}
#else

#include <gtest/gtest.h>

#include "FuzzInputs.h"

using fuzzInputs::Bytes;

namespace {

// A control byte before the super-frame of records.
Bytes seedOf(uint8_t control, const std::vector<batcherModel::SeedRecord>& records)
{
    Bytes bytes = batcherModel::superFrameBytes(5, records);
    bytes.insert(bytes.begin(), control);
    return bytes;
}

// A timing record as the card writes it: pulse ID, nanoseconds, seconds.
batcherModel::SeedRecord timingRecord(uint32_t sec, uint32_t nsec)
{
    batcherModel::SeedRecord record{0, Bytes(16, 0)};
    record.payload[0] = 0x2A;
    for (int i = 0; i < 4; ++i) {
        record.payload[8 + i] = uint8_t(nsec >> (8 * i));
        record.payload[12 + i] = uint8_t(sec >> (8 * i));
    }
    return record;
}

std::vector<Bytes> seeds()
{
    using batcherModel::numberedRecord;
    return {seedOf(0, {timingRecord(1000, 0x12345678), numberedRecord(2, 64)}),
            seedOf(0, {numberedRecord(2, 9, 1)}),
            seedOf(0, {timingRecord(2000, 5)}),
            seedOf(0, {numberedRecord(1, 8), numberedRecord(3, 8), numberedRecord(7, 3), numberedRecord(2, 5),
                       numberedRecord(0, 4)}),
            seedOf(0, {numberedRecord(2, 9), timingRecord(3000, 11), numberedRecord(2, 17), numberedRecord(0, 16)}),
            seedOf(1, {timingRecord(4000, 1), numberedRecord(2, 16)})};
}

}

TEST(CameraFuzz, ImageStreamOnSeedsAndMutations)
{
    fuzzInputs::drive(cameraFuzzImageStream, seeds(), 3000);
    EXPECT_GT(imagesDelivered, 150u);
    EXPECT_GT(framesWithout, 300u);
}

#endif
