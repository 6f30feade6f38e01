// The serial frame format in both directions: one character per 32-bit little-endian word,
// one frame per write, at most 20 characters taken from a received frame.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kavel/GeneralError.h>
#include <kavel/interfaces/stream/Helpers.h>
#include <kavel/interfaces/stream/Master.h>
#include <kavel/interfaces/stream/Pool.h>
#include <kavel/interfaces/stream/Slave.h>

#include "ClSerialMaster.h"
#include "ClSerialSlave.h"
#include "serial_support.h"

namespace stream = kavel::interfaces::stream;

namespace {

using Bytes = std::vector<uint8_t>;

// A stream slave that keeps the payload of every frame sent to it; its frames come from a
// pool of the given buffer size, so that small sizes spread a frame over several buffers.
class FrameCapture : public stream::Slave
{
public:
    // With 3-byte buffers the 8-byte payload of "AB" needs at least three of them, so its words
    // straddle buffer borders.
    explicit FrameCapture(uint32_t bufferSize)
        : m_pPool(stream::Pool::create(bufferSize, 1024))
    {
    }

    // Overridden so that frames requested for this slave come from its own pool, with the buffer
    // size under test.
    stream::FramePtr acceptReq(uint32_t size, bool zeroCopyEn) override
    {
        return m_pPool->acceptReq(size, zeroCopyEn);
    }

    void acceptFrame(stream::FramePtr frame) override
    {
        // Held until the function returns, so the frame stays locked while the iterator walks it.
        stream::FrameLockPtr lock = frame->lock();
        // The parentheses matter: they size the vector to the payload, where braces would make one
        // element holding the size.
        Bytes payload(frame->getPayload());
        stream::FrameIterator it = frame->begin();
        stream::fromFrame(it, uint32_t(payload.size()), payload.data());
        m_frames.push_back(payload);
    }

    // One entry per accepted frame, in order of arrival. Comparing the whole list therefore checks
    // the number of frames as well as their bytes.
    std::vector<Bytes> m_frames;

private:
    stream::PoolPtr m_pPool;
};

// A slave that refuses every frame, as a channel does once it is stopped.
class RefusingSlave : public stream::Slave
{
public:
    // Only acceptance is refused. Requests for a frame are left to the base class, so the sender
    // gets its frame and fails when it sends it.
    void acceptFrame(stream::FramePtr) override
    {
        throw kavel::GeneralError::create("RefusingSlave", "channel %s", "closed");
    }
};

// Builds the expected payload: "AB" becomes 41 00 00 00 42 00 00 00.
Bytes words(const std::string& chars)
{
    Bytes payload;
    // Taken as unsigned char because a plain char may be signed, and the braces don't allow a
    // narrowing conversion to uint8_t.
    for (unsigned char c : chars)
        payload.insert(payload.end(), {c, 0, 0, 0});
    return payload;
}

struct SendCase {
    const char* name;
    std::string chars;
    uint32_t bufferSize;
    // An empty list means that no frame may be sent, not even one without payload.
    std::vector<Bytes> frames;
};

TEST(SerialFrame, SendPacksOneCharacterPerWordInOneFrame)
{
    const SendCase cases[] = {
        {"A B", "AB", 0x10000, {{0x41, 0, 0, 0, 0x42, 0, 0, 0}}},
        {"A B over 3-byte buffers", "AB", 3, {{0x41, 0, 0, 0, 0x42, 0, 0, 0}}},
        {"high bit, NUL and CR", std::string("\xff\x00\r", 3), 0x10000, {words(std::string("\xff\x00\r", 3))}},
        {"long write in one frame", std::string(100, 'x'), 0x10000, {words(std::string(100, 'x'))}},
        {"nothing to send", "", 0x10000, {}},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto capture = std::make_shared<FrameCapture>(c.bufferSize);
        ClSerialMasterPtr master = ClSerialMaster::create();
        master->addSlave(capture);
        const int nSent =
            master->sendBytes(reinterpret_cast<const uint8_t*>(c.chars.data()), c.chars.size());
        // The result counts characters, not payload bytes: 2 for "AB", although 8 bytes are sent.
        EXPECT_EQ(nSent, int(c.chars.size()));
        EXPECT_EQ(capture->m_frames, c.frames);
    }
}

struct ReceiveCase {
    const char* name;
    std::vector<Bytes> frames;
    uint32_t bufferSize;
    std::string queued;
};

// Gives the first n lower-case letters, so n must not exceed 26.
std::string alphabet(size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += char('a' + i);
    return text;
}

TEST(SerialFrame, ReceiveTakesTheFirstByteOfAtMostTwentyWords)
{
    clSerialSlaveDebug = 0;
    // The 9s are filler that must never be queued. Six bytes are one whole word and half of the
    // next, and the half still yields its first byte, '2'. The doubled empty braces stand for one
    // frame without payload, as opposed to no frame.
    const ReceiveCase cases[] = {
        {"24 words give 20 characters", {words(alphabet(24))}, 0x10000, alphabet(20)},
        {"24 words over 3-byte buffers", {words(alphabet(24))}, 3, alphabet(20)},
        {"6-byte payload", {{'1', 9, 9, 9, '2', 9}}, 0x10000, "12"},
        {"6-byte payload over 4-byte buffers", {{'1', 9, 9, 9, '2', 9}}, 4, "12"},
        {"3-byte payload", {{'3', 9, 9}}, 0x10000, "3"},
        {"empty payload", {{}}, 0x10000, ""},
        {"two frames of three words", {words("abc"), words("def")}, 0x10000, "abcdef"},
        {"high bit and NUL", {words(std::string("\x80\x00\xff", 3))}, 0x10000, std::string("\x80\x00\xff", 3)},
    };
    for (const ReceiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClSerialSlavePtr rx = ClSerialSlave::create();
        FrameFeeder feeder(rx, c.bufferSize);
        for (const Bytes& payload : c.frames)
            feeder.send(payload);
        // Counted without waiting, so the characters must be queued by the time send returns. The
        // read below relies on the same with its time-out of 0.
        ASSERT_EQ(rx->getNumAvailBytes(), c.queued.size());
        std::string got(c.queued.size(), '\0');
        EXPECT_EQ(rx->readBytes(reinterpret_cast<uint8_t*>(&got[0]), 0.0, got.size()), int(got.size()));
        EXPECT_EQ(got, c.queued);
    }
}

TEST(SerialFrame, ReceiveOfNoFrameQueuesNothing)
{
    clSerialSlaveDebug = 0;
    ClSerialSlavePtr rx = ClSerialSlave::create();
    ConsoleCapture console;
    // Passes a null frame pointer. The line is expected even though the debug level is 0.
    rx->acceptFrame(stream::FramePtr());
    EXPECT_EQ(console.stdoutText(), ": No frame!\n");
    EXPECT_EQ(rx->getNumAvailBytes(), 0u);
}

TEST(SerialFrame, SendWithoutFrameOrRefusedFails)
{
    struct Case {
        const char* name;
        // Null leaves the master without a slave.
        stream::SlavePtr slave;
        size_t nChars;
        const char* line;
    };
    // The sizes in the messages are bytes: 3 characters take 3 * 4 = 12, and 2^30 characters take
    // 2^32 = 4294967296, one more than a 32-bit size can hold.
    const Case cases[] = {
        {"no channel attached", nullptr, 3, "ClSerialMaster::sendBytes: reqFrame 12 bytes failed!\n"},
        {"channel refuses", std::make_shared<RefusingSlave>(), 3,
         "ClSerialMaster::sendBytes: Error RefusingSlave: channel closed!\n"},
        // 2^30 characters would need a frame beyond a 32-bit size: refused before any request.
        {"too long for one frame", std::make_shared<FrameCapture>(4096), size_t(1) << 30,
         "ClSerialMaster::sendBytes: reqFrame 4294967296 bytes failed!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClSerialMasterPtr master = ClSerialMaster::create();
        if (c.slave)
            master->addSlave(c.slave);
        ConsoleCapture console;
        // The buffer holds just "abc" in every case. The 2^30 case therefore depends on the
        // refusal coming before any character is read.
        EXPECT_EQ(master->sendBytes(reinterpret_cast<const uint8_t*>("abc"), c.nChars), -1);
        EXPECT_EQ(console.stdoutText(), c.line);
    }
}

} // namespace
