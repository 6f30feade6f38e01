// Camera configuration: the console of a first connection, refusals (sensor sizes, names that
// asyn already has), a lane whose image channel will not open, the listing, the report, the shell
// commands and the camera's initial state.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <epicsThread.h>
#include <errlog.h>
#include <iocsh.h>
#include <kavel/Version.h>

#include "AsynClient.h"
#include "CameraTestSupport.h"
#include "ConsoleCapture.h"
#include "NDArrayClient.h"
#include "PrintedText.h"

namespace {

// Builds the exact standard output of one successful first connection at debug level 1. The
// expected lines name the thread that connects, so call it on the thread that called
// vyxCamlinkConfig. The mode is fixed as Base and the firmware as 2b7, so it fits a camera
// configured with those.
std::string firstConnectionText(const char* name, unsigned board, unsigned lane)
{
    const std::string t = epicsThreadGetNameSelf();
    const std::string n = name;
    // Asked for at run time, so the expected text follows whichever library the test is linked
    // with.
    const std::string lib = kavel::Version::current();
    char dest[16];
    // The DMA destination holds the lane above the low eight bits and channel 1 below: lane 0
    // gives 0x1, lane 2 gives 0x201. The longest text, 0x with eight digits, fits in the 16 bytes.
    std::snprintf(dest, sizeof(dest), "0x%X", (lane << 8) + 1);
    const std::string b = std::to_string(board), l = std::to_string(lane);
    return "Creating vyxCamlink: " + n + "\n"
           "vyxCamlink::ConnectCamera: " + n + " in thread " + t + " ...\n"
           "vyxCamlink::Reopen: " + n + " in thread " + t + " ...\n"
           "vyxCamlink::_Reopen: " + n + " Reopening Dev ...\n"
           "vyxClDev: -- Core Axi Version --\n"
           "firmwareVersion : 2b7\n"
           "buildString     : camera test build\n"
           "vyxClDev: AxiStreamDma::create( /dev/tarvik_" + b + ", " + dest + ", true ) succeeded!\n"
           "vyxCamlink Driver  version: 2b7\n"
           "vyxCamlink Library version: " + lib + "\n"
           "board " + b + ", Chan " + l + ", Mode: Base\n"
           "VyxCamlink vyxCamlink::_Reopen: " + n + " framegrabber opened on card " + b + ", ch " + l + "\n"
           "vyxCamlink::Reconfigure: " + n + " in thread " + t + " ...\n"
           "vyxCamlink::_Reconfigure: " + n + " in thread " + t + " ...\n"
           "vyxCamlink::_Reconfigure: Driver Version 2b7, Lib Version " + lib + "\n"
           "vyxCamlink::Reconfigure: " + n + " done in thread " + t + "\n"
           "VyxCamlink vyxCamlink::ConnectCamera: VYX Framegrabber " + n + " connected!\n"
           "vyxCamlink::ConnectCamera: connected in thread " + t + " ...\n";
}

// What a call writes to standard output and standard error, as one text in the order written:
// the camera's lines go to the one, asyn's error trace and errlog to the other.
std::string consoleInOrder(const std::function<void()>& call)
{
    ConsoleCapture cap;
    const int savedStdout = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    call();
    errlogFlush();
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    return cap.stderrText();
}

// Each part found after the one before it.
void expectInOrder(const std::string& text, const std::vector<std::string>& parts)
{
    size_t at = 0;
    for (const std::string& part : parts) {
        const size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << "not found after offset " << at << ": " << part << "\nin:\n" << text;
        at = found + part.size();
    }
}

std::string reportText(vyxCamlink* pCamera, int details)
{
    return printedText([&](FILE* fp) { pCamera->report(fp, details); });
}

// Starts each test with a simulated card 0 of known firmware and the shell commands registered,
// and destroys the cards afterwards. The tests reuse names and lanes, such as cam1 on board 0 lane
// 0, and a name or lane in use is refused, so a test has to begin with no such camera present.
class CameraConfig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The level is a global that tests change, so it is set again here. Level 1 is what
        // firstConnectionText expects; tests that want a silent connection lower it to 0
        // themselves.
        DEBUG_VYX_CAMLINK = 1;
        // The card is set up before a test configures a camera, because the connection prints its
        // firmware version and build string. It stays in a member so that a test can still alter
        // it, as the failing channel test does.
        m_pCard = kavel::sim::Card::get(0);
        // The driver prints this in lower-case hexadecimal without a prefix, which is the 2b7 in
        // the expected texts.
        m_pCard->setFirmwareVersion(0x2B7);
        m_pCard->setBuildString("camera test build");
        registerCameraShell();
    }
    void TearDown() override { kavel::sim::Card::destroyAll(); }

    // Reads one integer parameter through an asyn client, as a user of the port would. The value
    // starts at -12345, which no test expects, so a read that leaves it untouched also fails the
    // caller's comparison. A failed read is reported with the parameter's name and the test goes
    // on.
    int readInt(const char* port, const char* drvInfo)
    {
        AsynClient client(port, 0, drvInfo);
        epicsInt32 value = -12345;
        EXPECT_EQ(client.readInt32(&value), asynSuccess) << drvInfo;
        return value;
    }

    kavel::sim::CardPtr m_pCard;
};

TEST_F(CameraConfig, FirstConnectionConsoleAndState)
{
    // Has to exist before the camera is configured, since the text is compared from its very first
    // line.
    ConsoleCapture cap;
    EXPECT_EQ(vyxCamlinkConfig("cam1", 0, 0, "Up900", "Base", 2048, 1024), 0);
    EXPECT_EQ(cap.stdoutText(), firstConnectionText("cam1", 0, 0));
    EXPECT_EQ(cap.stderrText(), "");

    vyxCamlink* pCamera = vyxCamlink::CameraFindByName("cam1");
    ASSERT_NE(pCamera, nullptr);
    struct Read { const char* drvInfo; int value; };
    // Values the port holds right after connecting. The reconfigure count is 1 because connecting
    // runs one reconfiguration, the one seen in the console text. Trigger mode 2 is the same value
    // the getters below report as TRIGMODE_PULSE.
    const Read reads[] = {
        {"STATUS", ADStatusIdle}, {"CLCAM_RECFG_CNT", 1}, {"MAX_SIZE_X", 2048}, {"MAX_SIZE_Y", 1024},
        {"SIZE_X", 2048}, {"SIZE_Y", 1024}, {"BIN_X", 1}, {"BIN_Y", 1}, {"DATA_TYPE", NDUInt16},
        {"BITS_PER_PIXEL", 12}, {"CLCAM_SIZE_X", 2048}, {"CLCAM_SIZE_Y", 1024}, {"CLCAM_TRIGGER_MODE", 2},
        {"CLCAM_BIN_X", 1}, {"CLCAM_MIN_X", 0}, {"CLCAM_HTAPS", 2}, {"CLCAM_VTAPS", 2},
        {"CLCAM_MODE", vyxCamlink::CL_MODE_BASE},
    };
    for (const Read& r : reads)
        EXPECT_EQ(readInt("cam1", r.drvInfo), r.value) << r.drvInfo;

    AsynClient drvVersion("cam1", 0, "CLCAM_DRV_VERSION");
    std::string text;
    EXPECT_EQ(drvVersion.readString(text), asynSuccess);
    EXPECT_EQ(text, "2b7");
    AsynClient model("cam1", 0, "MODEL");
    EXPECT_EQ(model.readString(text), asynSuccess);
    EXPECT_EQ(text, "Up900");

    // Actual and requested sizes agree after the first reconfiguration, and both equal the maximum
    // given to vyxCamlinkConfig.
    EXPECT_EQ(pCamera->GetSizeX(), 2048u);
    EXPECT_EQ(pCamera->GetSizeXReq(), 2048u);
    EXPECT_EQ(pCamera->GetMaxWidth(), 2048u);
    EXPECT_EQ(pCamera->GetSizeY(), 1024u);
    EXPECT_EQ(pCamera->GetSizeYReq(), 1024u);
    EXPECT_EQ(pCamera->GetMaxHeight(), 1024u);
    EXPECT_EQ(pCamera->GetBinX(), 1u);
    EXPECT_EQ(pCamera->GetMinX(), 0u);
    EXPECT_EQ(pCamera->GetNumBits(), 12u);
    EXPECT_EQ(pCamera->GetHTaps(), 2);
    EXPECT_EQ(pCamera->GetVTaps(), 2);
    EXPECT_EQ(pCamera->GetTriggerMode(), vyxCamlink::TRIGMODE_PULSE);
    EXPECT_EQ(pCamera->GetTriggerModeReq(), vyxCamlink::TRIGMODE_PULSE);
    // The serial port's name is the camera name with .SER appended.
    EXPECT_EQ(pCamera->GetSerialPort(), "cam1.SER");
    // Asking for board 0 lane 0 again yields the device the camera already holds, so a board and
    // lane share one device object.
    EXPECT_EQ(pCamera->GetDev(), vyxClDev::create(0, 0));
}

// Feeds in one bad argument at a time and checks the return value, the exact error text and that
// no camera or lane is left behind. The first camera takes the name cam1 and lane 0, which the
// first two cases then collide with.
TEST_F(CameraConfig, RefusalsBuildNothing)
{
    ASSERT_EQ(vyxCamlinkConfig("cam1", 0, 0, "Up900", "Base", 2048, 1024), 0);
    struct Case { const char* name; int board; int lane; const char* model; const char* mode; const char* err; };
    // The cam1 row uses the free lane 1, so its name alone is at fault; the cam2 row has a free
    // name but a taken lane. The other rows use the free lane 2, so the empty or null argument is
    // what gets refused. Null and empty strings give the same message.
    const Case cases[] = {
        {"cam1", 0, 1, "Up900", "Base",
         "VyxCamlink vyxCamlink::CreateCamera: ERROR, Camera name cam1 already in use!\n"
         "vyxCamlinkConfig failed for camera cam1, config Up900, mode Base!\n"},
        {"cam2", 0, 0, "Up900", "Full",
         "VyxCamlink vyxCamlink::CreateCamera: ERROR, board 0 lane 0 already in use!\n"
         "vyxCamlinkConfig failed for camera cam2, config Up900, mode Full!\n"},
        {"", 0, 2, "Up900", "Base",
         "NULL or zero length camera name.\nUsage: vyxCamlinkConfig(name,board,chan,config)\n"},
        {NULL, 0, 2, "Up900", "Base",
         "NULL or zero length camera name.\nUsage: vyxCamlinkConfig(name,board,chan,config)\n"},
        {"cam3", 0, 2, "", "Base",
         "NULL or zero length config name.\nUsage: vyxCamlinkConfig(name,board,chan,config)\n"},
        {"cam3", 0, 2, "Up900", "",
         "NULL or zero length camlink mode.\nUsage: vyxCamlinkConfig(name,board,chan,config,mode)\n"},
        {"cam3", 0, 2, "Up900", NULL,
         "NULL or zero length camlink mode.\nUsage: vyxCamlinkConfig(name,board,chan,config,mode)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        // A fresh capture per case keeps one case's error text out of the next comparison.
        ConsoleCapture cap;
        EXPECT_EQ(vyxCamlinkConfig(c.name, c.board, c.lane, c.model, c.mode, 640, 480), -1);
        // The debug level is still 1, at which building a camera prints a line, so empty output
        // shows that the refusal came before construction.
        EXPECT_EQ(cap.stdoutText(), "");
        EXPECT_EQ(cap.stderrText(), c.err);
    }
    EXPECT_EQ(vyxCamlink::CameraFindByName("cam2"), nullptr);
    EXPECT_EQ(vyxCamlink::CameraFindByName("cam3"), nullptr);
    // Five refused calls named lane 2, and none of them may have reserved it.
    EXPECT_FALSE(vyxCamlink::IsCameraLaneUsed(0, 2));

    ConsoleCapture cap;
    // Lane 3 is free, so the duplicate name is the cause. The failure line of this form names the
    // camera but not the config or mode, unlike the one of vyxCamlinkConfig.
    EXPECT_EQ(vyxCamlinkConfigFull("cam1", 0, 3, "Up900", "Base", 640, 480, 0, 0, 0, 0), -1);
    EXPECT_EQ(cap.stderrText(),
              "VyxCamlink vyxCamlink::CreateCamera: ERROR, Camera name cam1 already in use!\n"
              "vyxCamlinkConfig failed for camera cam1!\n");
}

TEST_F(CameraConfig, ModesAndFullForm)
{
    DEBUG_VYX_CAMLINK = 0;
    struct Case { const char* name; unsigned lane; const char* mode; int want; };
    const Case cases[] = {
        {"m0", 0, "Medium", 1}, {"m1", 1, "Full", 2}, {"m2", 2, "medium", 0}, {"m3", 3, "FULL", 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(vyxCamlinkConfig(c.name, 0, static_cast<int>(c.lane), "Up900", c.mode, 640, 480), 0);
        EXPECT_EQ(readInt(c.name, "CLCAM_MODE"), c.want) << c.mode;
    }
    // The Full form hands its buffer count, memory, priority and stack size to ADDriver.
    ASSERT_EQ(vyxCamlinkConfigFull("full", 1, 0, "Up900", "Base", 640, 480, 20, 50000000, 50, 20000), 0);
    vyxCamlink* pCamera = vyxCamlink::CameraFindByName("full");
    ASSERT_NE(pCamera, nullptr);
    EXPECT_EQ(pCamera->pNDArrayPool->getMaxMemory(), 50000000u);
    EXPECT_EQ(vyxCamlinkTestPeer::threadPriority(pCamera), 50);
    EXPECT_EQ(vyxCamlinkTestPeer::threadStackSize(pCamera), 20000);
    EXPECT_EQ(CamlinkModeToString(static_cast<vyxCamlink::CamlinkMode_t>(3)), std::string("Invalid!"));
    EXPECT_EQ(TriggerModeToString(static_cast<vyxCamlink::TriggerMode_t>(-1)), std::string("Invalid!"));
    EXPECT_EQ(TrigLevelToString(2), std::string("Sync"));
}

// The cameras are created in the order beta, Alpha and on lanes 0 and 1, so a listing that starts
// with Alpha follows neither creation nor lane order.
TEST_F(CameraConfig, ListingInNameOrder)
{
    DEBUG_VYX_CAMLINK = 0;
    ASSERT_EQ(vyxCamlinkConfig("beta", 0, 0, "Up900", "Base", 2048, 1024), 0);
    ASSERT_EQ(vyxCamlinkConfig("Alpha", 0, 1, "Up900", "Base", 640, 480), 0);
    {
        ConsoleCapture cap;
        // A negative level lists nothing and still returns 0.
        EXPECT_EQ(ShowAllCameras(-1), 0);
        EXPECT_EQ(ShowImageTiming(), 0);
        EXPECT_EQ(ResetImageTiming(), 0);
        EXPECT_EQ(cap.stdoutText(), "");
    }
    {
        ConsoleCapture cap;
        // Level 0 gives one line per camera; going through iocshCmd also checks that the command
        // passes its argument on.
        EXPECT_EQ(iocshCmd("ShowAllCameras 0"), 0);
        EXPECT_EQ(cap.stdoutText(),
                  "\tCamera Alpha is installed on board 0 Lane 1\n"
                  "\tCamera beta is installed on board 0 Lane 0\n");
    }
    ConsoleCapture cap;
    // Level 1 adds the type and resolution lines below each camera's line. The blank after
    // "configuration:" belongs to the expected text.
    EXPECT_EQ(ShowAllCameras(1), 0);
    EXPECT_EQ(cap.stdoutText(),
              "\tCamera Alpha is installed on board 0 Lane 1\n"
              "\t\tType:  Up900, configuration: \n"
              "\t\tMax Res: 640 x 480, 12 bits/px\n"
              "\tCamera beta is installed on board 0 Lane 0\n"
              "\t\tType:  Up900, configuration: \n"
              "\t\tMax Res: 2048 x 1024, 12 bits/px\n");
}

TEST_F(CameraConfig, ShellCommandsAndVariable)
{
    {
        ConsoleCapture cap;
        EXPECT_EQ(iocshCmd("var DEBUG_VYX_CAMLINK 3"), 0);
    }
    EXPECT_EQ(DEBUG_VYX_CAMLINK, 3);
    {
        ConsoleCapture cap;
        EXPECT_EQ(iocshCmd("vyxCamlinkConfig shcam 0 2 Up900 Full 320 240"), 0);
        EXPECT_NE(cap.stdoutText().find("CameraAdd: shcam\n"), std::string::npos);
    }
    vyxCamlink* pCamera = vyxCamlink::CameraFindByName("shcam");
    ASSERT_NE(pCamera, nullptr);
    EXPECT_EQ(pCamera->GetLane(), 2u);
    EXPECT_EQ(pCamera->GetMaxWidth(), 320u);
    EXPECT_EQ(pCamera->GetCamlinkMode(), vyxCamlink::CL_MODE_FULL);
    DEBUG_VYX_CAMLINK = 0;
    {
        ConsoleCapture cap;
        EXPECT_EQ(iocshCmd("vyxCamlinkConfigFull shfull 0 3 Up900 Base 64 32 4 1000000 60 30000"), 0);
    }
    vyxCamlink* pFull = vyxCamlink::CameraFindByName("shfull");
    ASSERT_NE(pFull, nullptr);
    EXPECT_EQ(pFull->pNDArrayPool->getMaxMemory(), 1000000u);
    EXPECT_EQ(vyxCamlinkTestPeer::threadPriority(pFull), 60);
    EXPECT_EQ(vyxCamlinkTestPeer::threadStackSize(pFull), 30000);
    ConsoleCapture cap;
    EXPECT_EQ(iocshCmd("ShowImageTiming"), 0);
    EXPECT_EQ(iocshCmd("ResetImageTiming"), 0);
    EXPECT_EQ(cap.stdoutText(), "");
}

// A camera whose image channel will not open is not connected; a later connection opens it.
TEST_F(CameraConfig, ChannelThatFailsIsNotConnectedUntilItOpens)
{
    m_pCard->setChannelOpenFails(0x1, true);
    const std::string text =
        consoleInOrder([] { EXPECT_EQ(vyxCamlinkConfig("nochan", 0, 0, "Up900", "Base", 640, 480), 0); });
    const std::string reopening = "vyxCamlink::_Reopen: nochan Reopening Dev ...\n";
    const std::string openError = "vyxClDev: Error from AxiStreamDma::create( /dev/tarvik_0, 0x1, true )\n";
    expectInOrder(text, {reopening, openError, "vyxCamlink::Reopen: _Reopen error -1\n",
                         "VyxCamlink vyxCamlink::Reopen: Reopen error! errorMsg=", reopening, openError,
                         "VyxCamlink vyxCamlink::Reconfigure: Reconfigure error! errorMsg=",
                         "vyxCamlink::ConnectCamera: nochan failed to initialize camera!\n",
                         "vyxCamlinkConfig failed for camera nochan!\n"});
    EXPECT_EQ(text.find("connected!"), std::string::npos) << text;
    vyxCamlink* pCamera = vyxCamlink::CameraFindByName("nochan");
    ASSERT_NE(pCamera, nullptr);
    EXPECT_TRUE(vyxCamlink::IsCameraLaneUsed(0, 0));
    EXPECT_FALSE(pCamera->GetDev());
    EXPECT_EQ(reportText(pCamera, 0), "VYX Framegrabber port nochan: Disconnected\n");
    AsynClient status("nochan", 0, "STATUS");
    EXPECT_FALSE(status.isConnected());
    {
        // A request tries the connection again, in vain while the channel will not open; asyn
        // hands the request to the driver all the same.
        ConsoleCapture cap;
        epicsInt32 value = 0;
        EXPECT_EQ(status.readInt32(&value), asynSuccess);
        EXPECT_EQ(value, ADStatusInitializing);
        EXPECT_NE(cap.stdoutText().find("vyxCamlink::ConnectCamera: nochan failed to initialize camera!\n"),
                  std::string::npos) << cap.stdoutText();
    }
    EXPECT_FALSE(status.isConnected());

    m_pCard->setChannelOpenFails(0x1, false);
    {
        ConsoleCapture cap;
        EXPECT_EQ(status.connect(), asynSuccess);
    }
    EXPECT_TRUE(status.isConnected());
    ASSERT_TRUE(pCamera->GetDev());
    EXPECT_TRUE(pCamera->GetDev()->IsConnected());
    EXPECT_EQ(reportText(pCamera, 0), "VYX Framegrabber port nochan: Connected\n");
    EXPECT_EQ(readInt("nochan", "STATUS"), ADStatusIdle);

    // Images flow again on the lane.
    DEBUG_VYX_CAMLINK = 0;
    m_pCard->setImageSize(0, 640, 480);
    m_pCard->setFrameRate(0, 200);
    NDArrayClient plugin("nochan");
    AsynClient acquire("nochan", 0, "ACQUIRE");
    AsynClient("nochan", 0, "ARRAY_CALLBACKS").writeInt32(1);
    setLaneImages(*m_pCard, 0, true);
    ASSERT_EQ(acquire.writeInt32(1), asynSuccess);
    EXPECT_TRUE(plugin.waitForCount(1, 10.0));
    setLaneImages(*m_pCard, 0, false);
}

TEST_F(CameraConfig, ReopenErrorLineOnlyAboveLevelZero)
{
    struct Case { int level; int lane; bool fShown; };
    const Case cases[] = {{0, 1, false}, {1, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        m_pCard->setChannelOpenFails((static_cast<uint32_t>(c.lane) << 8) | 1, true);
        DEBUG_VYX_CAMLINK = c.level;
        ConsoleCapture cap;
        EXPECT_EQ(vyxCamlinkConfig(("lvl" + std::to_string(c.lane)).c_str(), 0, c.lane, "Up900", "Base", 640, 480), 0);
        EXPECT_EQ(cap.stdoutText().find("vyxCamlink::Reopen: _Reopen error -1\n") != std::string::npos, c.fShown)
            << cap.stdoutText();
    }
}

TEST_F(CameraConfig, SensorSizeOutOfRangeIsRefused)
{
    struct Case { size_t sizeX; size_t sizeY; const char* text; };
    const Case cases[] = {
        {size_t(-1), size_t(-1), "-1 x -1"},
        {0, 480, "0 x 480"},
        {640, 0, "640 x 0"},
        {65537, 1, "65537 x 1"},
        {100000, 100000, "100000 x 100000"},
        {65536, 65536, "65536 x 65536"},
        {2147483647, 2147483647, "2147483647 x 2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConsoleCapture cap;
        EXPECT_EQ(vyxCamlinkConfig("huge", 0, 0, "Up900", "Base", c.sizeX, c.sizeY), -1);
        EXPECT_EQ(cap.stdoutText(), "");
        EXPECT_EQ(cap.stderrText(), "VyxCamlink vyxCamlink::CreateCamera: ERROR, sensor size " + std::string(c.text) +
                                        " out of range (1 to 65536 pixels a side, 268435456 in all)!\n"
                                        "vyxCamlinkConfig failed for camera huge, config Up900, mode Base!\n");
    }
    EXPECT_EQ(vyxCamlink::CameraFindByName("huge"), nullptr);
    EXPECT_EQ(findAsynPortDriver("huge"), nullptr);
    ConsoleCapture cap;
    EXPECT_EQ(vyxCamlinkConfig("huge", 0, 0, "Up900", "Base", 65536, 4096), 0);
}

TEST_F(CameraConfig, PortNameOfAnotherAsynPortIsRefused)
{
    // Like every port, it stays registered until the process ends.
    asynPortDriver* pOther = new asynPortDriver("taken", 1, asynOctetMask, 0, 0, 1, 0, 0);
    {
        ConsoleCapture cap;
        EXPECT_EQ(vyxCamlinkConfig("taken", 0, 1, "Up900", "Base", 640, 480), -1);
        errlogFlush();
        const std::string err = cap.stderrText();
        EXPECT_NE(err.find("VyxCamlink vyxCamlink::CreateCamera: ERROR, cannot create camera port taken: "),
                  std::string::npos) << err;
        EXPECT_NE(err.find("vyxCamlinkConfig failed for camera taken, config Up900, mode Base!\n"), std::string::npos)
            << err;
    }
    EXPECT_EQ(vyxCamlink::CameraFindByName("taken"), nullptr);
    EXPECT_FALSE(vyxCamlink::IsCameraLaneUsed(0, 1));
    EXPECT_EQ(findAsynPortDriver("taken"), static_cast<void*>(pOther));
    ConsoleCapture cap;
    EXPECT_EQ(vyxCamlinkConfig("free", 0, 1, "Up900", "Base", 640, 480), 0);
}

TEST_F(CameraConfig, ReportLines)
{
    DEBUG_VYX_CAMLINK = 0;
    ASSERT_EQ(vyxCamlinkConfig("rep", 0, 1, "Up900", "Medium", 2048, 1024), 0);
    vyxCamlink* pCamera = vyxCamlink::CameraFindByName("rep");
    ASSERT_NE(pCamera, nullptr);
    EXPECT_EQ(reportText(pCamera, 0), "VYX Framegrabber port rep: Connected\n");
    const std::string text = reportText(pCamera, 0) + reportText(pCamera, 1);
    const std::string details =
        "VYX Framegrabber port rep: Connected\n"
        "VYX Framegrabber port rep: Connected\n"
        "  Camera name:       rep\n"
        "  Camera model:      Up900\n"
        "  Config model:      Up900\n"
        "  Config file:       \n"
        "  Drv Version:       2b7\n"
        "  Lib Version:       " + kavel::Version::current() + "\n"
        "  board:              0\n"
        "  Lane:              1\n"
        "  Sensor bits:       12\n"
        "  Sensor width:      2048\n"
        "  Sensor height:     1024\n"
        "  Horiz taps:        2\n"
        "  Vert  taps:        2\n"
        "  Mode:              Medium\n"
        "  asyn TraceLevel:   0\n"
        "  Frame Count:       0\n"
        "\n";
    ASSERT_GE(text.size(), details.size());
    EXPECT_EQ(text.substr(0, details.size()), details);
}

}

namespace {

TEST_F(CameraConfig, LookupsAndIdleOperations)
{
    DEBUG_VYX_CAMLINK = 0;
    ASSERT_EQ(vyxCamlinkConfig("look", 0, 3, "Up900", "Base", 640, 480), 0);
    vyxCamlink* pCamera = vyxCamlink::CameraFindByName("look");
    ASSERT_NE(pCamera, nullptr);
    EXPECT_EQ(vyxCamlink::CameraFindByName("Look"), nullptr);
    EXPECT_EQ(vyxCamlink::CameraFindByBoardLane(0, 3), pCamera);
    EXPECT_EQ(vyxCamlink::CameraFindByBoardLane(1, 3), nullptr);
    EXPECT_TRUE(vyxCamlink::IsCameraLaneUsed(0, 3));
    EXPECT_FALSE(vyxCamlink::IsCameraLaneUsed(0, 1));

    DEBUG_VYX_CAMLINK = 2;
    std::string out;
    pCamera->lock();
    {
        ConsoleCapture cap;
        EXPECT_EQ(pCamera->UpdateADConfigParams(), 0);
        // Acquisition is off: the window is set up, but nothing starts.
        EXPECT_EQ(pCamera->StartAcquisition(), -1);
        out = cap.stdoutText();
    }
    pCamera->unlock();
    DEBUG_VYX_CAMLINK = 0;
    EXPECT_EQ(out.find("vyxCamlink::UpdateADConfigParams: look ...\n"), 0u) << out;
    EXPECT_NE(out.find("vyxCamlink::SetupROI: look window 640 x 480, skip (0,0)\n"), std::string::npos) << out;

    // A region smaller than the sensor takes whole taps: two a side.
    struct Case { size_t sizeX; size_t sizeY; const char* window; };
    const Case cases[] = {{321, 480, "322 x 480"}, {640, 241, "640 x 242"}, {10, 5, "10 x 6"}};
    for (const Case& c : cases) {
        pCamera->lock();
        ConsoleCapture cap;
        pCamera->SetSizeX(c.sizeX);
        pCamera->SetSizeY(c.sizeY);
        EXPECT_EQ(pCamera->StartAcquisition(), -1);
        pCamera->unlock();
        EXPECT_NE(cap.stdoutText().find("vyxCamlink::SetupROI: look window " + std::string(c.window) + ", skip (0,0)\n"),
                  std::string::npos) << cap.stdoutText();
    }
}

}
