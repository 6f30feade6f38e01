// Fuzz entry point of the serial receive endpoint: any bytes as a frame of the serial channel,
// after which a read takes exactly the characters the frame carries. The suite below drives it
// with seeds and pseudo-random inputs; built with VYX_FUZZ_ENTRY set, it is a libFuzzer target.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <kavel/interfaces/stream/Helpers.h>
#include <kavel/interfaces/stream/Pool.h>

#include "ClSerialSlave.h"

namespace stream = kavel::interfaces::stream;

int serialFuzzSlaveFrame(const uint8_t* data, size_t size);

namespace {

const size_t maxFrameBytes = 0x10000;
uint64_t charactersTaken = 0;

void require(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

// The first byte of each 32-bit word, a trailing partial word included, at most 20.
std::vector<uint8_t> charactersOf(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> chars;
    for (size_t x = 0; x < 20 && 4 * x < size; ++x)
        chars.push_back(data[4 * x]);
    return chars;
}

stream::FramePtr frameOf(const uint8_t* data, size_t size)
{
    // Buffers of 6 bytes, so that words straddle buffers.
    static stream::PoolPtr pool = stream::Pool::create(6, 0x3000);
    stream::FramePtr frame = pool->acceptReq(uint32_t(size), true);
    require(frame != nullptr, "pool holds a frame of every input");
    frame->setPayload(uint32_t(size));
    stream::FrameIterator it = frame->begin();
    stream::toFrame(it, uint32_t(size), data);
    return frame;
}

ClSerialSlavePtr endpoint()
{
    static ClSerialSlavePtr pSlave = [] {
        clSerialSlaveDebug = 0;
        return ClSerialSlave::create();
    }();
    return pSlave;
}

}

int serialFuzzSlaveFrame(const uint8_t* data, size_t size)
{
    ClSerialSlavePtr pSlave = endpoint();
    if (size > maxFrameBytes)
        return 0;
    pSlave->acceptFrame(frameOf(data, size));
    const std::vector<uint8_t> want = charactersOf(data, size);
    require(pSlave->getNumAvailBytes() == want.size(), "characters queued");
    std::vector<uint8_t> got(want.size() + 8, 0);
    const int nRead = pSlave->readBytes(got.data(), 0.0, got.size());
    got.resize(nRead < 0 ? 0 : size_t(nRead));
    require(got == want, "the frame's characters read back");
    require(pSlave->getNumAvailBytes() == 0, "nothing left queued");
    charactersTaken += want.size();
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

// Characters one per little-endian word, as the card sends them.
Bytes wordsOf(const std::string& text, size_t extraBytes = 0)
{
    Bytes bytes;
    for (char c : text) {
        bytes.push_back(uint8_t(c));
        bytes.insert(bytes.end(), 3, 0);
    }
    bytes.insert(bytes.end(), extraBytes, 0x55);
    return bytes;
}

}

TEST(SerialFuzz, SlaveFramesOnSeedsAndMutations)
{
    const std::vector<Bytes> seeds = {wordsOf("ok\r"), wordsOf("#SYS_RST\r"), wordsOf("abcdefghijklmnopqrstuvwxyz"),
                                      wordsOf("x", 2), Bytes{0x3e}};
    fuzzInputs::drive(serialFuzzSlaveFrame, seeds, 3000);
    EXPECT_GT(charactersTaken, 3000u);
}

#endif
