// Acquisition and image delivery: the arrays a plugin receives from the simulated card's images
// (of one DMA buffer and of several), their stamps, counters, status and end, short images,
// failures and reuse of the pool, disconnection and reconnection while acquiring, and the exit
// hook.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <epicsExit.h>
#include <epicsThread.h>
#include <errlog.h>

#include "AsynClient.h"
#include "CameraTestSupport.h"
#include "ChildProcess.h"
#include "ConsoleCapture.h"
#include "NDArrayClient.h"

namespace sim = kavel::sim;

namespace {

// Runs a camera port end to end: the simulated card makes frames or is handed them, the camera
// turns them into arrays, and asyn clients on the same port check the arrays and parameters. The
// fixture sizes the card's lane before it configures the camera, and afterwards stops the
// acquisition and the lane before the clients and the card go. Images come from opening the lane's
// gate, or from injected frames where exact stamps matter. As they arrive on another thread, the
// tests wait for a count or a value, and some then let more images pass to show that no further
// array follows.
const unsigned lane = 2;
const uint32_t width = 64;
const uint32_t height = 16;

size_t countOf(const std::string& text, const std::string& what)
{
    // The search moves on by one character, so overlapping matches count too: "aa" is found twice
    // in "aaa".
    size_t count = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++count;
    return count;
}

// The card's test pattern: a diagonal ramp, 1 or 2 bytes per pixel, little-endian.
void expectTestPattern(const NDArrayClient::Received& array, uint32_t bits, uint32_t width = ::width,
                       uint32_t height = ::height)
{
    const uint32_t bpp = sim::bytesPerPixel(bits);
    ASSERT_GE(array.pixels.size(), static_cast<size_t>(width) * height * bpp);
    auto pixel = [&](uint32_t x, uint32_t y) {
        const size_t at = (static_cast<size_t>(y) * width + x) * bpp;
        uint32_t value = static_cast<uint8_t>(array.pixels[at]);
        if (bpp == 2)
            value |= static_cast<uint32_t>(static_cast<uint8_t>(array.pixels[at + 1])) << 8;
        return value;
    };
    const uint32_t mask = (1u << bits) - 1;
    const uint32_t first = pixel(0, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            ASSERT_EQ(pixel(x, y), (first + x + y) & mask) << "pixel " << x << "," << y;
}

void expectStamps(const NDArrayClient::Received& array)
{
    // The unique ID is the low 17 bits of the nanoseconds: 0x12345678 gives 0x5678.
    EXPECT_EQ(array.uniqueId, static_cast<int>(array.epicsTS.nsec & 0x1ffff));
    // 631152000 is the number of seconds from the POSIX epoch (1970) to the EPICS epoch (1990).
    // The sum is taken in 32 bits and would wrap there before it becomes a double.
    const double want = static_cast<epicsUInt32>(array.epicsTS.secPastEpoch + 631152000u) + array.epicsTS.nsec * 1e-9;
    EXPECT_DOUBLE_EQ(array.timeStamp, want);
}

class CameraAcquire : public ::testing::Test
{
protected:
    void SetUp() override { setUpCamera(0); }

    void setUpCamera(size_t maxMemory, uint32_t bits = 12, uint32_t imageWidth = width, uint32_t imageHeight = height)
    {
        DEBUG_VYX_CAMLINK = 0;
        m_width = imageWidth;
        m_height = imageHeight;
        m_pCard = sim::Card::get(0);
        m_pCard->setImageSize(lane, m_width, m_height);
        m_pCard->setBitDepth(lane, bits);
        m_pCard->setFrameRate(lane, 500);
        {
            ConsoleCapture cap;
            ASSERT_EQ(vyxCamlinkConfigFull("acq", 0, lane, "Up900", "Base", m_width, m_height, 0, maxMemory, 0, 0), 0);
        }
        m_pCamera = vyxCamlink::CameraFindByName("acq");
        ASSERT_NE(m_pCamera, nullptr);
        m_pPlugin.reset(new NDArrayClient("acq"));
        m_pAcquire.reset(new AsynClient("acq", 0, "ACQUIRE"));
        m_pStatus.reset(new AsynClient("acq", 0, "STATUS"));
        ASSERT_EQ(m_pAcquire->subscribeInt32(), asynSuccess);
        ASSERT_EQ(m_pStatus->subscribeInt32(), asynSuccess);
        write("ARRAY_CALLBACKS", 1);
    }

    void TearDown() override
    {
        // The acquisition and the lane are stopped first, so that images are no longer being
        // requested while the clients and then the card are destroyed.
        if (m_pAcquire)
            m_pAcquire->writeInt32(0);
        if (m_pCard)
            setLaneImages(*m_pCard, lane, false);
        m_pPlugin.reset();
        m_pAcquire.reset();
        m_pStatus.reset();
        sim::Card::destroyAll();
    }

    // A client is made for each call because it is bound to one parameter by its drvInfo string. A
    // test that depends on the write must check the returned status.
    asynStatus write(const char* drvInfo, int value)
    {
        AsynClient client("acq", 0, drvInfo);
        return client.writeInt32(value);
    }

    int read(const char* drvInfo)
    {
        AsynClient client("acq", 0, drvInfo);
        // If the read fails, this unlikely value is returned, so the caller's own comparison fails
        // as well.
        epicsInt32 value = -12345;
        EXPECT_EQ(client.readInt32(&value), asynSuccess) << drvInfo;
        return value;
    }

    // Lets the card make count more images, so that any array still to come would have come.
    void letImagesPass(uint64_t count = 5)
    {
        // The card's count is cumulative, so the target is set from the images already made.
        const uint64_t made = m_pCard->imagesMade(lane);
        ASSERT_TRUE(m_pCard->waitImages(lane, made + count, 0, std::chrono::seconds(10)));
    }

    void startFlow() { setLaneImages(*m_pCard, lane, true); }

    // Acquires numImages of the lane's images in Multiple mode, to the end and its messages.
    void acquireFromFlow(int numImages)
    {
        write("NIMAGES", numImages);
        write("IMAGE_MODE", ADImageMultiple);
        startFlow();
        ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
        EXPECT_TRUE(waitForValue(*m_pAcquire, 0));
        errlogFlush();
    }

    // Stops the lane's images and waits until the receive thread has handled every frame
    // before a marker, so that the debug level may change. The marker is known by its stamp: a
    // lane image still in flight may reach it first. An image that took the camera's callback
    // before the acquisition stopped ends that acquisition again when it gets the port lock,
    // which cancels the marker's callback too; the receive thread handles one frame at a time,
    // so a second marker, registered after the first timed out, gets through.
    void quiesce()
    {
        setLaneImages(*m_pCard, lane, false);
        for (double timeout : {5.0, 10.0}) {
            ImageCollector marker(m_pCamera->GetDev());
            const epicsTimeStamp stamp = {4000, ++m_markers};
            ASSERT_TRUE(m_pCard->injectSuperFrame(lane, {sim::timingRecord(stamp.secPastEpoch, stamp.nsec, 0),
                                                         sim::imageRecord(m_width, m_height, 12, 0)}));
            if (marker.waitForStamp(stamp, timeout))
                return;
        }
        FAIL() << "no marker image reached the device's callback";
    }

    // The status values the subscribed client received from update mark on.
    std::vector<int> statusesSince(size_t mark)
    {
        std::vector<int> statuses;
        const std::vector<AsynClient::Update> updates = m_pStatus->updates();
        for (size_t i = mark; i < updates.size(); ++i)
            statuses.push_back(updates[i].ival);
        return statuses;
    }

    uint32_t m_width = width;
    uint32_t m_height = height;
    epicsUInt32 m_markers = 0;
    sim::CardPtr m_pCard;
    // Not owned: the fixture only looks the camera up by its port name and never deletes it.
    vyxCamlink* m_pCamera = nullptr;
    std::unique_ptr<NDArrayClient> m_pPlugin;
    std::unique_ptr<AsynClient> m_pAcquire;
    std::unique_ptr<AsynClient> m_pStatus;
};

class CameraAcquireEightBit : public CameraAcquire
{
protected:
    void SetUp() override { setUpCamera(0, 8); }
};

class CameraAcquireSmallPool : public CameraAcquire
{
protected:
    // One byte short of one image.
    void SetUp() override { setUpCamera(width * height * 2 - 1); }
};

class CameraAcquireThreeArrayPool : public CameraAcquire
{
protected:
    // Room for three arrays: enough only while each submitted array goes back to the pool.
    void SetUp() override { setUpCamera(3 * width * height * 2); }
};

class CameraAcquireLargeImage : public CameraAcquire
{
protected:
    // 150 KiB per image: three of the card's 64 KiB DMA buffers.
    void SetUp() override { setUpCamera(0, 12, 320, 240); }
};

TEST_F(CameraAcquire, ImageModesDeliverTheirCounts)
{
    // arrays is the number expected from one start. The last case shows that an image count of 0
    // in multiple mode still gives one image.
    struct Case { int imageMode; int numImages; size_t arrays; };
    const Case cases[] = {
        {ADImageSingle, 0, 1},
        {ADImageMultiple, 3, 3},
        {ADImageMultiple, 0, 1},
    };
    startFlow();
    size_t total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.imageMode << " images " << c.numImages);
        write("NIMAGES", c.numImages);
        write("IMAGE_MODE", c.imageMode);
        // Each round adds two updates, 1 at the start and 0 at the end. Waiting for both keeps the
        // 0 left by the previous round from being taken for this round's end.
        const size_t before = m_pAcquire->updates().size();
        ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
        ASSERT_TRUE(m_pPlugin->waitForCount(total + c.arrays, 10.0));
        ASSERT_TRUE(m_pAcquire->waitForUpdates(before + 2, 10.0));
        EXPECT_TRUE(waitForValue(*m_pAcquire, 0));
        // An exact count means something only after images that could have produced a surplus
        // array have gone by.
        letImagesPass();
        total += c.arrays;
        EXPECT_EQ(m_pPlugin->count(), total);
        EXPECT_EQ(read("ACQUIRE"), 0);
        EXPECT_EQ(read("STATUS"), ADStatusIdle);
        EXPECT_FALSE(underPortLock<bool>(m_pCamera, [this] { return m_pCamera->IsAcquiring(); }));
    }
    // Both counters are expected to run on over the three acquisitions, 1 + 3 + 1 = 5: a new start
    // does not reset them.
    EXPECT_EQ(read("ARRAY_COUNTER"), static_cast<int>(total));
    EXPECT_EQ(read("NIMAGES_COUNTER"), static_cast<int>(total));
    for (const NDArrayClient::Received& array : m_pPlugin->received()) {
        EXPECT_EQ(array.reason, m_pPlugin->received()[0].reason);
        EXPECT_EQ(array.ndims, 2);
        EXPECT_EQ(array.dims[0].size, width);
        EXPECT_EQ(array.dims[1].size, height);
        EXPECT_EQ(array.dims[0].offset, 0u);
        EXPECT_EQ(array.dims[0].binning, 1);
        EXPECT_EQ(array.dataType, NDUInt16);
        EXPECT_EQ(array.bitsPerPixel, 12);
        expectStamps(array);
        expectTestPattern(array, 12);
    }
}

TEST_F(CameraAcquireLargeImage, ImageOfSeveralBuffersArrivesWhole)
{
    write("NIMAGES", 2);
    write("IMAGE_MODE", ADImageMultiple);
    startFlow();
    ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
    ASSERT_TRUE(m_pPlugin->waitForCount(2, 10.0));
    for (const NDArrayClient::Received& array : m_pPlugin->received()) {
        EXPECT_EQ(array.dims[0].size, 320u);
        EXPECT_EQ(array.dims[1].size, 240u);
        ASSERT_EQ(array.pixels.size(), 320u * 240u * 2u);
        expectTestPattern(array, 12, 320, 240);
    }
}

TEST_F(CameraAcquireThreeArrayPool, SubmittedArraysGoBackToThePool)
{
    ConsoleCapture cap;
    acquireFromFlow(12);
    EXPECT_EQ(m_pPlugin->count(), 12u);
    EXPECT_EQ(read("ARRAY_COUNTER"), 12);
    EXPECT_EQ(cap.stderrText(), "");
}

// One image in Single mode: Saving at entry, Readout before the allocation, Saving at the
// submission, Idle at the end.
TEST_F(CameraAcquire, StatusWhileAnImageIsHandled)
{
    write("IMAGE_MODE", ADImageSingle);
    ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
    const size_t mark = m_pStatus->updates().size();
    ASSERT_TRUE(m_pCard->injectSuperFrame(lane, {sim::timingRecord(3000, 7, 0), sim::imageRecord(width, height, 12, 0)}));
    ASSERT_TRUE(m_pPlugin->waitForCount(1, 10.0));
    EXPECT_TRUE(waitForValue(*m_pStatus, ADStatusIdle));
    EXPECT_EQ(statusesSince(mark), (std::vector<int>{ADStatusSaving, ADStatusReadout, ADStatusSaving, ADStatusIdle}));
}

// The device's callback with a null context (a cancellation that raced an image) does nothing;
// an image info without an image is an error.
TEST_F(CameraAcquire, CallbackWithoutContextOrImage)
{
    ImageCbInfo info;
    info.m_tsImage.secPastEpoch = 3000;
    info.m_tsImage.nsec = 9;
    EXPECT_EQ(ProcessImageCallback(nullptr, &info), 0);
    EXPECT_EQ(read("STATUS"), ADStatusIdle);
    EXPECT_EQ(m_pCamera->ProcessImage(&info), asynError);
    EXPECT_EQ(read("STATUS"), ADStatusError);
    EXPECT_EQ(read("NIMAGES_COUNTER"), 0);
    EXPECT_EQ(m_pPlugin->count(), 0u);
}

// An image record shorter than the array it fills would leave stale pixels: not delivered, but
// counted against the acquisition.
TEST_F(CameraAcquire, ShortImageRecordsAreNotDelivered)
{
    sim::Record empty;
    empty.dest = sim::ImageDest;
    sim::Record oneByteShort = sim::imageRecord(width, height, 12, 0);
    oneByteShort.payload.pop_back();
    const sim::Record shortImages[] = {sim::imageRecord(width, height - 1, 12, 0), oneByteShort, empty};
    const int numShort = static_cast<int>(sizeof(shortImages) / sizeof(shortImages[0]));
    write("NIMAGES", numShort + 1);
    write("IMAGE_MODE", ADImageMultiple);
    ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
    std::string out, want;
    {
        ConsoleCapture cap;
        for (int i = 0; i < numShort; ++i) {
            const uint32_t pulseID = static_cast<uint32_t>(i + 1);
            ASSERT_TRUE(m_pCard->injectSuperFrame(lane, {sim::timingRecord(3000, pulseID, 0), shortImages[i]}));
            want += "vyxCamlink::LoadNDArray: acq image of " + std::to_string(shortImages[i].payload.size()) +
                    " bytes is shorter than its array of 2048 bytes!\n"
                    "vyxCamlink::ProcessImage: LoadNDArray error for pulseID " + std::to_string(pulseID) + "\n";
        }
        ASSERT_TRUE(m_pCard->injectSuperFrame(lane, {sim::timingRecord(3000, static_cast<uint32_t>(numShort + 1), 0),
                                                     sim::imageRecord(width, height, 12, 0)}));
        EXPECT_TRUE(waitForValue(*m_pAcquire, 0));
        out = cap.stdoutText();
    }
    EXPECT_EQ(out, want);
    EXPECT_NE(want.find(" 2047 bytes "), std::string::npos);
    ASSERT_EQ(m_pPlugin->count(), 1u);
    EXPECT_EQ(m_pPlugin->received()[0].uniqueId, numShort + 1);
    expectTestPattern(m_pPlugin->received()[0], 12);
    EXPECT_EQ(read("NIMAGES_COUNTER"), numShort + 1);
    EXPECT_EQ(read("ARRAY_COUNTER"), 1);
}

TEST_F(CameraAcquire, UnlimitedUntilStopped)
{
    struct Case { int imageMode; int numImages; };
    // Continuous mode disregards the image count of 0, and a negative count makes multiple mode
    // unlimited too.
    const Case cases[] = {{ADImageContinuous, 0}, {ADImageMultiple, -2}};
    startFlow();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.imageMode);
        write("NIMAGES", c.numImages);
        write("IMAGE_MODE", c.imageMode);
        const size_t before = m_pPlugin->count();
        ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
        // Six arrays are more than either case's image count could account for, so the acquisition
        // has not ended by itself.
        ASSERT_TRUE(m_pPlugin->waitForCount(before + 6, 10.0));
        EXPECT_EQ(read("ACQUIRE"), 1);
        EXPECT_EQ(read("STATUS"), ADStatusSaving);
        ASSERT_EQ(m_pAcquire->writeInt32(0), asynSuccess);
        const size_t atStop = m_pPlugin->count();
        letImagesPass();
        // An image already inside the image path when the callback was cancelled still completes.
        EXPECT_LE(m_pPlugin->count(), atStop + 1);
        EXPECT_EQ(read("ACQUIRE"), 0);
        EXPECT_TRUE(waitForValue(*m_pStatus, ADStatusIdle));
    }
}

TEST_F(CameraAcquire, InjectedStampsReachTheArray)
{
    write("NIMAGES", 3);
    write("IMAGE_MODE", ADImageMultiple);
    ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
    // The first value has bits above the low 17, the second has exactly those 17 bits set, and the
    // third is the largest valid nanosecond count. Its unique ID is 999999999 & 0x1ffff = 51711.
    const uint32_t nsecs[] = {0x12345678, 0x0001ffff, 999999999};
    // The lane's gate stays closed here, so the three injected frames are the only images and
    // their order is known. Each frame carries its timing record ahead of the image that the stamp
    // belongs to.
    for (uint32_t nsec : nsecs)
        ASSERT_TRUE(m_pCard->injectSuperFrame(lane, {sim::timingRecord(1000000000u, nsec, 0),
                                                     sim::imageRecord(width, height, 12, nsec)}));
    ASSERT_TRUE(m_pPlugin->waitForCount(3, 10.0));
    EXPECT_TRUE(waitForValue(*m_pAcquire, 0));
    const std::vector<NDArrayClient::Received> arrays = m_pPlugin->received();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(arrays[i].epicsTS.secPastEpoch, 1000000000u);
        EXPECT_EQ(arrays[i].epicsTS.nsec, nsecs[i]);
        EXPECT_EQ(arrays[i].uniqueId, static_cast<int>(nsecs[i] & 0x1ffff));
        // 1631152000 is the injected 1000000000 seconds plus the 631152000 between the two epochs.
        EXPECT_DOUBLE_EQ(arrays[i].timeStamp, 1631152000.0 + nsecs[i] * 1e-9);
        expectTestPattern(arrays[i], 12);
    }
}

TEST_F(CameraAcquireEightBit, EightBitCameraGivesBytes)
{
    // The bit count is changed directly in the camera, under its port lock. The disconnect and
    // connect that follow come before the data type and bit depth are read, as it is after them
    // that 8-bit values are expected.
    m_pCamera->lock();
    vyxCamlinkTestPeer::setNumBits(m_pCamera, 8);
    m_pCamera->unlock();
    AsynClient common("acq", 0, "ACQUIRE");
    {
        ConsoleCapture cap;
        ASSERT_EQ(common.disconnect(), asynSuccess);
        ASSERT_EQ(common.connect(), asynSuccess);
    }
    EXPECT_EQ(read("DATA_TYPE"), NDUInt8);
    EXPECT_EQ(read("BITS_PER_PIXEL"), 8);
    startFlow();
    ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
    ASSERT_TRUE(m_pPlugin->waitForCount(1, 10.0));
    const NDArrayClient::Received array = m_pPlugin->received()[0];
    EXPECT_EQ(array.dataType, NDUInt8);
    EXPECT_EQ(array.bitsPerPixel, 8);
    expectTestPattern(array, 8);
}

TEST_F(CameraAcquire, RegionGivesDimensions)
{
    ASSERT_EQ(write("CLCAM_SIZE_X", 20), asynSuccess);
    ASSERT_EQ(write("CLCAM_MIN_X", 50), asynSuccess);
    ASSERT_EQ(write("CLCAM_BIN_Y", 2), asynSuccess);
    startFlow();
    ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
    ASSERT_TRUE(m_pPlugin->waitForCount(1, 10.0));
    const NDArrayClient::Received array = m_pPlugin->received()[0];
    // The region would end at 50 + 20 = 70, past the 64-pixel width, so the reported size is cut
    // to 14 with the offset kept at 50. Binning by 2 is reported but does not halve the height.
    EXPECT_EQ(array.dims[0].size, width - 50);
    EXPECT_EQ(array.dims[0].offset, 50u);
    EXPECT_EQ(array.dims[1].size, height);
    EXPECT_EQ(array.dims[1].offset, 0u);
    EXPECT_EQ(array.dims[1].binning, 2);
    // The array holds 20 x 16 pixels: the copy of the 64 x 16 image stops there, unchanged.
    ASSERT_EQ(array.dataSize, 20u * height * 2);
    ASSERT_EQ(array.pixels.size(), array.dataSize);
    const uint32_t first = static_cast<uint8_t>(array.pixels[0]) | (static_cast<uint8_t>(array.pixels[1]) << 8);
    // The copy is unbroken, so pixel k of the array is pixel k of the 64-wide image: k = 70 is x
    // 6, y 1 and must be first + 7. The 640 bytes hold 320 pixels, the first five rows of the
    // image.
    for (size_t k = 0; k < array.dataSize / 2; ++k) {
        const uint32_t value = static_cast<uint8_t>(array.pixels[2 * k]) | (static_cast<uint8_t>(array.pixels[2 * k + 1]) << 8);
        ASSERT_EQ(value, (first + k % width + k / width) & 0xfff) << "pixel " << k;
    }
}

TEST_F(CameraAcquire, NoArrayCallbacksStillCount)
{
    // Setup switched the callbacks on. With them off no array reaches the plugin, yet the images
    // must still be counted and must still end the acquisition.
    write("ARRAY_CALLBACKS", 0);
    write("NIMAGES", 3);
    write("IMAGE_MODE", ADImageMultiple);
    startFlow();
    ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
    EXPECT_TRUE(waitForValue(*m_pAcquire, 0));
    EXPECT_EQ(m_pPlugin->count(), 0u);
    EXPECT_EQ(read("ARRAY_COUNTER"), 3);
    EXPECT_EQ(read("NIMAGES_COUNTER"), 3);
}

TEST_F(CameraAcquireSmallPool, PoolTooSmallDropsImages)
{
    ConsoleCapture cap;
    acquireFromFlow(2);
    const std::string err = cap.stderrText();
    EXPECT_EQ(countOf(err, "vyxCamlink::AllocNDArray: NULL NDArray ptr!\n"), 2u) << err;
    EXPECT_EQ(m_pPlugin->count(), 0u);
    EXPECT_EQ(read("NIMAGES_COUNTER"), 2);
    EXPECT_EQ(read("ARRAY_COUNTER"), 0);
    EXPECT_EQ(read("STATUS"), ADStatusIdle);
}

TEST_F(CameraAcquire, PendingRequestAtAnImage)
{
    // Writing the size only marks a reconfiguration as pending. The next image reports this once
    // and clears the mark without applying the request, so the array is still 64 wide and not 32.
    ASSERT_EQ(write("SIZE_X", 32), asynSuccess);
    EXPECT_TRUE(m_pCamera->IsReconfigPending());
    ConsoleCapture cap;
    startFlow();
    ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
    ASSERT_TRUE(m_pPlugin->waitForCount(1, 10.0));
    EXPECT_TRUE(waitForValue(*m_pAcquire, 0));
    EXPECT_EQ(cap.stdoutText(), "vyxCamlink::ProcessImage: TODO: Reconfig flag still active!\n");
    EXPECT_FALSE(underPortLock<bool>(m_pCamera, [this] { return m_pCamera->IsReconfigPending(); }));
    EXPECT_EQ(m_pPlugin->received()[0].dims[0].size, width);
}

TEST_F(CameraAcquire, DuplicateStampsInExternalTrigger)
{
    struct Case { int triggerMode; size_t duplicateLines; };
    // Each round injects nanoseconds 0x500, 0x500 and 0x1ffff. With the external trigger the
    // second image repeats a stamp and the third has an invalid pulse ID, one message each; in
    // free run neither is reported.
    const Case cases[] = {{vyxCamlink::TRIGMODE_EXT, 1}, {vyxCamlink::TRIGMODE_FREERUN, 0}};
    AsynClient traced("acq", 0, "ACQUIRE");
    // Flow tracing is added for this port while the messages are counted, and the mask is put back
    // to errors alone at the end.
    pasynTrace->setTraceMask(traced.user(), ASYN_TRACE_ERROR | ASYN_TRACE_FLOW);
    write("NIMAGES", 3);
    write("IMAGE_MODE", ADImageMultiple);
    size_t delivered = 0;
    uint32_t sec = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "trigger mode " << c.triggerMode);
        write("CLCAM_TRIGGER_MODE", c.triggerMode);
        // A new second for each round keeps its stamps from matching those of the round before.
        ++sec;
        std::string err;
        {
            ConsoleCapture cap;
            ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE(m_pCard->injectSuperFrame(lane, {sim::timingRecord(sec, i == 2 ? 0x1ffff : 0x500, 0),
                                                             sim::imageRecord(width, height, 12, 0)}));
            // The messages are only reports: the images with repeated or invalid stamps are
            // delivered like the others.
            delivered += 3;
            ASSERT_TRUE(m_pPlugin->waitForCount(delivered, 10.0));
            EXPECT_TRUE(waitForValue(*m_pAcquire, 0));
            err = cap.stderrText();
        }
        EXPECT_EQ(countOf(err, "vyxCamlink::CkDupTimeStamp: Duplicate TimeStamp "), c.duplicateLines) << err;
        // Pulse ID 1280 is 0x500, the low 17 bits of the repeated nanoseconds.
        EXPECT_EQ(countOf(err, ", pulseID 1280\n"), c.duplicateLines) << err;
        EXPECT_EQ(countOf(err, "vyxCamlink::CkDupTimeStamp: TimeStamp "), c.duplicateLines) << err;
        EXPECT_EQ(countOf(err, ", invalid pulseID 0x1FFFF\n"), c.duplicateLines) << err;
    }
    EXPECT_EQ(m_pPlugin->received().back().uniqueId, 0x1ffff);
    pasynTrace->setTraceMask(traced.user(), ASYN_TRACE_ERROR);
}

TEST_F(CameraAcquire, DisconnectAndReconnect)
{
    startFlow();
    write("IMAGE_MODE", ADImageContinuous);
    ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
    ASSERT_TRUE(m_pPlugin->waitForCount(2, 10.0));
    ASSERT_EQ(m_pAcquire->writeInt32(0), asynSuccess);
    quiesce();
    ASSERT_EQ(write("SIZE_X", 40), asynSuccess);
    const vyxClDevPtr pDev = m_pCamera->GetDev();
    const int reconfigs = read("CLCAM_RECFG_CNT");
    const size_t mark = m_pStatus->updates().size();
    AsynClient common("acq", 0, "STATUS");
    std::string out;
    DEBUG_VYX_CAMLINK = 1;
    {
        ConsoleCapture cap;
        ASSERT_EQ(common.disconnect(), asynSuccess);
        EXPECT_FALSE(common.isConnected());
        ASSERT_EQ(common.connect(), asynSuccess);
        out = cap.stdoutText();
    }
    EXPECT_TRUE(common.isConnected());
    EXPECT_EQ(statusesSince(mark), (std::vector<int>{ADStatusDisconnected, ADStatusInitializing, ADStatusIdle}));
    EXPECT_EQ(m_pCamera->GetDev(), pDev);
    EXPECT_EQ(read("CLCAM_RECFG_CNT"), reconfigs + 1);
    EXPECT_EQ(read("CLCAM_SIZE_X"), 40);
    EXPECT_EQ(read("SIZE_X"), static_cast<int>(width));
    EXPECT_NE(out.find("VyxCamlink vyxCamlink::disconnect: VYX Framegrabber acq 0 disconnected!\n"), std::string::npos);
    EXPECT_NE(out.find("vyxCamlink::_Reopen: acq old Dev closed.\n"), std::string::npos);
    EXPECT_NE(out.find("VyxCamlink vyxCamlink::ConnectCamera: VYX Framegrabber acq connected!\n"), std::string::npos);
    {
        ConsoleCapture cap;
        m_pCamera->lock();
        EXPECT_EQ(m_pCamera->ConnectCamera(), asynSuccess);
        m_pCamera->unlock();
        EXPECT_EQ(cap.stdoutText(), "vyxCamlink::ConnectCamera: acq in thread " + std::string(epicsThreadGetNameSelf()) +
                                        " ...\nvyxCamlink::ConnectCamera: acq already connected.\n");
    }
    DEBUG_VYX_CAMLINK = 0;
    // Acquisition works again on the same device.
    startFlow();
    const size_t before = m_pPlugin->count();
    ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
    ASSERT_TRUE(m_pPlugin->waitForCount(before + 2, 10.0));
}

// An asyn record at address -1 disconnects the port as a whole; asyn connects it again at once,
// and the camera comes back as after a disconnection of its own address.
TEST_F(CameraAcquire, PortDisconnectedAsAWholeComesBack)
{
    const vyxClDevPtr pDev = m_pCamera->GetDev();
    const int reconfigs = read("CLCAM_RECFG_CNT");
    const size_t mark = m_pStatus->updates().size();
    AsynClient wholePort("acq", -1);
    AsynClient camera("acq", 0);
    {
        ConsoleCapture cap;
        ASSERT_EQ(wholePort.disconnect(), asynSuccess);
    }
    EXPECT_TRUE(wholePort.isConnected());
    EXPECT_TRUE(camera.isConnected());
    EXPECT_EQ(statusesSince(mark), (std::vector<int>{ADStatusDisconnected, ADStatusInitializing, ADStatusIdle}));
    EXPECT_EQ(m_pCamera->GetDev(), pDev);
    EXPECT_EQ(read("CLCAM_RECFG_CNT"), reconfigs + 1);
    const size_t before = m_pPlugin->count();
    acquireFromFlow(2);
    EXPECT_TRUE(m_pPlugin->waitForCount(before + 2, 10.0));
}

// A disconnection of the camera's address or of the whole port ends a running acquisition as a
// stop ends it. While the address stays down, asyn still hands an Acquire to the driver (a
// device support request has no timeout callback): the start is refused, and the record that
// wrote it reads 0 again. asyn's next connection brings the camera back; Acquire gives images.
TEST_F(CameraAcquire, DisconnectionEndsAcquisitionAndRefusesAStartUntilConnected)
{
    struct Case { int addr; bool fDownAfterwards; };
    const Case cases[] = {{0, true}, {-1, false}};
    const std::string refusal = "vyxCamlink::writeInt32: acq camera not connected, acquisition not started!\n";
    startFlow();
    write("IMAGE_MODE", ADImageContinuous);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "address " << c.addr);
        ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
        ASSERT_TRUE(m_pPlugin->waitForCount(m_pPlugin->count() + 2, 10.0));
        AsynClient link("acq", c.addr);
        const size_t mark = m_pStatus->updates().size();
        {
            ConsoleCapture cap;
            ASSERT_EQ(link.disconnect(), asynSuccess);
        }
        const size_t atStop = m_pPlugin->count();
        EXPECT_EQ(m_pAcquire->updates().back().ival, 0);
        // An image in flight at the mark posts its own statuses around the stop's.
        std::vector<int> statuses = statusesSince(mark);
        statuses.erase(std::remove_if(statuses.begin(), statuses.end(),
                                      [](int s) { return s == ADStatusSaving || s == ADStatusReadout; }),
                       statuses.end());
        ASSERT_GE(statuses.size(), 2u);
        EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 2),
                  (std::vector<int>{ADStatusIdle, ADStatusDisconnected}));
        EXPECT_EQ(m_pAcquire->isConnected(), !c.fDownAfterwards);

        if (c.fDownAfterwards) {
            const size_t updates = m_pAcquire->updates().size();
            std::string err;
            {
                ConsoleCapture cap;
                EXPECT_EQ(m_pAcquire->writeInt32(1), asynError);
                err = cap.stderrText();
            }
            ASSERT_FALSE(m_pAcquire->isConnected()) << "the start came after asyn's two seconds of hold-off";
            EXPECT_EQ(countOf(err, refusal), 2u) << err;
            ASSERT_GT(m_pAcquire->updates().size(), updates);
            EXPECT_EQ(m_pAcquire->updates().back().ival, 0);
            EXPECT_EQ(read("ACQUIRE"), 0);
        }
        letImagesPass();
        // An image already inside the image path when the callback was cancelled still completes.
        EXPECT_LE(m_pPlugin->count(), atStop + 1);
        EXPECT_FALSE(underPortLock<bool>(m_pCamera, [this] { return m_pCamera->IsAcquiring(); }));
        EXPECT_EQ(underPortLock<int>(m_pCamera, [this] { return m_pCamera->GetAcquireCount(); }), 0);

        // Refused until asyn's hold-off has passed and a request connects the camera again.
        const size_t before = m_pPlugin->count();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        asynStatus status = asynError;
        while (status != asynSuccess && std::chrono::steady_clock::now() < deadline) {
            ConsoleCapture cap;
            status = m_pAcquire->writeInt32(1);
            if (status != asynSuccess)
                epicsThreadSleep(0.05);
        }
        ASSERT_EQ(status, asynSuccess);
        EXPECT_TRUE(m_pAcquire->isConnected());
        ASSERT_TRUE(m_pPlugin->waitForCount(before + 2, 10.0));
        EXPECT_EQ(read("ACQUIRE"), 1);
        ASSERT_EQ(m_pAcquire->writeInt32(0), asynSuccess);
    }
}

// A connection request while the camera is connected changes nothing: images keep flowing. A
// reopen or reconfigure, which cancels the image callback and stops the trigger, ends a running
// acquisition as a stop ends it; a new Acquire gives images.
TEST_F(CameraAcquire, ReconnectionWhileAcquiringLeavesAConsistentState)
{
    AsynClient camera("acq", 0);
    enum Action { Connect, Reopen, Reconfigure };
    struct Case { const char* what; Action action; bool fStillAcquiring; };
    const Case cases[] = {
        {"asyn's connect", Connect, true},
        {"Reopen", Reopen, false},
        {"Reconfigure", Reconfigure, false},
    };
    startFlow();
    write("IMAGE_MODE", ADImageContinuous);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
        ASSERT_TRUE(m_pPlugin->waitForCount(m_pPlugin->count() + 2, 10.0));
        {
            ConsoleCapture cap;
            if (c.action == Connect) {
                EXPECT_EQ(camera.connect(), asynSuccess);
            } else {
                // Under the port lock, as a connection runs them.
                m_pCamera->lock();
                EXPECT_EQ(c.action == Reopen ? m_pCamera->Reopen() : m_pCamera->Reconfigure(), 0);
                m_pCamera->unlock();
            }
        }
        const size_t atAction = m_pPlugin->count();
        if (c.fStillAcquiring) {
            EXPECT_TRUE(m_pPlugin->waitForCount(atAction + 2, 10.0));
            EXPECT_EQ(read("ACQUIRE"), 1);
        } else {
            EXPECT_EQ(m_pAcquire->updates().back().ival, 0);
            letImagesPass();
            EXPECT_LE(m_pPlugin->count(), atAction + 1);
            EXPECT_EQ(read("ACQUIRE"), 0);
            EXPECT_TRUE(waitForValue(*m_pStatus, ADStatusIdle));
            EXPECT_EQ(underPortLock<int>(m_pCamera, [this] { return m_pCamera->GetAcquireCount(); }), 0);
        }
        ASSERT_EQ(m_pAcquire->writeInt32(0), asynSuccess);
    }
    const size_t before = m_pPlugin->count();
    ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
    EXPECT_TRUE(m_pPlugin->waitForCount(before + 2, 10.0));
}

// Inside the array callbacks another thread can take the camera's port lock (the image path
// releases it there), while the image path still holds the camera's state for itself.
TEST_F(CameraAcquire, ArrayCallbacksRunWithoutThePortLock)
{
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<std::thread> lockers;
    size_t calls = 0;
    size_t lockedOut = 0;
    {
        ArraySubscription probe("acq", [&](NDArray*) {
            // The promise is shared because the callback may give up after 10 s while the locker
            // still waits for the port lock; the locker then needs it after this function has
            // returned.
            auto pTaken = std::make_shared<std::promise<void>>();
            std::future<void> taken = pTaken->get_future();
            // A separate thread must try the lock: the port's mutex is recursive, so the
            // callback's own thread could take it even while holding it.
            std::thread locker([this, pTaken] {
                m_pCamera->lock();
                m_pCamera->unlock();
                pTaken->set_value();
            });
            const bool fFree = taken.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            std::lock_guard<std::mutex> guard(mutex);
            // The thread is kept for joining later. Joining it here would block for good if the
            // image path still held the lock.
            lockers.push_back(std::move(locker));
            ++calls;
            lockedOut += fFree ? 0 : 1;
            cond.notify_all();
        });
        startFlow();
        ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
        // The 30 s exceed the callback's own 10 s limit, so a callback that was locked out is
        // still counted and reported.
        ASSERT_TRUE(waitFor(mutex, cond, [&] { return calls >= 1; }, 30.0));
        EXPECT_TRUE(waitForValue(*m_pAcquire, 0));
        // The receive thread has to finish with the probe before the probe goes out of scope;
        // after that the counters are read without the mutex.
        quiesce();
    }
    for (std::thread& locker : lockers)
        locker.join();
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(lockedOut, 0u);
}

// Acquisitions started and stopped from this thread while images arrive on the receive thread.
TEST_F(CameraAcquire, StartStopWhileImagesArrive)
{
    m_pCard->setFrameRate(lane, 2000);
    startFlow();
    for (int cycle = 0; cycle < 40; ++cycle) {
        // The mix lets some acquisitions end by themselves while others are stopped midway: cycle
        // 0 is continuous, cycle 1 asks for two images and cycle 4 for one.
        write("IMAGE_MODE", cycle % 3 == 0 ? ADImageContinuous : ADImageMultiple);
        write("NIMAGES", 1 + cycle % 4);
        const size_t before = m_pPlugin->count();
        ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
        ASSERT_TRUE(m_pPlugin->waitForCount(before + 1, 10.0));
        ASSERT_EQ(m_pAcquire->writeInt32(0), asynSuccess);
        // This write competes with an image that may still be updating the same counter on the
        // receive thread.
        ASSERT_EQ(write("ARRAY_COUNTER", 0), asynSuccess);
    }
    letImagesPass();
    EXPECT_EQ(read("ACQUIRE"), 0);
    EXPECT_EQ(read("STATUS"), ADStatusIdle);
}

// Run by ExitHookEndsContinuousAcquisition in a child process: the exit hooks run only once.
TEST_F(CameraAcquire, DISABLED_ExitHookChild)
{
    write("IMAGE_MODE", ADImageContinuous);
    startFlow();
    ASSERT_EQ(m_pAcquire->writeInt32(1), asynSuccess);
    ASSERT_TRUE(m_pPlugin->waitForCount(2, 10.0));
    // Runs the registered exit hooks without ending the process, so their effect can be checked
    // here. The acquire count is 0 at once, but the idle status and ACQUIRE 0 have to be waited
    // for, as they follow with an image.
    epicsExitCallAtExits();
    const size_t atHook = m_pPlugin->count();
    EXPECT_EQ(underPortLock<int>(m_pCamera, [this] { return m_pCamera->GetAcquireCount(); }), 0);
    EXPECT_TRUE(waitForValue(*m_pStatus, ADStatusIdle));
    EXPECT_TRUE(waitForValue(*m_pAcquire, 0));
    EXPECT_FALSE(underPortLock<bool>(m_pCamera, [this] { return m_pCamera->IsAcquiring(); }));
    letImagesPass();
    // The next image ends the acquisition (one more may have been inside the image path).
    EXPECT_GE(m_pPlugin->count(), atHook);
    EXPECT_LE(m_pPlugin->count(), atHook + 2);
}

TEST(CameraExitHook, ExitHookEndsContinuousAcquisition)
{
    // Once the exit hooks have run, nothing points to the cameras, which are never deleted:
    // the child's leak check would count them.
    const char* pAsanOptions = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = pAsanOptions ? pAsanOptions : "";
    // Appended at the end, where it overrides an earlier setting of the same option; the child
    // inherits it through the environment.
    setenv("ASAN_OPTIONS", (asanOptions + ":detect_leaks=0").c_str(), 1);
    // The test program starts itself again, with the filter picking the one disabled test that
    // must have a process of its own.
    const ChildResult result = runChild({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                         "--gtest_filter=CameraAcquire.DISABLED_ExitHookChild"});
    // The variable is put back as it was, or removed if it was not set, so later tests see the
    // same environment.
    if (pAsanOptions)
        setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // An exit code of 0 is not enough, since a filter that matches no test also gives 0; this line
    // shows that the one test really ran.
    EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
}

}
