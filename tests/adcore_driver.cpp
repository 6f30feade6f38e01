// ADDriver and asynNDArrayDriver: the standard parameters in ADCore's creation order with the
// bits-per-pixel parameter, their start values, the pool parameters, the base writes, and the
// array callbacks that reach a plugin.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "ADDriver.h"
#include "AsynClient.h"
#include "ConsoleCapture.h"
#include "NDArrayClient.h"

#ifndef ND_HAS_BITS_PER_PIXEL
#error "NDArray.h must announce the bits-per-pixel field"
#endif

namespace {

// Runs a small ADDriver subclass against clients that find it by port name, and checks parameters,
// writes, reports and array delivery from the outside. Each test builds its own TestDetector on a
// port named after the running test, so the ports of different tests do not clash. Clients and
// plugins attach after the detector exists and, being declared later, are destroyed before it.
// Array tests follow one reference through deliver(), the plugin and releaseLast(), and then read
// the pool's counters to see where the array ended up.
std::string testPortName()
{
    return std::string("ad_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// A detector with one parameter of its own that hands arrays to its plugins as drivers do.
class TestDetector : public ADDriver {
public:
    // The zero before maxMemory sets no limit on the number of buffers, and a maxMemory of 0 sets
    // none on the bytes either.
    TestDetector(const std::string &name, size_t maxMemory)
        : ADDriver(name.c_str(), 1, 0, 0, maxMemory, 0, 0, ASYN_CANBLOCK, 1, 0, 0)
    {
        // Runs after the base constructors have created theirs, so this parameter takes the first
        // index behind the standard ones.
        createParam("OWN", asynParamInt32, &m_own);
    }

    // Allocates, fills and delivers one 4 x 2 array; the driver keeps its reference in pArrays[0].
    NDArray *deliver(int uniqueId)
    {
        size_t dims[2] = {4, 2};
        lock();
        // With no data size or buffer given, the pool works out the size itself: 4 x 2 pixels of
        // two bytes are 16 bytes. A null result skips the delivery and is handed to the caller.
        NDArray *pArray = pNDArrayPool->alloc(2, dims, NDUInt16, 0, nullptr);
        if (pArray) {
            pArray->bitsPerPixel = 12;
            pArray->uniqueId = uniqueId;
            pArray->epicsTS = {1000u, static_cast<epicsUInt32>(uniqueId)};
            epicsUInt16 *pPixels = static_cast<epicsUInt16 *>(pArray->pData);
            // The values name both array and position: array 2 holds 200 to 207, so a mixed-up or
            // shifted buffer shows in a single pixel.
            for (int i = 0; i < 8; i++)
                pPixels[i] = static_cast<epicsUInt16>(uniqueId * 100 + i);
            // The slot's old reference must be given back before it is overwritten, or that array
            // could never return to the pool. On the first delivery the slot is still empty.
            if (pArrays[0])
                pArrays[0]->release();
            pArrays[0] = pArray;
            // The port lock is not held during the callbacks, so a plugin that needs the port
            // cannot deadlock with the driver. It is taken again afterwards so that the final
            // unlock balances on both paths.
            unlock();
            doCallbacksGenericPointer(pArray, NDArrayData, 0);
            lock();
        }
        unlock();
        // The pointer comes without a reference of its own. It stays usable only while pArrays[0]
        // or a plugin still holds the array.
        return pArray;
    }

    // Gives up the driver's reference to the last array. Clearing the slot makes a second call
    // harmless and keeps the next deliver() from releasing the same array twice.
    void releaseLast()
    {
        lock();
        if (pArrays[0])
            pArrays[0]->release();
        pArrays[0] = nullptr;
        unlock();
    }

    // Holds -1, which is no valid index, until createParam fills it in.
    int m_own = -1;
};

// The row number is the expected parameter index, so the order of the table is part of the test:
// inserting or moving one row shifts the expectation for the rows behind it.
TEST(AdcoreDriver, StandardParametersInCreationOrder)
{
    TestDetector detector(testPortName(), 0);
    struct Case { const char *drvInfo; asynParamType type; };
    const Case cases[] = {
        {"PORT_NAME_SELF", asynParamOctet},
        {"ADCORE_VERSION", asynParamOctet},
        {"DRIVER_VERSION", asynParamOctet},
        {"MANUFACTURER", asynParamOctet},
        {"MODEL", asynParamOctet},
        {"SERIAL_NUMBER", asynParamOctet},
        {"SDK_VERSION", asynParamOctet},
        {"FIRMWARE_VERSION", asynParamOctet},
        {"ACQUIRE", asynParamInt32},
        {"ACQUIRE_BUSY", asynParamInt32},
        {"WAIT_FOR_PLUGINS", asynParamInt32},
        {"ARRAY_SIZE_X", asynParamInt32},
        {"ARRAY_SIZE_Y", asynParamInt32},
        {"ARRAY_SIZE_Z", asynParamInt32},
        {"ARRAY_SIZE", asynParamInt32},
        {"ARRAY_NDIMENSIONS", asynParamInt32},
        {"ARRAY_DIMENSIONS", asynParamInt32},
        {"DATA_TYPE", asynParamInt32},
        {"BITS_PER_PIXEL", asynParamInt32},
        {"COLOR_MODE", asynParamInt32},
        {"UNIQUE_ID", asynParamInt32},
        {"TIME_STAMP", asynParamFloat64},
        {"EPICS_TS_SEC", asynParamInt32},
        {"EPICS_TS_NSEC", asynParamInt32},
        {"BAYER_PATTERN", asynParamInt32},
        {"CODEC", asynParamOctet},
        {"COMPRESSED_SIZE", asynParamInt32},
        {"ARRAY_COUNTER", asynParamInt32},
        {"FILE_PATH", asynParamOctet},
        {"FILE_PATH_EXISTS", asynParamInt32},
        {"FILE_NAME", asynParamOctet},
        {"FILE_NUMBER", asynParamInt32},
        {"FILE_TEMPLATE", asynParamOctet},
        {"AUTO_INCREMENT", asynParamInt32},
        {"FULL_FILE_NAME", asynParamOctet},
        {"FILE_FORMAT", asynParamInt32},
        {"AUTO_SAVE", asynParamInt32},
        {"WRITE_FILE", asynParamInt32},
        {"READ_FILE", asynParamInt32},
        {"WRITE_MODE", asynParamInt32},
        {"WRITE_STATUS", asynParamInt32},
        {"WRITE_MESSAGE", asynParamOctet},
        {"NUM_CAPTURE", asynParamInt32},
        {"NUM_CAPTURED", asynParamInt32},
        {"CAPTURE", asynParamInt32},
        {"DELETE_DRIVER_FILE", asynParamInt32},
        {"FILE_LAZY_OPEN", asynParamInt32},
        {"CREATE_DIR", asynParamInt32},
        {"FILE_TEMP_SUFFIX", asynParamOctet},
        {"ND_ATTRIBUTES_FILE", asynParamOctet},
        {"ND_ATTRIBUTES_STATUS", asynParamInt32},
        {"ND_ATTRIBUTES_MACROS", asynParamOctet},
        {"ARRAY_DATA", asynParamGenericPointer},
        {"ARRAY_CALLBACKS", asynParamInt32},
        {"POOL_MAX_BUFFERS", asynParamInt32},
        {"POOL_ALLOC_BUFFERS", asynParamInt32},
        {"POOL_FREE_BUFFERS", asynParamInt32},
        {"POOL_MAX_MEMORY", asynParamFloat64},
        {"POOL_USED_MEMORY", asynParamFloat64},
        {"POOL_EMPTY_FREELIST", asynParamInt32},
        {"NUM_QUEUED_ARRAYS", asynParamInt32},
        {"GAIN", asynParamFloat64},
        {"BIN_X", asynParamInt32},
        {"BIN_Y", asynParamInt32},
        {"MIN_X", asynParamInt32},
        {"MIN_Y", asynParamInt32},
        {"SIZE_X", asynParamInt32},
        {"SIZE_Y", asynParamInt32},
        {"MAX_SIZE_X", asynParamInt32},
        {"MAX_SIZE_Y", asynParamInt32},
        {"REVERSE_X", asynParamInt32},
        {"REVERSE_Y", asynParamInt32},
        {"FRAME_TYPE", asynParamInt32},
        {"IMAGE_MODE", asynParamInt32},
        {"NEXPOSURES", asynParamInt32},
        {"NEXPOSURES_COUNTER", asynParamInt32},
        {"NIMAGES", asynParamInt32},
        {"NIMAGES_COUNTER", asynParamInt32},
        {"ACQ_TIME", asynParamFloat64},
        {"ACQ_PERIOD", asynParamFloat64},
        {"TIME_REMAINING", asynParamFloat64},
        {"STATUS", asynParamInt32},
        {"TRIGGER_MODE", asynParamInt32},
        {"SHUTTER_CONTROL", asynParamInt32},
        {"SHUTTER_CONTROL_EPICS", asynParamInt32},
        {"SHUTTER_STATUS", asynParamInt32},
        {"SHUTTER_MODE", asynParamInt32},
        {"SHUTTER_OPEN_DELAY", asynParamFloat64},
        {"SHUTTER_CLOSE_DELAY", asynParamFloat64},
        {"TEMPERATURE", asynParamFloat64},
        {"TEMPERATURE_ACTUAL", asynParamFloat64},
        {"READ_STATUS", asynParamInt32},
        {"STATUS_MESSAGE", asynParamOctet},
        {"STRING_TO_SERVER", asynParamOctet},
        {"STRING_FROM_SERVER", asynParamOctet},
    };
    // Guards the fixed bound of the loop below, which reads rows 0 to 94; a table of another
    // length has to stop the test here.
    ASSERT_EQ(95u, sizeof(cases) / sizeof(cases[0]));
    for (int index = 0; index < 95; index++) {
        int found = -1;
        // Neither this type nor the index -1 is expected by a row, so a lookup that sets nothing
        // shows up as a mismatch.
        asynParamType type = asynParamNotDefined;
        EXPECT_EQ(asynSuccess, detector.findParam(cases[index].drvInfo, &found)) << cases[index].drvInfo;
        EXPECT_EQ(index, found) << cases[index].drvInfo;
        // Asks by row number and not by the index just found, so the type check does not depend on
        // the name lookup.
        detector.getParamType(index, &type);
        EXPECT_EQ(cases[index].type, type) << cases[index].drvInfo;
    }
    // The standard parameters take 0 to 94, which leaves 95 for the driver's first own one.
    EXPECT_EQ(95, detector.m_own);
}

TEST(AdcoreDriver, StartValuesAndUndefinedParameters)
{
    TestDetector detector(testPortName(), 0);
    // An undefined parameter is a valid expectation here: the row then gives asynParamUndefined as
    // the status, together with the value the read must still deliver.
    struct IntCase { const char *drvInfo; asynStatus status; epicsInt32 value; };
    const IntCase ints[] = {
        {"ACQUIRE", asynSuccess, 0},        {"ACQUIRE_BUSY", asynSuccess, 0},
        {"STATUS", asynSuccess, ADStatusIdle}, {"MAX_SIZE_X", asynSuccess, 1},
        {"ARRAY_COUNTER", asynSuccess, 0},  {"COLOR_MODE", asynSuccess, NDColorModeMono},
        {"ND_ATTRIBUTES_STATUS", asynSuccess, NDAttributesFileNotFound},
        {"POOL_ALLOC_BUFFERS", asynSuccess, 0}, {"DATA_TYPE", asynParamUndefined, 0},
        {"BITS_PER_PIXEL", asynParamUndefined, 0}, {"ARRAY_CALLBACKS", asynParamUndefined, 0},
        {"POOL_MAX_BUFFERS", asynParamUndefined, 0}, {"OWN", asynParamUndefined, 0},
    };
    for (const IntCase &c : ints) {
        AsynClient client(testPortName().c_str(), 0, c.drvInfo);
        // Starts at -1, which no row expects. For undefined parameters this proves that the read
        // stores 0 as well as returning its error status.
        epicsInt32 value = -1;
        EXPECT_EQ(c.status, client.readInt32(&value)) << c.drvInfo;
        EXPECT_EQ(c.value, value) << c.drvInfo;
    }
    struct TextCase { const char *drvInfo; const char *value; };
    // A null value stands for the port name, which is known only while the test runs and is filled
    // in at the comparison.
    const TextCase texts[] = {
        {"PORT_NAME_SELF", nullptr}, {"ADCORE_VERSION", "3.9.0"}, {"DRIVER_VERSION", "3.9.0"},
        {"FILE_TEMPLATE", "%s%s_%3.3d.dat"}, {"STATUS_MESSAGE", ""},
    };
    for (const TextCase &c : texts) {
        AsynClient client(testPortName().c_str(), 0, c.drvInfo);
        std::string value;
        EXPECT_EQ(asynSuccess, client.readString(value)) << c.drvInfo;
        EXPECT_EQ(c.value ? c.value : testPortName(), value) << c.drvInfo;
    }
}

TEST(AdcoreDriver, ArrayCallbacksReachThePlugin)
{
    TestDetector detector(testPortName(), 0);
    NDArrayClient plugin(testPortName().c_str());
    // Set before the first delivery, so that the plugin keeps a reference to both arrays and the
    // counts further down can be predicted.
    plugin.holdArrays(true);
    NDArray *pFirst = detector.deliver(1);
    NDArray *pSecond = detector.deliver(2);
    ASSERT_NE(nullptr, pFirst);
    ASSERT_NE(nullptr, pSecond);
    // Both arrays must have arrived before the list is read, because the loop indexes entries 0
    // and 1 without checking its length.
    ASSERT_TRUE(plugin.waitForCount(2, 5.0));
    int arrayData = -1;
    // The callback reason must be the index of this parameter. It is looked up by name so that the
    // check does not rest on a fixed number.
    detector.findParam("ARRAY_DATA", &arrayData);
    std::vector<NDArrayClient::Received> received = plugin.received();
    for (int i = 0; i < 2; i++) {
        const NDArrayClient::Received &r = received[i];
        EXPECT_EQ(arrayData, r.reason);
        EXPECT_EQ(i + 1, r.uniqueId);
        EXPECT_EQ(12, r.bitsPerPixel);
        EXPECT_EQ(NDUInt16, r.dataType);
        EXPECT_EQ(2, r.ndims);
        EXPECT_EQ(4u, r.dims[0].size);
        EXPECT_EQ(static_cast<epicsUInt32>(i + 1), r.epicsTS.nsec);
        // This is the driver's reference alone, so the count was noted before the plugin added the
        // one it holds.
        EXPECT_EQ(1, r.referenceCount);
        ASSERT_EQ(16u, r.pixels.size());
        epicsUInt16 pixel;
        // Byte 14 is where the last of the eight two-byte pixels starts, so 107 is expected for
        // the first array and 207 for the second. Copying avoids reading a 16-bit value through a
        // byte pointer.
        memcpy(&pixel, &r.pixels[14], sizeof(pixel));
        EXPECT_EQ((i + 1) * 100 + 7, pixel);
    }
    EXPECT_EQ(received[0].pArray, pFirst);
    EXPECT_EQ(2u, plugin.heldCount());
    // The second array is held by pArrays[0] and by the plugin. The first lost the driver's
    // reference when the second was delivered, so only the plugin's is left.
    EXPECT_EQ(2, pSecond->getReferenceCount());
    EXPECT_EQ(1, pFirst->getReferenceCount());

    // Drops the driver's hold on the second array; releaseHeld() then drops the last reference to
    // each, and both land on the free list.
    detector.releaseLast();
    plugin.releaseHeld();
    EXPECT_EQ(2, detector.pNDArrayPool->getNumFree());
}

TEST(AdcoreDriver, PoolParametersFollowThePool)
{
    TestDetector detector(testPortName(), 1 << 20);
    detector.deliver(1);
    // Nothing in the test touches the parameters after this release, so the free count can read 1
    // only if the parameter keeps up with the pool. The buffer counts as allocated and as free at
    // once.
    detector.releaseLast();
    struct Case { const char *drvInfo; epicsInt32 value; };
    const Case cases[] = {{"POOL_ALLOC_BUFFERS", 1}, {"POOL_FREE_BUFFERS", 1}};
    for (const Case &c : cases) {
        AsynClient client(testPortName().c_str(), 0, c.drvInfo);
        epicsInt32 value = -1;
        EXPECT_EQ(asynSuccess, client.readInt32(&value)) << c.drvInfo;
        EXPECT_EQ(c.value, value) << c.drvInfo;
    }
    AsynClient maxMemory(testPortName().c_str(), 0, "POOL_MAX_MEMORY");
    AsynClient usedMemory(testPortName().c_str(), 0, "POOL_USED_MEMORY");
    double megabytes = 0.0;
    EXPECT_EQ(asynSuccess, maxMemory.readFloat64(&megabytes));
    // The limit of 1 << 20 bytes is reported in units of 1048576 bytes. This and the 16 bytes
    // below are exact binary fractions, so comparing doubles for equality is sound.
    EXPECT_EQ(1.0, megabytes);
    EXPECT_EQ(asynSuccess, usedMemory.readFloat64(&megabytes));
    EXPECT_EQ(16.0 / 1048576.0, megabytes);

    AsynClient emptyFreeList(testPortName().c_str(), 0, "POOL_EMPTY_FREELIST");
    // The only buffer is already on the free list, so emptying the list brings the total to 0. An
    // array still referenced would have remained.
    EXPECT_EQ(asynSuccess, emptyFreeList.writeInt32(1));
    EXPECT_EQ(0, detector.pNDArrayPool->getNumBuffers());
}

TEST(AdcoreDriver, BaseWritesKeepBusyAndShutterInStep)
{
    TestDetector detector(testPortName(), 0);
    AsynClient acquire(testPortName().c_str(), 0, "ACQUIRE");
    AsynClient busy(testPortName().c_str(), 0, "ACQUIRE_BUSY");
    AsynClient shutterMode(testPortName().c_str(), 0, "SHUTTER_MODE");
    AsynClient shutter(testPortName().c_str(), 0, "SHUTTER_CONTROL");
    AsynClient shutterEpics(testPortName().c_str(), 0, "SHUTTER_CONTROL_EPICS");
    AsynClient own(testPortName().c_str(), 0, "OWN");
    // Subscribed before the first write, so the update lists below hold just what the writes
    // caused.
    ASSERT_EQ(asynSuccess, busy.subscribeInt32());
    ASSERT_EQ(asynSuccess, shutterEpics.subscribeInt32());

    EXPECT_EQ(asynSuccess, acquire.writeInt32(1));
    // Starting acquisition must report busy exactly once. The size is asserted first because the
    // next line reads element 0.
    ASSERT_EQ(1u, busy.updates().size());
    EXPECT_EQ(1, busy.updates()[0].ival);
    EXPECT_EQ(asynSuccess, acquire.writeInt32(0));
    EXPECT_EQ(0, busy.updates().back().ival);

    // The mode has to be set first: it is what makes the following shutter write go out through
    // SHUTTER_CONTROL_EPICS.
    EXPECT_EQ(asynSuccess, shutterMode.writeInt32(ADShutterModeEPICS));
    EXPECT_EQ(asynSuccess, shutter.writeInt32(1));
    ASSERT_EQ(1u, shutterEpics.updates().size());
    EXPECT_EQ(1, shutterEpics.updates()[0].ival);

    // A parameter the base class knows nothing about must simply be stored and read back.
    EXPECT_EQ(asynSuccess, own.writeInt32(7));
    epicsInt32 value = 0;
    EXPECT_EQ(asynSuccess, own.readInt32(&value));
    EXPECT_EQ(7, value);
}

TEST(AdcoreDriver, ReportShowsTheLastArray)
{
    TestDetector detector(testPortName(), 0);
    detector.deliver(3);
    // Begins after the delivery, so the text examined comes from the report.
    ConsoleCapture capture;
    detector.report(stdout, 1);
    std::string out = capture.stdoutText();
    EXPECT_NE(std::string::npos, out.find("Port: " + testPortName() + "\n"));
    // 18 is this parameter's zero-based row in the creation-order table. It is still undefined
    // because deliver() sets the field on the array and never the parameter.
    EXPECT_NE(std::string::npos, out.find("Parameter 18 type=asynInt32, name=BITS_PER_PIXEL, value is undefined"));
    EXPECT_NE(std::string::npos, out.find("  ndims=2 dims=[4 2 ]\n"));
    EXPECT_NE(std::string::npos, out.find("bitsPerPixel=12"));
    EXPECT_NE(std::string::npos, out.find("uniqueId=3,"));
    // Comes last because the report can describe the array only while pArrays[0] still holds it.
    detector.releaseLast();
}

} // namespace
