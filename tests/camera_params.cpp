// The camera port's parameter writes: requests, settings, image mode and count, and the
// parameters that only store, or ignore, what is written.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <errlog.h>

#include "AsynClient.h"
#include "CameraTestSupport.h"
#include "ConsoleCapture.h"

namespace {

// Drives a camera port through asyn clients as an outside client would, and compares status,
// console text, parameter values and the camera object's own state with tables of expected
// results. The fixture configures one fresh camera per test on a simulated card; its run method
// takes a table of writes, performs each one under output capture and then checks what it left
// behind. Rows of one table share that camera, so each row starts from the state the rows above it
// produced and their order matters. Tests that don't fit the table, such as those of float writes
// and the read trace, use clients directly.
struct Read { const char* drvInfo; int value; };

// One write and everything expected of it. A row with a failing status must list at least one
// error text, because run demands empty error output when the list is empty and an error trace
// when the status isn't asynSuccess.
struct WriteCase {
    const char* drvInfo;
    int value;
    asynStatus status;
    // Compared exactly and in full, so an empty string means that nothing may be printed beyond
    // the trace line.
    const char* lines;                   // after the write trace line
    // Searched as substrings, in no particular order; other error output may surround them.
    std::vector<std::string> errors;     // texts the error output holds
    std::vector<Read> reads;             // parameter values afterwards
    // May be null; it looks at state that no parameter shows, such as a requested size.
    std::function<void(vyxCamlink*)> check;
};

class CameraParams : public ::testing::Test
{
protected:
    // The debug level is a global that outlives a test, so it is reset here before the camera is
    // configured. The capture keeps configuration output off the test's console until this method
    // returns.
    void SetUp() override
    {
        DEBUG_VYX_CAMLINK = 0;
        kavel::sim::Card::get(0);
        ConsoleCapture cap;
        ASSERT_EQ(vyxCamlinkConfig("par", 0, 0, "Up900", "Base", 2048, 1024), 0);
        m_pCamera = vyxCamlink::CameraFindByName("par");
        // A fatal assertion, since the row checks dereference this pointer.
        ASSERT_NE(m_pCamera, nullptr);
    }
    void TearDown() override { kavel::sim::Card::destroyAll(); }

    // The odd start value makes a read that stores nothing show up as -12345 rather than as a
    // plausible 0. A failed read is reported but doesn't stop the test, so the caller still gets a
    // value.
    int readInt(const char* drvInfo)
    {
        AsynClient client("par", 0, drvInfo);
        epicsInt32 value = -12345;
        EXPECT_EQ(client.readInt32(&value), asynSuccess) << drvInfo;
        return value;
    }

    void run(const std::vector<WriteCase>& cases)
    {
        // The expected lines in the tables are trace output, printed at this level; the fixture's
        // usual level is 0.
        DEBUG_VYX_CAMLINK = 2;
        for (const WriteCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.drvInfo << " = " << c.value);
            AsynClient client("par", 0, c.drvInfo);
            // Declared outside the capture block so that the texts outlive the capture, which ends
            // before they are compared and before the parameters are read back.
            std::string out, err;
            {
                ConsoleCapture cap;
                EXPECT_EQ(client.writeInt32(c.value), c.status);
                out = cap.stdoutText();
                err = cap.stderrText();
            }
            // The reason is the parameter's number in the port. It is taken from the client, so
            // the tables hold no numbers that would shift when a parameter is added.
            const std::string traceLine = "vyxCamlink::writeInt32: Reason " + std::to_string(client.reason()) +
                                          " " + c.drvInfo + ", value " + std::to_string(c.value) + "\n";
            EXPECT_EQ(out, traceLine + c.lines);
            for (const std::string& text : c.errors) {
                EXPECT_NE(err.find(text), std::string::npos) << "missing: " << text << "\nin: " << err;
            }
            // Without this, an unexpected error message on a successful write would go unnoticed.
            if (c.errors.empty()) {
                EXPECT_EQ(err, "");
            }
            // A refused write is reported twice: once by the method that refused it, listed in the
            // row, and once by writeInt32 with status and reason. For asynError the text holds
            // "status=3".
            if (c.status != asynSuccess) {
                const std::string errorTrace = "vyxCamlink::writeInt32:writeInt32 error, status=" +
                                               std::to_string(c.status) + " function=" +
                                               std::to_string(client.reason()) + " " + c.drvInfo;
                EXPECT_NE(err.find(errorTrace), std::string::npos) << err;
            }
            // Reads come after the write's output has been collected, so anything they print can't
            // disturb the comparison.
            for (const Read& r : c.reads)
                EXPECT_EQ(readInt(r.drvInfo), r.value) << r.drvInfo;
            if (c.check)
                c.check(m_pCamera);
        }
        DEBUG_VYX_CAMLINK = 0;
    }

    // Found by SetUp by port name, not created by the fixture itself, and never deleted here.
    vyxCamlink* m_pCamera = nullptr;
};

// SIZE_X and its like record a request and leave the current value alone: after 640 is written,
// SIZE_X still reads 2048 while GetSizeXReq gives 640. The CLCAM_ names change the current value,
// and with it the array size, for example 1000 * 1024 and then 1000 * 512.
TEST_F(CameraParams, GeometryRequestsAndSettings)
{
    // Sizes and starts treat bad values differently. A width of 4096 is cut to 2048 with an error
    // text but succeeds, while a start of 2048 fails, as 2047 is the last column. Width 0 is
    // written once at 2048 and again at 1000 to show that it keeps the current width rather than
    // the maximum. The -1 for CLCAM_MIN_Y appears as 18446744073709551615, that is 2^64 - 1,
    // because it is compared as an unsigned 64-bit number.
    run({
        {"SIZE_X", 0, asynError, "", {"vyxCamlink::RequestSizeX: ERROR, HW ROI width cannot be set to 0!\n"},
         {{"SIZE_X", 2048}}, [](vyxCamlink* p) { EXPECT_EQ(p->GetSizeXReq(), 2048u); EXPECT_FALSE(p->IsReconfigPending()); }},
        {"SIZE_X", 640, asynSuccess, "vyxCamlink::RequestSizeX: Requesting SizeX 640 ...\n", {},
         {{"SIZE_X", 2048}, {"CLCAM_SIZE_X", 2048}},
         [](vyxCamlink* p) { EXPECT_EQ(p->GetSizeXReq(), 640u); EXPECT_TRUE(p->IsReconfigPending()); }},
        {"SIZE_X", 640, asynSuccess, "", {}, {{"SIZE_X", 2048}}, nullptr},
        {"SIZE_Y", 0, asynError, "", {"vyxCamlink::RequestSizeY: ERROR, HW ROI height cannot be set to 0!\n"},
         {}, [](vyxCamlink* p) { EXPECT_EQ(p->GetSizeYReq(), 1024u); }},
        {"SIZE_Y", 100, asynSuccess, "vyxCamlink::RequestSizeY: Requesting SizeY 100 ...\n", {},
         {{"SIZE_Y", 1024}}, [](vyxCamlink* p) { EXPECT_EQ(p->GetSizeYReq(), 100u); }},
        {"CLCAM_SIZE_X", 4096, asynSuccess, "vyxCamlink::SetSizeX: Set SizeX 2048 ...\n",
         {"vyxCamlink::SetSizeX: ERROR, HW ROI width 4096 > max 2048!\n"},
         {{"SIZE_X", 2048}, {"ARRAY_SIZE_X", 2048}, {"ARRAY_SIZE", 2048 * 1024}}, nullptr},
        {"CLCAM_SIZE_X", 0, asynSuccess, "vyxCamlink::SetSizeX: Set SizeX 2048 ...\n",
         {"vyxCamlink::SetSizeX: ERROR, HW ROI width cannot be set to 0!\n"}, {{"SIZE_X", 2048}}, nullptr},
        {"CLCAM_SIZE_X", 1000, asynSuccess, "vyxCamlink::SetSizeX: Set SizeX 1000 ...\n", {},
         {{"SIZE_X", 1000}, {"ARRAY_SIZE_X", 1000}, {"ARRAY_SIZE", 1000 * 1024}},
         [](vyxCamlink* p) { EXPECT_EQ(p->GetSizeX(), 1000u); }},
        {"CLCAM_SIZE_X", 0, asynSuccess, "vyxCamlink::SetSizeX: Set SizeX 1000 ...\n",
         {"vyxCamlink::SetSizeX: ERROR, HW ROI width cannot be set to 0!\n"}, {{"SIZE_X", 1000}}, nullptr},
        {"CLCAM_SIZE_Y", 2000, asynSuccess, "vyxCamlink::SetSizeY: Set SizeY 1024 ...\n",
         {"vyxCamlink::SetSizeY: ERROR, ROI height 2000 > max 1024!\n"}, {{"SIZE_Y", 1024}}, nullptr},
        {"CLCAM_SIZE_Y", 512, asynSuccess, "vyxCamlink::SetSizeY: Set SizeY 512 ...\n", {},
         {{"SIZE_Y", 512}, {"ARRAY_SIZE_Y", 512}, {"ARRAY_SIZE", 1000 * 512}}, nullptr},
        {"CLCAM_SIZE_Y", 0, asynSuccess, "vyxCamlink::SetSizeY: Set SizeY 512 ...\n",
         {"vyxCamlink::SetSizeY: ERROR, HW ROI height cannot be set to 0!\n"}, {{"SIZE_Y", 512}}, nullptr},
        {"CLCAM_MIN_X", 2048, asynError, "", {"vyxCamlink::SetMinX: ERROR, ROI start 2048 > max 2047!\n"},
         {}, [](vyxCamlink* p) { EXPECT_EQ(p->GetMinX(), 0u); }},
        {"CLCAM_MIN_X", 2047, asynSuccess, "vyxCamlink::SetMinX: Set MinX 2047 ...\n", {},
         {{"MIN_X", 2047}}, nullptr},
        {"CLCAM_MIN_Y", -1, asynError, "",
         {"vyxCamlink::SetMinY: ERROR, ROI start 18446744073709551615 > max 1023!\n"}, {}, nullptr},
        {"CLCAM_MIN_Y", 1023, asynSuccess, "vyxCamlink::SetMinY: Set MinY 1023 ...\n", {},
         {{"MIN_Y", 1023}}, nullptr},
        {"MIN_X", 5, asynSuccess, "vyxCamlink::RequestMinX: Requesting MinX 5 ...\n", {},
         {{"MIN_X", 2047}, {"CLCAM_MIN_X", 5}}, [](vyxCamlink* p) { EXPECT_EQ(p->GetMinXReq(), 5u); }},
        {"MIN_X", 5, asynSuccess, "", {}, {{"CLCAM_MIN_X", 5}}, nullptr},
        {"MIN_Y", 7, asynSuccess, "vyxCamlink::RequestMinY: Requesting MinY 7 ...\n", {},
         {{"MIN_Y", 1023}}, [](vyxCamlink* p) { EXPECT_EQ(p->GetMinYReq(), 7u); }},
        {"BIN_X", 0, asynError, "", {"vyxCamlink::RequestBinX: ERROR, HW ROI binning 0 == 0!\n"}, {}, nullptr},
        {"BIN_X", 2, asynSuccess, "", {}, {{"BIN_X", 1}}, [](vyxCamlink* p) { EXPECT_EQ(p->GetBinXReq(), 2u); }},
        {"BIN_Y", 3, asynSuccess, "", {}, {{"BIN_Y", 1}}, [](vyxCamlink* p) { EXPECT_EQ(p->GetBinYReq(), 3u); }},
        {"CLCAM_BIN_X", 0, asynError, "", {"vyxCamlink::SetBinX: ERROR, ROI bin 0 == 0!\n"}, {{"BIN_X", 1}}, nullptr},
        {"CLCAM_BIN_Y", 4, asynSuccess, "", {}, {{"BIN_Y", 4}}, [](vyxCamlink* p) { EXPECT_EQ(p->GetBinY(), 4u); }},
    });
}

// Made through the class alone: the commands refuse a sensor of size 0.
TEST_F(CameraParams, SensorOfSizeZeroClampsNothing)
{
    // Starts before the constructor runs, so error output from building the camera would fail the
    // last check too.
    ConsoleCapture cap;
    vyxCamlink* pCamera = new vyxCamlink("zero", 0, 3, "Up900", "Base", 0, 0, 0, 0, 0, 0);
    // The setters are called directly instead of through an asyn client, so the test holds the
    // port's lock around them itself.
    pCamera->lock();
    // With a maximum of 0 the value goes through uncut, whereas a sensor 2048 wide would reduce it
    // to 2048.
    EXPECT_EQ(pCamera->SetSizeX(5000), asynSuccess);
    EXPECT_EQ(pCamera->SetSizeY(7000), asynSuccess);
    EXPECT_EQ(pCamera->SetMinX(100000), asynSuccess);
    EXPECT_EQ(pCamera->SetMinY(200000), asynSuccess);
    pCamera->unlock();
    EXPECT_EQ(pCamera->GetSizeX(), 5000u);
    EXPECT_EQ(pCamera->GetSizeY(), 7000u);
    EXPECT_EQ(pCamera->GetMinX(), 100000u);
    EXPECT_EQ(pCamera->GetMinY(), 200000u);
    // errlog prints from its own thread; without the flush, a message still queued would be missed
    // and the check for empty output would pass wrongly.
    errlogFlush();
    EXPECT_EQ(cap.stderrText(), "");
}

// Values outside 0 to 2 are accepted with asynSuccess, traced as "Invalid!" and stored as 0, which
// is FreeRun.
TEST_F(CameraParams, TriggerModes)
{
    // The order carries the meaning: setting 7 leaves mode 0, so the next write of 0 finds the
    // mode already FreeRun. The last row shows a request for 2 appearing in CLCAM_TRIGGER_MODE
    // while TRIGGER_MODE stays at 1.
    run({
        {"TRIGGER_MODE", 3, asynSuccess, "vyxCamlink::RequestTriggerMode: Requesting trigger mode Invalid! ...\n", {},
         {{"CLCAM_TRIGGER_MODE", 0}, {"TRIGGER_MODE", 2}}, nullptr},
        {"TRIGGER_MODE", 2, asynSuccess, "vyxCamlink::RequestTriggerMode: Requesting trigger mode Pulse ...\n", {},
         {{"CLCAM_TRIGGER_MODE", 2}}, nullptr},
        {"TRIGGER_MODE", 5, asynSuccess, "vyxCamlink::RequestTriggerMode: Requesting trigger mode Invalid! ...\n", {},
         {{"CLCAM_TRIGGER_MODE", 0}, {"TRIGGER_MODE", 2}}, [](vyxCamlink* p) { EXPECT_FALSE(p->IsReconfigPending()); }},
        {"CLCAM_TRIGGER_MODE", 3, asynSuccess, "vyxCamlink::SetTriggerMode: Setting trigger mode to Invalid! ...\n", {},
         {{"TRIGGER_MODE", 0}}, nullptr},
        {"CLCAM_TRIGGER_MODE", 1, asynSuccess, "vyxCamlink::SetTriggerMode: Setting trigger mode to External ...\n", {},
         {{"TRIGGER_MODE", 1}}, nullptr},
        {"CLCAM_TRIGGER_MODE", 7, asynSuccess, "vyxCamlink::SetTriggerMode: Setting trigger mode to Invalid! ...\n", {},
         {{"TRIGGER_MODE", 0}}, nullptr},
        {"CLCAM_TRIGGER_MODE", 0, asynSuccess, "vyxCamlink::SetTriggerMode: Trigger mode already FreeRun.\n", {},
         {{"TRIGGER_MODE", 0}}, nullptr},
        {"CLCAM_TRIGGER_MODE", 1, asynSuccess, "vyxCamlink::SetTriggerMode: Setting trigger mode to External ...\n", {},
         {{"TRIGGER_MODE", 1}}, nullptr},
        {"TRIGGER_MODE", 2, asynSuccess, "vyxCamlink::RequestTriggerMode: Requesting trigger mode Pulse ...\n", {},
         {{"TRIGGER_MODE", 1}, {"CLCAM_TRIGGER_MODE", 2}}, nullptr},
    });
}

// The acquire count follows from mode and NIMAGES together: mode 0 gives 1, mode 1 gives NIMAGES,
// mode 2 gives -1. Mode 9 also gives -1, yet is stored as 9.
TEST_F(CameraParams, ImageModeAndCount)
{
    // Builds a row check; the wanted count is captured by value because the inner lambda runs
    // after this call has returned.
    auto count = [](int want) { return [want](vyxCamlink* p) { EXPECT_EQ(p->GetAcquireCount(), want); }; };
    // NIMAGES 5 is stored at once but the count remains 1 until mode 1 makes it 5; from then on a
    // new NIMAGES of 7 changes the count directly. Writing the same value again prints no line.
    run({
        {"NIMAGES", 5, asynSuccess, "vyxCamlink::writeInt32: Updating acquire count to 1\n", {}, {{"NIMAGES", 5}}, count(1)},
        {"IMAGE_MODE", 1, asynSuccess, "vyxCamlink::writeInt32: Setting acquire count to 5\n", {}, {{"IMAGE_MODE", 1}}, count(5)},
        {"NIMAGES", 7, asynSuccess, "vyxCamlink::writeInt32: Updating acquire count to 7\n", {}, {{"NIMAGES", 7}}, count(7)},
        {"NIMAGES", 7, asynSuccess, "", {}, {}, count(7)},
        {"IMAGE_MODE", 2, asynSuccess, "vyxCamlink::writeInt32: Setting acquire count to -1\n", {}, {}, count(-1)},
        {"IMAGE_MODE", 2, asynSuccess, "", {}, {}, count(-1)},
        {"IMAGE_MODE", 9, asynSuccess, "vyxCamlink::writeInt32: Setting acquire count to -1\n", {}, {{"IMAGE_MODE", 9}}, count(-1)},
        {"IMAGE_MODE", 0, asynSuccess, "vyxCamlink::writeInt32: Setting acquire count to 1\n", {}, {}, count(1)},
    });
}

// A mode never written differs from every value: writing 0 to it sets the count.
TEST_F(CameraParams, FirstImageModeWriteOfZero)
{
    auto count = [](int want) { return [want](vyxCamlink* p) { EXPECT_EQ(p->GetAcquireCount(), want); }; };
    // Needs a camera whose mode has not been written, so it can't be a row of the table above. The
    // printed line proves that the 0 wasn't skipped as unchanged.
    run({
        {"IMAGE_MODE", 0, asynSuccess, "vyxCamlink::writeInt32: Setting acquire count to 1\n", {}, {{"IMAGE_MODE", 0}},
         count(1)},
    });
}

// For some of these the effect is visible only in the class: CLCAM_RECFG_CNT still reads 1 after 9
// is written, while GetReCfgCnt returns 9.
TEST_F(CameraParams, StoredAndIgnoredParameters)
{
    run({
        {"CLCAM_HW_HROI", 0, asynSuccess, "", {}, {}, [](vyxCamlink* p) { EXPECT_FALSE(p->HasHwHRoi()); }},
        {"CLCAM_HW_VROI", 0, asynSuccess, "", {}, {}, [](vyxCamlink* p) { EXPECT_FALSE(p->HasHwVRoi()); }},
        {"CLCAM_RECFG_CNT", 9, asynSuccess, "", {}, {{"CLCAM_RECFG_CNT", 1}},
         [](vyxCamlink* p) { EXPECT_EQ(p->GetReCfgCnt(), 9u); }},
        {"CLCAM_TRIG_LEVEL", 2, asynSuccess, "", {}, {{"CLCAM_TRIG_LEVEL", 2}}, nullptr},
        {"SYNC_TOTAL", 5, asynSuccess, "", {}, {}, nullptr},
        {"CLCAM_DEBUG", 3, asynSuccess, "", {}, {}, nullptr},
        {"ARRAY_COUNTER", 17, asynSuccess, "", {}, {{"ARRAY_COUNTER", 17}}, nullptr},
        {"ARRAY_CALLBACKS", 1, asynSuccess, "", {}, {{"ARRAY_CALLBACKS", 1}}, nullptr},
    });
    // These accept a write but store no parameter value, so a later read reports them as
    // undefined. readInt can't be used here, since it expects each read to succeed.
    for (const char* drvInfo : {"CLCAM_HW_HROI", "SYNC_TOTAL", "CLCAM_DEBUG"}) {
        AsynClient client("par", 0, drvInfo);
        epicsInt32 value = 0;
        EXPECT_EQ(client.readInt32(&value), asynParamUndefined) << drvInfo;
    }
}

TEST_F(CameraParams, FloatWrites)
{
    // The written parameter and the one that then holds the value may differ: 0.01 written to
    // CLCAM_ACQUIRE_TIME is read from ACQ_TIME.
    struct Case { const char* drvInfo; double value; const char* storedIn; };
    const Case cases[] = {
        {"CLCAM_ACQUIRE_TIME", 0.01, "ACQ_TIME"},
        {"CLCAM_GAIN", 2.5, "GAIN"},
        {"ACQ_PERIOD", 0.5, "ACQ_PERIOD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drvInfo);
        AsynClient client("par", 0, c.drvInfo);
        EXPECT_EQ(client.writeFloat64(c.value), asynSuccess);
        AsynClient stored("par", 0, c.storedIn);
        double value = 0;
        EXPECT_EQ(stored.readFloat64(&value), asynSuccess);
        EXPECT_DOUBLE_EQ(value, c.value);
    }
    // The value went to ACQ_TIME alone, so the parameter that was written remains undefined.
    AsynClient acquireTime("par", 0, "CLCAM_ACQUIRE_TIME");
    double value = 0;
    EXPECT_EQ(acquireTime.readFloat64(&value), asynParamUndefined);
    // A float write to a parameter with no float handling of its own in this table is still
    // accepted.
    AsynClient other("par", 0, "SYNC_BAD_TS");
    EXPECT_EQ(other.writeFloat64(1.0), asynSuccess);
}

TEST_F(CameraParams, ReadTraceLineAboveLevelFive)
{
    AsynClient client("par", 0, "CLCAM_TRIGGER_MODE");
    // Raised only after the client exists, so that just the read below is traced.
    DEBUG_VYX_CAMLINK = 6;
    std::string out;
    {
        ConsoleCapture cap;
        epicsInt32 value = 0;
        EXPECT_EQ(client.readInt32(&value), asynSuccess);
        out = cap.stdoutText();
    }
    // Lowered before the comparison, since the level is shared by the whole program.
    DEBUG_VYX_CAMLINK = 0;
    EXPECT_EQ(out, "vyxCamlink::readInt32: Reason " + std::to_string(client.reason()) + " CLCAM_TRIGGER_MODE\n");
}

}
