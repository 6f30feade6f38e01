// asyn's connection model (per port and per address, at registration, auto-connect on request,
// requests to an address that stays down, the reconnect of a port disconnected as a whole),
// asynReport's text, and asyn trace (masks and files per port, the default of standard error,
// the prefix and the I/O data).
#include <gtest/gtest.h>

#include <stdio.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "epicsThread.h"
#include "epicsTime.h"
#include "errlog.h"
#include "asynPortDriver.h"
#include "AsynClient.h"
#include "ConsoleCapture.h"
#include "PrintedText.h"

namespace {

// asyn refuses a second port of the same name, so each test derives its names from its own; the
// suffix tells two ports of one test apart. It works only while a test runs, as there is no
// current test otherwise.
std::string testPortName(const char *suffix = "")
{
    return std::string("port_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
}

// A port that lets the test act through its own asynUser, as drivers do.
class SelfDriver : public asynPortDriver {
public:
    SelfDriver(const std::string &name, int maxAddr, int autoConnect, int asynFlags = 0)
        : asynPortDriver(name.c_str(), maxAddr, asynInt32Mask | asynDrvUserMask, asynInt32Mask, asynFlags,
                         autoConnect, 0, 0)
    {
        // Clients look the parameter up by the text "INT" through asynDrvUser, which is why that
        // interface is in the mask above.
        createParam("INT", asynParamInt32, &m_int);
        // A parameter never set reads back with an error status. The 1 also differs from the 0 the
        // tests start their own variable with, so it shows that a read took place.
        setIntegerParam(m_int, 1);
    }

    // What asyn's connect attempts ask for; the one at registration reaches the base class,
    // as it runs while the port is being constructed.
    asynStatus connect(asynUser *pasynUser) override
    {
        // -2 is neither an address nor the -1 of a whole port, so a failed getAddr would stand out
        // in the recorded list.
        int addr = -2;
        pasynManager->getAddr(pasynUser, &addr);
        m_connectAddrs.push_back(addr);
        return asynPortDriver::connect(pasynUser);
    }

    // Reports the connection straight to asynManager without calling connect(), so it leaves
    // m_connectAddrs unchanged.
    asynStatus selfConnect() { return pasynManager->exceptionConnect(pasynUserSelf); }
    asynStatus selfDisconnect() { return pasynManager->exceptionDisconnect(pasynUserSelf); }
    bool selfConnected()
    {
        // Starts at 0 so that a failed query counts as not connected.
        int connected = 0;
        pasynManager->isConnected(pasynUserSelf, &connected);
        return connected != 0;
    }
    asynUser *self() { return pasynUserSelf; }

    int m_int = -1;
    // One entry for each attempt, in order; the tests compare the whole list, so an extra attempt
    // fails them too.
    std::vector<int> m_connectAddrs;
};

// Reads from the start, wherever the writer left the position. The caller keeps the file and
// closes it.
std::string readFile(FILE *fp)
{
    fflush(fp);
    rewind(fp);
    std::string text;
    char buffer[256];
    size_t n;
    // Appends by count, so zero bytes and a short last chunk come through intact.
    while ((n = fread(buffer, 1, sizeof(buffer), fp)) > 0)
        text.append(buffer, n);
    return text;
}

TEST(AsynPort, MultiDeviceSelfActsOnAddressZero)
{
    // Four addresses and no auto-connect, so each change of state below comes from an explicit
    // call.
    SelfDriver driver(testPortName(), 4, 0);
    AsynClient addr0(testPortName().c_str(), 0);
    AsynClient addr1(testPortName().c_str(), 1);
    AsynClient wholePort(testPortName().c_str(), -1);
    EXPECT_FALSE(driver.selfConnected());

    EXPECT_EQ(asynSuccess, driver.selfConnect());
    EXPECT_TRUE(driver.selfConnected());
    // The driver's own asynUser stands for address 0: its connect raises neither address 1 nor the
    // port as a whole.
    EXPECT_TRUE(addr0.isConnected());
    EXPECT_FALSE(addr1.isConnected());
    EXPECT_FALSE(wholePort.isConnected());
    // Connecting twice is an error with a message, not a silent success.
    EXPECT_EQ(asynError, driver.selfConnect());
    EXPECT_NE(std::string::npos, std::string(driver.self()->errorMessage).find("already connected"));

    EXPECT_EQ(asynSuccess, addr1.connect());
    EXPECT_TRUE(addr1.isConnected());
    // The client takes down the same state the driver looks at, so the driver sees the loss and
    // its own disconnect fails below, while address 1 stays up.
    EXPECT_EQ(asynSuccess, addr0.disconnect());
    EXPECT_FALSE(driver.selfConnected());
    EXPECT_TRUE(addr1.isConnected());
    EXPECT_EQ(asynError, driver.selfDisconnect());
}

TEST(AsynPort, SingleDevicePortHasOneState)
{
    SelfDriver driver(testPortName(), 1, 0);
    AsynClient wholePort(testPortName().c_str(), -1);
    AsynClient addr3(testPortName().c_str(), 3);
    EXPECT_EQ(asynSuccess, driver.selfConnect());
    EXPECT_TRUE(wholePort.isConnected());
    // With one device the address is not told apart: a client of address 3 sees the same single
    // state as the client of the whole port.
    EXPECT_TRUE(addr3.isConnected());
    EXPECT_EQ(asynSuccess, wholePort.disconnect());
    EXPECT_FALSE(driver.selfConnected());
}

TEST(AsynPort, RegistrationConnectsAnAutoConnectPortAsAWhole)
{
    SelfDriver autoDriver(testPortName("_auto"), 4, 1);
    SelfDriver manualDriver(testPortName("_manual"), 4, 0);
    AsynClient autoPort(testPortName("_auto").c_str(), -1);
    AsynClient manualPort(testPortName("_manual").c_str(), -1);
    EXPECT_TRUE(autoPort.isConnected());
    // Registration raised the port (-1) but not address 0, which is what the driver's own asynUser
    // looks at.
    EXPECT_FALSE(autoDriver.selfConnected());
    EXPECT_FALSE(manualPort.isConnected());
    // An attempt made after construction, for instance at address 0, would be recorded here.
    EXPECT_TRUE(autoDriver.m_connectAddrs.empty());
}

TEST(AsynPort, ARequestConnectsThePortThenItsAddress)
{
    SelfDriver autoDriver(testPortName("_auto"), 4, 1);
    SelfDriver manualDriver(testPortName("_manual"), 4, 0);
    AsynClient autoClient(testPortName("_auto").c_str(), 0, "INT");
    AsynClient manualClient(testPortName("_manual").c_str(), 0, "INT");
    epicsInt32 value = 0;
    // The port is up since registration and address 0 is still down, so this read is what makes
    // asyn connect the address, once.
    EXPECT_EQ(asynSuccess, autoClient.readInt32(&value));
    EXPECT_EQ(1, value);
    EXPECT_TRUE(autoDriver.selfConnected());
    EXPECT_EQ(std::vector<int>{0}, autoDriver.m_connectAddrs);

    // Raises address 0 only. The port as a whole stays down, and without auto-connect the read is
    // refused and no attempt reaches the driver.
    EXPECT_EQ(asynSuccess, manualDriver.selfConnect());
    EXPECT_EQ(asynDisconnected, manualClient.readInt32(&value));
    EXPECT_EQ("port " + testPortName("_manual") + " or device 0 not connected", manualClient.errorMessage());
    EXPECT_TRUE(manualDriver.m_connectAddrs.empty());
}

TEST(AsynPort, AutoConnectWaitsTwoSecondsAfterADisconnect)
{
    SelfDriver driver(testPortName(), 4, 1);
    AsynClient addr0(testPortName().c_str(), 0, "INT");
    epicsInt32 value = 0;
    // Connects address 0 and so makes the first of the two entries expected in the list at the
    // end.
    ASSERT_EQ(asynSuccess, addr0.readInt32(&value));
    ASSERT_EQ(asynSuccess, addr0.disconnect());
    EXPECT_FALSE(addr0.isConnected());
    epicsTimeStamp disconnected;
    // The clock starts only after the disconnect has returned, slightly later than asyn's own
    // mark, so the measured wait can fall just short of two seconds; hence the 1.9 below.
    epicsTimeGetCurrent(&disconnected);
    EXPECT_EQ(asynDisconnected, addr0.readInt32(&value));

    double waited = 0.0;
    asynStatus status = asynDisconnected;
    // Polls every 50 ms and gives up after 20 seconds, so a connection that never returns fails
    // the test instead of hanging it.
    while (status != asynSuccess && waited < 20.0) {
        epicsThreadSleep(0.05);
        status = addr0.readInt32(&value);
        epicsTimeStamp now;
        epicsTimeGetCurrent(&now);
        waited = epicsTimeDiffInSeconds(&now, &disconnected);
    }
    EXPECT_EQ(asynSuccess, status);
    EXPECT_GE(waited, 1.9);
    // The refused requests in between did not reach the driver.
    EXPECT_EQ((std::vector<int>{0, 0}), driver.m_connectAddrs);
}

// On a port that can block, asyn's port thread hands a request to the driver even when its
// address stays disconnected, for an asynUser without a timeout callback (device support's).
TEST(AsynPort, ARequestReachesADriverThatCanBlockWithItsAddressDown)
{
    // ASYN_CANBLOCK gives the port a thread of its own that carries out queued requests. This flag
    // is the difference from the test above, where the same read is refused.
    SelfDriver driver(testPortName(), 4, 1, ASYN_CANBLOCK);
    AsynClient addr0(testPortName().c_str(), 0, "INT");
    epicsInt32 value = 0;
    ASSERT_EQ(asynSuccess, addr0.readInt32(&value));
    ASSERT_EQ(asynSuccess, addr0.disconnect());
    // Cleared so that the 1 expected below can only come from the second read.
    value = 0;
    EXPECT_EQ(asynSuccess, addr0.readInt32(&value));
    EXPECT_EQ(1, value);
    EXPECT_FALSE(addr0.isConnected());
    // Within asyn's two seconds of hold-off no connection was tried again.
    EXPECT_EQ(std::vector<int>{0}, driver.m_connectAddrs);
}

TEST(AsynPort, APortDisconnectedAsAWholeIsConnectedAgainByAsyn)
{
    SelfDriver autoDriver(testPortName("_auto"), 1, 1);
    SelfDriver manualDriver(testPortName("_manual"), 1, 0);
    AsynClient autoPort(testPortName("_auto").c_str(), -1);
    AsynClient manualPort(testPortName("_manual").c_str(), -1);
    ASSERT_EQ(asynSuccess, manualDriver.selfConnect());

    // Nothing waits between this call and the check, so asyn restores the port without the
    // two-second hold-off an address gets. The one recorded attempt is for -1, the whole port.
    EXPECT_EQ(asynSuccess, autoPort.disconnect());
    EXPECT_TRUE(autoPort.isConnected());
    EXPECT_EQ(std::vector<int>{-1}, autoDriver.m_connectAddrs);
    // Without auto-connect the port stays down and the driver is not asked.
    EXPECT_EQ(asynSuccess, manualPort.disconnect());
    EXPECT_FALSE(manualPort.isConnected());
    EXPECT_TRUE(manualDriver.m_connectAddrs.empty());
}

std::string reportText(const std::string &portName, int details)
{
    return printedText([&](FILE *fp) { pasynManager->report(fp, details, portName.c_str()); });
}

// The cases show what details selects: 0 gives the heading and a line for each address, -1 the
// port's details and the parameters without the addresses, 1 all of them with the details of each
// address.
TEST(AsynPort, ReportShowsThePortAndEachAddress)
{
    SelfDriver driver(testPortName(), 4, 1);
    const std::string name = testPortName();
    const std::string trace = "traceMask:0x1 traceIOMask:0x0 traceInfoMask:0x1\n";
    const std::string head = name + " multiDevice:Yes canBlock:No autoConnect:Yes\n";
    // The single connect counted is the one made at registration.
    const std::string port = "    enabled:Yes connected:Yes numberConnects 1\n"
                             "    nDevices 1 nQueued 0 blocked:No\n"
                             "    asynManagerLock:No synchronousLock:No\n"
                             "    exceptionActive:No exceptionUsers 0 exceptionNotifys 0\n"
                             "    " + trace;
    // Only address 0 is listed, and nDevices is 1, although the port allows four: asyn has met no
    // other address, and this one through the driver's own asynUser. It is not connected because
    // registration connected the port alone.
    const std::string addr = "    addr 0 autoConnect Yes enabled Yes connected No exceptionActive No\n";
    const std::string addrDetail = "        exceptionActive No exceptionUsers 0 exceptionNotifys 0\n"
                                   "        blocked No\n"
                                   "        " + trace;
    const std::string params = "  Timestamp: <undefined>\n"
                               "Parameter list 0\n"
                               "Number of parameters is: 1\n"
                               "Parameter 0 type=asynInt32, name=INT, value=1, status=0\n";
    struct Case { int details; std::string want; };
    const Case cases[] = {
        {0, head + addr + "Port: " + name + "\n"},
        {-1, head + port + "Port: " + name + "\n" + params},
        {1, head + port + addr + addrDetail + "Port: " + name + "\n" + params},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, reportText(name, c.details)) << "details " << c.details;
    // An unknown name gives a line in the report's own output.
    EXPECT_EQ("asynManager:report port nope not found\n", reportText("nope", 1));
}

TEST(AsynPort, ASecondPortOfTheSameNameIsRefused)
{
    SelfDriver driver(testPortName(), 1, 0);
    // Begun before the failing construction, as both messages are printed while it runs.
    ConsoleCapture capture;
    EXPECT_THROW(SelfDriver(testPortName(), 1, 0), std::runtime_error);
    EXPECT_EQ("asynCommon:registerDriver " + testPortName() + " already registered\n"
              "asynPortDriver:asynPortDriver ERROR: Can't register port: " + testPortName() + "\n",
              capture.stdoutText());
    // The refused port has not displaced the first one, which is still found under the name.
    EXPECT_EQ(&driver, findAsynPortDriver(testPortName().c_str()));
    EXPECT_EQ(nullptr, findAsynPortDriver("nope"));
}

int evaluations = 0;
// Counts how often it is called, to show whether asynPrint evaluates its arguments.
int counted(int value)
{
    evaluations++;
    return value;
}

TEST(AsynTrace, ErrorsGoToStandardErrorWithTimePrefix)
{
    SelfDriver driver(testPortName(), 1, 0);
    ConsoleCapture capture;
    asynPrint(driver.self(), ASYN_TRACE_ERROR, "trace %d\n", counted(1));
    asynPrint(driver.self(), ASYN_TRACE_FLOW, "flow %d\n", counted(2));
    std::string err = capture.stderrText();
    // asynPrint is a macro that tests the trace mask first, so the arguments of the masked flow
    // message were never evaluated.
    EXPECT_EQ(1, evaluations);
    EXPECT_EQ(std::string::npos, err.find("flow"));
    // 23 characters of time, as in "2000/01/01 00:00:00.000", and the 9 of " trace 1\n". An
    // ASSERT, since the lines below index into the text.
    ASSERT_EQ(32u, err.size()) << err;
    EXPECT_EQ(" trace 1\n", err.substr(23));
    EXPECT_EQ('/', err[4]);
    EXPECT_EQ('.', err[19]);
    EXPECT_TRUE(capture.stdoutText().empty());
}

TEST(AsynTrace, MasksAndFilesArePerPort)
{
    SelfDriver first(testPortName("_a"), 1, 0);
    SelfDriver second(testPortName("_b"), 1, 0);
    FILE *fp = tmpfile();
    ASSERT_NE(nullptr, fp);
    pasynTrace->setTraceFile(first.self(), fp);
    pasynTrace->setTraceMask(first.self(), ASYN_TRACE_ERROR | ASYN_TRACE_FLOW);
    // Replaces the default time prefix with the port prefix, which makes the line in the file
    // predictable.
    pasynTrace->setTraceInfoMask(first.self(), ASYN_TRACEINFO_PORT);
    EXPECT_EQ(fp, pasynTrace->getTraceFile(first.self()));
    // The second port keeps the default mask, errors only, whatever was set on the first.
    EXPECT_EQ(ASYN_TRACE_ERROR, pasynTrace->getTraceMask(second.self()));
    {
        ConsoleCapture capture;
        asynPrint(first.self(), ASYN_TRACE_FLOW, "first\n");
        asynPrint(second.self(), ASYN_TRACE_FLOW, "second flow\n");
        asynPrint(second.self(), ASYN_TRACE_ERROR, "second error\n");
        EXPECT_NE(std::string::npos, capture.stderrText().find("second error\n"));
        // The second port's flow message was masked, and the first port's output went to its file.
        EXPECT_EQ(std::string::npos, capture.stderrText().find("flow"));
    }
    // The prefix holds the port name, the address, which is -1 on a port with one device, and the
    // asynUser's reason.
    EXPECT_EQ("[" + testPortName("_a") + ",-1,0] first\n", readFile(fp));
    fclose(fp);
}

TEST(AsynTrace, PrintIOShowsTheDataByIOMask)
{
    SelfDriver driver(testPortName(), 1, 0);
    struct Case { int ioMask; size_t truncateSize; const char *want; };
    // The same three bytes in each form: left out, as they are, with the carriage return escaped
    // to two characters, and in hex. The last case cuts the data to 2 bytes; "sent 3" stays
    // because it comes from the format's argument.
    const Case cases[] = {
        {ASYN_TRACEIO_NODATA, 80, "sent 3\n"},
        {ASYN_TRACEIO_ASCII, 80, "sent 3\nab\r\n"},
        {ASYN_TRACEIO_ESCAPE, 80, "sent 3\nab\\r\n"},
        {ASYN_TRACEIO_HEX, 80, "sent 3\n61 62 0d \n"},
        {ASYN_TRACEIO_HEX, 2, "sent 3\n61 62 \n"},
    };
    // No prefix, so the whole output can be compared.
    pasynTrace->setTraceInfoMask(driver.self(), 0);
    pasynTrace->setTraceMask(driver.self(), ASYN_TRACEIO_DRIVER);
    for (const Case &c : cases) {
        // A new file for each case keeps the output of the earlier ones out of the comparison.
        FILE *fp = tmpfile();
        ASSERT_NE(nullptr, fp);
        pasynTrace->setTraceFile(driver.self(), fp);
        pasynTrace->setTraceIOMask(driver.self(), c.ioMask);
        pasynTrace->setTraceIOTruncateSize(driver.self(), c.truncateSize);
        asynPrintIO(driver.self(), ASYN_TRACEIO_DRIVER, "ab\r", 3, "sent %d\n", 3);
        EXPECT_EQ(c.want, readFile(fp)) << "ioMask " << c.ioMask;
        fclose(fp);
    }
}

TEST(AsynTrace, NullTraceFileMeansErrlog)
{
    SelfDriver driver(testPortName(), 1, 0);
    // The null is kept as a setting of its own: getTraceFile returns it below, not standard error.
    pasynTrace->setTraceFile(driver.self(), nullptr);
    pasynTrace->setTraceInfoMask(driver.self(), 0);
    EXPECT_EQ(nullptr, pasynTrace->getTraceFile(driver.self()));
    ConsoleCapture capture;
    asynPrint(driver.self(), ASYN_TRACE_ERROR, "to errlog\n");
    // errlog passes messages to the console, so the text arrives on standard error, here without a
    // prefix as the info mask is 0.
    EXPECT_EQ("to errlog\n", capture.stderrText());
}

} // namespace
