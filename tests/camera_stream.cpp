// The frame-grabber device and its image stream: version and channel lines, one device per
// lane, and the super-frames the stream turns into images (crafted through the simulated card).
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <epicsTime.h>
#include <kavel/Version.h>
#include <kavel/interfaces/stream/Pool.h>
#include <kavel/protocols/batcher/CoreV1Writer.h>
#include <kavel/interfaces/stream/Helpers.h>

#include "CameraTestSupport.h"
#include "ConsoleCapture.h"

namespace sim = kavel::sim;

namespace {

// The payload is a fixed 8 bytes of 0xEE, so a caller varies nothing but the destination. The
// tests use it for event destinations 1 and 3 and, with 7, for a destination the stream does not
// know.
sim::Record eventRecord(uint8_t dest)
{
    sim::Record record;
    record.dest = dest;
    record.payload.assign(8, 0xEE);
    return record;
}

sim::Record bytesRecord(const std::vector<uint8_t>& bytes)
{
    sim::Record record;
    record.dest = sim::ImageDest;
    record.payload = bytes;
    return record;
}

std::string timeText(const epicsTimeStamp& ts)
{
    char text[40];
    // Four fractional digits, the same format the StampThatCannotBeFormatted test hands to
    // imageTimeText, so the two texts can be compared directly.
    epicsTimeToStrftime(text, sizeof(text), "%H:%M:%S.%04f", &ts);
    return text;
}

bool sameTime(const epicsTimeStamp& a, uint32_t sec, uint32_t nsec)
{
    return a.secPastEpoch == sec && a.nsec == nsec;
}

class CameraStream : public ::testing::Test
{
protected:
    static const unsigned lane = 1;

    void SetUp() override
    {
        // The debug level is a global that several tests raise. A failed ASSERT leaves a test
        // before its own reset line, so the level is put back here for the next test.
        DEBUG_VYX_CAMLINK = 0;
        m_pCard = sim::Card::get(0);
        // The version has to be set before the device is created, because creation prints it and
        // the device reports it from then on.
        m_pCard->setFirmwareVersion(0x2B7);
        // Keeps the lines printed while the device is created out of the test output.
        ConsoleCapture cap;
        m_pDev = vyxClDev::create(0, lane);
    }
    void TearDown() override { sim::Card::destroyAll(); }

    // Injects records; a marker image after them shows that everything before was handled.
    void inject(const std::vector<sim::Record>& records, uint32_t error = 0)
    {
        // ASSERT_TRUE returns from this helper only. After a failed injection the test body
        // carries on, and usually stops at its next waitForImages.
        ASSERT_TRUE(m_pCard->injectSuperFrame(lane, records, error));
    }

    // Injects records whose image, the nth delivered, is to carry the current time.
    void expectImageAtCurrentTime(ImageCollector& collector, const std::vector<sim::Record>& records, size_t nth)
    {
        // The two clock readings bracket both injection and delivery, so a stamp taken at any
        // moment in between passes, and no tolerance has to be chosen.
        epicsTimeStamp before;
        epicsTimeGetCurrent(&before);
        inject(records);
        ASSERT_TRUE(collector.waitForImages(nth));
        epicsTimeStamp after;
        epicsTimeGetCurrent(&after);
        // nth counts from 1 and includes the images delivered earlier in the test, so the second
        // image is images()[1].
        const epicsTimeStamp ts = collector.images()[nth - 1].ts;
        EXPECT_GE(epicsTimeDiffInSeconds(&ts, &before), 0.0);
        EXPECT_LE(epicsTimeDiffInSeconds(&ts, &after), 0.0);
    }

    // Members are destroyed in reverse order: the fixture lets go of the device before it lets go
    // of the card.
    sim::CardPtr m_pCard;
    vyxClDevPtr m_pDev;
};

TEST_F(CameraStream, DeviceLinesAndVersions)
{
    sim::CardPtr pCard3 = sim::Card::get(3);
    pCard3->setFirmwareVersion(0x2B7);
    pCard3->setBuildString("build of board 3");
    // Started after the card is set up and just before create, so the text compared below is
    // exactly what create prints.
    ConsoleCapture cap;
    vyxClDevPtr pDev = vyxClDev::create(3, 1);
    // The channel number carries the lane in its second byte above a low byte of 1: lane 1 gives
    // 0x101, lane 0 gives 0x1 and lane 3 gives 0x301. The version 0x2B7 prints as lower-case hex
    // without a prefix.
    EXPECT_EQ(cap.stdoutText(),
              "vyxClDev: -- Core Axi Version --\n"
              "firmwareVersion : 2b7\n"
              "buildString     : build of board 3\n"
              "vyxClDev: AxiStreamDma::create( /dev/tarvik_3, 0x101, true ) succeeded!\n");
    EXPECT_EQ(pDev->GetDevName(), "/dev/tarvik_3");
    EXPECT_EQ(pDev->GetDrvVersion(), "2b7");
    EXPECT_EQ(pDev->GetLibVersion(), kavel::Version::current());
    EXPECT_TRUE(pDev->IsConnected());
}

TEST_F(CameraStream, OneDevicePerLane)
{
    ConsoleCapture cap;
    vyxClDevPtr pLane0 = vyxClDev::create(0, 0);
    const std::string lines = cap.stdoutText();
    EXPECT_NE(lines.find("AxiStreamDma::create( /dev/tarvik_0, 0x1, true ) succeeded!"), std::string::npos);
    // A second capture, so that the lines of the first creation do not count. Asking again for an
    // existing board and lane must return the same pointer and print nothing, which the empty text
    // at the end checks.
    ConsoleCapture again;
    EXPECT_EQ(vyxClDev::create(0, 0), pLane0);
    EXPECT_EQ(vyxClDev::create(0, lane), m_pDev);
    EXPECT_NE(pLane0, m_pDev);
    EXPECT_EQ(again.stdoutText(), "");
}

TEST_F(CameraStream, NoVersionWithoutNode)
{
    // The out field is the whole expected output, so a case also fails if the version block is
    // printed. The first case loses only the node and still connects; the second loses both the
    // version and the channel, and does not.
    struct Case { unsigned board; bool nodeFails; bool versionFails; bool channelFails; const char* out; };
    const Case cases[] = {
        {2, true, false, false, "vyxClDev: AxiStreamDma::create( /dev/tarvik_2, 0x301, true ) succeeded!\n"},
        {3, false, true, true, "vyxClDev: Error from AxiStreamDma::create( /dev/tarvik_3, 0x301, true )\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        sim::CardPtr pCard = sim::Card::get(c.board);
        // All the failures are set before create, since that is the call that opens the node and
        // the channel.
        pCard->setVersionRequestFails(c.versionFails);
        pCard->setChannelOpenFails(0x301, c.channelFails);
        if (c.nodeFails)
            pCard->failNextNodeOpen();
        ConsoleCapture cap;
        vyxClDevPtr pDev = vyxClDev::create(c.board, 3);
        EXPECT_EQ(cap.stdoutText(), c.out);
        EXPECT_EQ(pDev->GetDrvVersion(), "");
        // Being connected follows the channel alone: board 2 has no version text and is connected
        // all the same.
        EXPECT_EQ(pDev->IsConnected(), !c.channelFails);
    }
}

// Fed by hand on the test thread, so that each super-frame is handled before the next step.
TEST_F(CameraStream, NoCallbackNothingCalled)
{
    kavel::interfaces::stream::PoolPtr pPool = kavel::interfaces::stream::Pool::create();
    // The stream is given a raw pointer. The fixture's m_pDev keeps the device alive for longer
    // than this local stream.
    ImageStreamPtr pStream = ImageStream::create(m_pDev.get());
    auto feed = [&](uint32_t sec) {
        pStream->acceptFrame(sim::buildSuperFrame(pPool, 0, {sim::timingRecord(sec, 1, 0), sim::imageRecord(8, 2, 8, 0)}));
    };
    // No collector exists yet, so this image has no receiver and must not turn up in the list
    // later.
    feed(100);
    std::vector<ImageCollector::Image> images;
    {
        ImageCollector collector(m_pDev);
        feed(300);
        // Cancelled while the collector is still alive: the image of second 500 must be missing
        // although its receiver exists.
        m_pDev->cancelImageCallbacks();
        feed(500);
        // Copied out because the collector ends with this block, while the checks come after it.
        images = collector.images();
    }
    // The collector is gone by now; a callback still registered would reach into a destroyed
    // object.
    feed(700);
    DEBUG_VYX_CAMLINK = 2;
    ConsoleCapture cap;
    pStream->acceptFrame(kavel::interfaces::stream::FramePtr());
    EXPECT_EQ(cap.stdoutText(), "ImageStream::acceptFrame: No frame!\n");
    DEBUG_VYX_CAMLINK = 0;
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(sameTime(images[0].ts, 300, 1));
    // An 8 by 2 image at 8 bits per pixel is 16 bytes.
    EXPECT_EQ(images[0].pixels.size(), 16u);
}

TEST_F(CameraStream, TimingAndImageRecords)
{
    ImageCollector collector(m_pDev);
    const std::vector<uint8_t> first = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> last = {9, 8, 7};
    // Timing and image in one super-frame.
    inject({sim::timingRecord(1000, 0x12345678, 0), bytesRecord(first)});
    // Timing only, then image only: the image carries the earlier time stamp.
    inject({sim::timingRecord(2000, 0x0001ffff, 0)});
    inject({bytesRecord(last)});
    // Several records of each kind: the last of each counts.
    inject({sim::timingRecord(3000, 11, 0), bytesRecord(first), sim::timingRecord(3001, 22, 0), bytesRecord(last)});
    // Only event records: nothing delivered.
    inject({eventRecord(1), eventRecord(3)});
    // Unknown destinations are ignored.
    sim::Record other = eventRecord(7);
    inject({other, sim::timingRecord(4000, 44, 0), bytesRecord(first)});
    // Six super-frames went in, but only four hold an image record. The timing-only and event-only
    // frames add nothing to the count.
    ASSERT_TRUE(collector.waitForImages(4));
    const std::vector<ImageCollector::Image> images = collector.images();
    ASSERT_EQ(images.size(), 4u);
    EXPECT_TRUE(sameTime(images[0].ts, 1000, 0x12345678));
    EXPECT_EQ(images[0].pixels, first);
    EXPECT_TRUE(sameTime(images[1].ts, 2000, 0x0001ffff));
    // The low 17 bits of the nanoseconds are the part the debug lines print as the pulse ID. Here
    // they are all ones, so any change to them would show.
    EXPECT_EQ(images[1].ts.nsec & 0x1ffff, 0x1ffffu);
    EXPECT_EQ(images[1].pixels, last);
    EXPECT_TRUE(sameTime(images[2].ts, 3001, 22));
    EXPECT_EQ(images[2].pixels, last);
    // This image comes from the last frame injected. Had the event-only frame before it delivered
    // something, the fourth entry would not carry second 4000.
    EXPECT_TRUE(sameTime(images[3].ts, 4000, 44));
}

// A kept stamp serves one image. The first image uses up second 1000, so the next one, arriving
// without a timing record, must take the current time instead of repeating it.
TEST_F(CameraStream, ImageOnlyAfterDeliveryTakesCurrentTime)
{
    ImageCollector collector(m_pDev);
    inject({sim::timingRecord(1000, 10, 0), sim::imageRecord(4, 4, 12, 0)});
    ASSERT_TRUE(collector.waitForImages(1));
    expectImageAtCurrentTime(collector, {sim::imageRecord(4, 4, 12, 1)}, 2);
}

// A timing record shorter than a stamp's 16 bytes gives no stamp: the image keeps the stamp it
// would have had without it.
TEST_F(CameraStream, ShortTimingRecordGivesNoStamp)
{
    sim::Record shortTiming;
    shortTiming.dest = sim::TimingDest;
    // Fifteen bytes, one short of the limit.
    shortTiming.payload = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    ImageCollector collector(m_pDev);
    // Leaves a stamp waiting with no image to use it. The short record in the next frame must
    // neither replace nor clear it, so the image still gets second 2000.
    inject({sim::timingRecord(2000, 5, 0)});
    inject({shortTiming, sim::imageRecord(4, 4, 12, 0)});
    ASSERT_TRUE(collector.waitForImages(1));
    EXPECT_TRUE(sameTime(collector.images()[0].ts, 2000, 5));

    // The waiting stamp went to the first image, so this time there is nothing to fall back on and
    // the current time is expected.
    shortTiming.payload.resize(8);
    expectImageAtCurrentTime(collector, {shortTiming, sim::imageRecord(4, 4, 12, 1)}, 2);
}

// A stamp whose nanoseconds are 1e9 or more cannot be formatted: its text is empty.
TEST_F(CameraStream, StampThatCannotBeFormatted)
{
    epicsTimeStamp bad;
    bad.secPastEpoch = 1000;
    bad.nsec = 1000000000;
    char text[40];
    // Filled with a visible character so that an empty result must have been written by the call
    // and cannot be left over from a zeroed buffer.
    memset(text, 'X', sizeof(text));
    EXPECT_STREQ(imageTimeText(text, sizeof(text), "%H:%M:%S.%04f", bad), "");
    epicsTimeStamp good = bad;
    // The largest nanosecond value that still formats, one below the limit.
    good.nsec = 999999999;
    EXPECT_EQ(std::string(imageTimeText(text, sizeof(text), "%H:%M:%S.%04f", good)), timeText(good));

    ImageCollector collector(m_pDev);
    ConsoleCapture cap;
    DEBUG_VYX_CAMLINK = 4;
    inject({sim::timingRecord(1000, 1000000000, 0), sim::imageRecord(2, 2, 8, 0)});
    ASSERT_TRUE(collector.waitForImages(1));
    DEBUG_VYX_CAMLINK = 0;
    // The time text is empty, hence "ts ,", yet the image is still delivered. The pulse ID is the
    // low 17 bits of the nanoseconds: 1000000000 - 7629 * 131072 = 51712.
    EXPECT_EQ(cap.stdoutText(),
              "ImageStream::acceptFrame TDEST 0 subFrame 0 of 2, ts , pulseID 51712\n"
              "ImageStream::acceptFrame TDEST 2 SubFrame 1 of 2, size 4\n");
}

// Cameras connecting on their own threads at once: one device per board and lane.
TEST_F(CameraStream, OneDevicePerLaneUnderConcurrentCreation)
{
    // Eight threads over four lanes make two rivals per lane: threads 1 and 5, for example, both
    // ask for lane 1.
    const unsigned nThreads = 8;
    std::mutex mutex;
    std::condition_variable cond;
    unsigned waiting = 0;
    // Sized before the threads start, so each thread writes its own element and needs no lock for
    // it.
    std::vector<vyxClDevPtr> devices(nThreads);
    std::vector<std::thread> threads;
    {
        ConsoleCapture cap;
        // The index is captured by value because the loop variable moves on while the threads run.
        for (unsigned i = 0; i < nThreads; ++i)
            threads.emplace_back([&, i] {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    ++waiting;
                    cond.notify_all();
                    // Holds every thread until the eighth has arrived, so the create calls start
                    // as close together as possible. The predicate also covers spurious wake-ups
                    // and the last thread, which finds the count complete and does not wait.
                    cond.wait(lock, [&] { return waiting == nThreads; });
                }
                devices[i] = vyxClDev::create(2, i % 4);
            });
        // Joined inside the capture's block so that all creation lines are swallowed, and before
        // devices is read, since the join makes the threads' writes visible here.
        for (std::thread& t : threads)
            t.join();
    }
    for (unsigned i = 0; i < nThreads; ++i) {
        ASSERT_TRUE(devices[i]);
        EXPECT_EQ(devices[i], devices[i % 4]) << i;
        EXPECT_EQ(devices[i]->GetLane(), i % 4);
        EXPECT_EQ(devices[i], vyxClDev::create(2, i % 4));
    }
    // This lane hides the fixture's constant of the same name. Neighbouring lanes must have
    // different devices.
    for (unsigned lane = 1; lane < 4; ++lane)
        EXPECT_NE(devices[lane], devices[lane - 1]);
}

TEST_F(CameraStream, ErrorFramesAtDebugLevels)
{
    // The line field is the entire output expected for the case. Error 0x80 drops the frame
    // silently at level 2 and with a line at level 3, 0x01 is reported even at level 0, and 0x100
    // does not drop the frame.
    struct Case { int level; uint32_t error; bool dropped; const char* line; };
    const Case cases[] = {
        {2, 0x80, true, ""},
        {3, 0x80, true, "ImageStream::acceptFrame: frame error 0x80!\n"},
        {0, 0x01, true, "ImageStream::acceptFrame: frame error 0x1!\n"},
        {2, 0x01, true, "ImageStream::acceptFrame: frame error 0x1!\n"},
        {3, 0x01, true, "ImageStream::acceptFrame: frame error 0x1!\n"},
        {2, 0x100, false, ""},
    };
    ImageCollector collector(m_pDev);
    size_t delivered = 0;
    // Raised for each case, so a stamp from an earlier case cannot match the current one.
    uint32_t sec = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " error " << c.error);
        // Changed only while the receive thread waits: the marker image below has been handled.
        DEBUG_VYX_CAMLINK = c.level;
        ++sec;
        ConsoleCapture cap;
        inject({sim::timingRecord(sec, 50, 0), sim::imageRecord(4, 1, 8, 0)}, c.error);
        // The marker has no error and no timing record. Its arrival shows that the frame before it
        // was dealt with, and its stamp shows whether that frame left one behind.
        inject({sim::imageRecord(4, 1, 8, 1)});
        // A dropped frame leaves only the marker, otherwise both images arrive, so the running
        // totals are 1, 2, 3, 4, 5 and 7. The image checked below is thus the marker in the first
        // kind and the stamped image in the second.
        delivered += c.dropped ? 1 : 2;
        ASSERT_TRUE(collector.waitForImages(delivered));
        EXPECT_EQ(cap.stdoutText(), c.line);
        // A dropped frame leaves the kept time stamp alone: the marker takes the current time.
        EXPECT_EQ(sameTime(collector.images()[delivered - (c.dropped ? 1 : 2)].ts, sec, 50), !c.dropped);
    }
    DEBUG_VYX_CAMLINK = 0;
}

TEST_F(CameraStream, EventLinesAtLevelFour)
{
    ImageCollector collector(m_pDev);
    ConsoleCapture cap;
    DEBUG_VYX_CAMLINK = 4;
    inject({eventRecord(1), eventRecord(3)});
    inject({sim::timingRecord(6000, 77, 0), sim::imageRecord(2, 2, 8, 0)});
    ASSERT_TRUE(collector.waitForImages(1));
    DEBUG_VYX_CAMLINK = 0;
    // The expected time goes through the same formatter because epicsTimeToStrftime gives local
    // time; a literal would hold in one time zone only.
    epicsTimeStamp ts;
    ts.secPastEpoch = 6000;
    ts.nsec = 77;
    // Event lines give the record's index without a total, unlike the timing and image lines. The
    // pulse ID equals the nanoseconds here because 77 fits in 17 bits.
    EXPECT_EQ(cap.stdoutText(),
              "ImageStream::acceptFrame TDEST 1 SubFrame 0, Event: \n"
              "ImageStream::acceptFrame TDEST 3 SubFrame 1, Event: \n"
              "ImageStream::acceptFrame TDEST 0 subFrame 0 of 2, ts " + timeText(ts) + ", pulseID 77\n"
              "ImageStream::acceptFrame TDEST 2 SubFrame 1 of 2, size 4\n");
}

TEST_F(CameraStream, SubFrameLinesAtLevelFive)
{
    ImageCollector collector(m_pDev);
    ConsoleCapture cap;
    DEBUG_VYX_CAMLINK = 5;
    sim::Record image = sim::imageRecord(3, 1, 8, 0);
    // Two different values, so that swapping the first and last user bytes would show in the
    // printed line.
    image.fUser = 0x2;
    image.lUser = 0x81;
    inject({image});
    ASSERT_TRUE(collector.waitForImages(1));
    DEBUG_VYX_CAMLINK = 0;
    // Level 5 adds a line for the sub-frame ahead of the level 4 image line, and one from the
    // device as it takes the image. The size is the 3 payload bytes, without the padding.
    EXPECT_EQ(cap.stdoutText(),
              "ImageStream::acceptFrame SubFrame 0 of 1, dest=2, size=3, fUser=0x02, lUser=0x81\n"
              "ImageStream::acceptFrame TDEST 2 SubFrame 0 of 1, size 3\n"
              "vyxClDev::ProcessImage\n");
}

// A stream fed by hand, from a pool of small buffers, so that a time stamp straddles two of them.
TEST_F(CameraStream, TimeStampAcrossBuffers)
{
    // Buffers of 18 bytes put a boundary inside the timing record: after the 8-byte header its
    // payload fills frame bytes 8 to 23, so 10 bytes lie in the first buffer and 6 in the second.
    kavel::interfaces::stream::PoolPtr pPool = kavel::interfaces::stream::Pool::create(18, 64);
    kavel::protocols::batcher::CoreV1Writer writer(1);
    // Both records are declared before the frame is requested, since frameSize and the framing
    // depend on their sizes. The payloads are filled in afterwards.
    writer.addRecord(sim::TimingDest, sim::TimingRecordSize);
    writer.addRecord(sim::ImageDest, 20);
    kavel::interfaces::stream::FramePtr frame = pPool->acceptReq(writer.frameSize(), true);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(writer.writeFraming(frame));
    const sim::Record timing = sim::timingRecord(0x01020304, 0x0A0B0C0D, 0);
    kavel::interfaces::stream::FrameIterator it = writer.payload(0);
    kavel::interfaces::stream::toFrame(it, sim::TimingRecordSize, timing.payload.data());
    std::vector<uint8_t> pixels(20);
    // Distinct values from 0 to 57, so that a lost, repeated or shifted byte changes the
    // comparison.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 3);
    it = writer.payload(1);
    kavel::interfaces::stream::toFrame(it, 20, pixels.data());

    ImageCollector collector(m_pDev);
    ImageStreamPtr pStream = ImageStream::create(m_pDev.get());
    pStream->acceptFrame(frame);
    // No wait is needed: acceptFrame runs on this thread and has delivered the image by the time
    // it returns.
    ASSERT_EQ(collector.images().size(), 1u);
    EXPECT_TRUE(sameTime(collector.images()[0].ts, 0x01020304, 0x0A0B0C0D));
    EXPECT_EQ(collector.images()[0].pixels, pixels);
}

}

namespace {

TEST(CameraStreamDiagnostic, ClStreamSlavePrintsLayout)
{
    kavel::interfaces::stream::PoolPtr pPool = kavel::interfaces::stream::Pool::create();
    sim::Record event = eventRecord(1);
    event.fUser = 0x3;
    kavel::interfaces::stream::FramePtr frame =
        sim::buildSuperFrame(pPool, 7, {sim::timingRecord(1000, 0x20005, 0), event});
    ASSERT_TRUE(frame);
    ClStreamSlavePtr pSlave = ClStreamSlave::create();
    // The expected stamp is zero, not second 1000, because the diagnostic takes it from the pulse
    // ID bytes, which are 0 in this record.
    epicsTimeStamp ts;
    ts.secPastEpoch = 0;
    ts.nsec = 0;
    char timeText[40];
    epicsTimeToStrftime(timeText, sizeof(timeText), "%H:%M:%S.%09f", &ts);
    ConsoleCapture cap;
    pSlave->acceptFrame(frame);
    const std::string out = cap.stdoutText();
    // The 48 bytes are the 8-byte header, 16 + 8 for the timing record with its tail and 8 + 8 for
    // the event. The third and fourth bytes are sequence 7, low byte first. A position of 0 means
    // that this line opens the output.
    EXPECT_EQ(out.find("ClStreamSlave::acceptFrame: payload 48 bytes: 01 00 07 00 00 00 00 00"), 0u) << out;
    EXPECT_NE(out.find("ClStreamSlave::acceptFrame: 2 records, sequence 7, header 8 bytes, tail 8 bytes\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find("ClStreamSlave::acceptFrame: record 0 dest 0, size 16, fUser 0x00, lUser 0x00\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find("ClStreamSlave::acceptFrame: record 1 dest 1, size 8, fUser 0x03, lUser 0x00\n"),
              std::string::npos) << out;
    // The diagnostic reads the time stamp from the record's first 8 bytes: here the pulse ID.
    EXPECT_NE(out.find("ClStreamSlave::acceptFrame: record 0 time stamp " + std::string(timeText) + ", pulseID 0\n"),
              std::string::npos) << out;
}

}
