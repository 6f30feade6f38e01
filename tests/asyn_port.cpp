// asyn's connection model (per port and per address, auto-connect on request) and asyn trace
// (masks and files per port, the default of standard error, the prefix and the I/O data).
#include <gtest/gtest.h>

#include <stdio.h>

#include <stdexcept>
#include <string>

#include "errlog.h"
#include "asynPortDriver.h"
#include "AsynClient.h"
#include "ConsoleCapture.h"

namespace {

// Sets up small ports with or without auto-connect and checks what clients at different addresses
// see of their connection state and their trace output. Connection tests change the state through
// the driver's own asynUser or through a client, then compare the view from other addresses. Trace
// tests set masks and files through an asynUser and read the result back from a captured standard
// error or a temporary file. The optional suffix keeps port names distinct where a test needs two
// ports, since a name can be registered only once.
std::string testPortName(const char *suffix = "")
{
    return std::string("port_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
}

// A port that lets the test act through its own asynUser, as drivers do.
class SelfDriver : public asynPortDriver {
public:
    // The parameter is given the value 1 at once, so a read that gets through succeeds instead of
    // answering undefined.
    SelfDriver(const std::string &name, int maxAddr, int autoConnect)
        : asynPortDriver(name.c_str(), maxAddr, asynInt32Mask | asynDrvUserMask, asynInt32Mask, 0,
                         autoConnect, 0, 0)
    {
        createParam("INT", asynParamInt32, &m_int);
        setIntegerParam(m_int, 1);
    }

    // Reports the connection to asynManager the way a driver does after opening its device. It
    // fails if the address is already connected.
    asynStatus selfConnect() { return pasynManager->exceptionConnect(pasynUserSelf); }
    asynStatus selfDisconnect() { return pasynManager->exceptionDisconnect(pasynUserSelf); }
    bool selfConnected()
    {
        // Stays 0 if the query fails, so an error counts as not connected.
        int connected = 0;
        pasynManager->isConnected(pasynUserSelf, &connected);
        return connected != 0;
    }
    asynUser *self() { return pasynUserSelf; }

    int m_int = -1;
};

std::string readFile(FILE *fp)
{
    // The stream was last used for writing, and C requires a flush or a reposition before it may
    // be read.
    fflush(fp);
    rewind(fp);
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), fp)) > 0)
        text.append(buffer, n);
    return text;
}

TEST(AsynPort, MultiDeviceSelfActsOnAddressZero)
{
    SelfDriver driver(testPortName(), 4, 0);
    AsynClient addr0(testPortName().c_str(), 0);
    AsynClient addr1(testPortName().c_str(), 1);
    AsynClient wholePort(testPortName().c_str(), -1);
    EXPECT_FALSE(driver.selfConnected());

    // On a port with several addresses the driver's own asynUser stands for address 0. Neither
    // address 1 nor the port as a whole, addressed by -1, becomes connected with it.
    EXPECT_EQ(asynSuccess, driver.selfConnect());
    EXPECT_TRUE(driver.selfConnected());
    EXPECT_TRUE(addr0.isConnected());
    EXPECT_FALSE(addr1.isConnected());
    EXPECT_FALSE(wholePort.isConnected());
    EXPECT_EQ(asynError, driver.selfConnect());
    EXPECT_NE(std::string::npos, std::string(driver.self()->errorMessage).find("already connected"));

    // Each address has its own state: address 1 connects on its own and stays connected when
    // address 0 goes away.
    EXPECT_EQ(asynSuccess, addr1.connect());
    EXPECT_TRUE(addr1.isConnected());
    EXPECT_EQ(asynSuccess, addr0.disconnect());
    EXPECT_FALSE(driver.selfConnected());
    EXPECT_TRUE(addr1.isConnected());
    // Address 0 was just disconnected by its client, so a second disconnect is an error.
    EXPECT_EQ(asynError, driver.selfDisconnect());
}

TEST(AsynPort, SingleDevicePortHasOneState)
{
    // With a maximum of one address, every client shares the state of the port, whether it asked
    // for -1 or 3.
    SelfDriver driver(testPortName(), 1, 0);
    AsynClient wholePort(testPortName().c_str(), -1);
    AsynClient addr3(testPortName().c_str(), 3);
    EXPECT_EQ(asynSuccess, driver.selfConnect());
    EXPECT_TRUE(wholePort.isConnected());
    EXPECT_TRUE(addr3.isConnected());
    EXPECT_EQ(asynSuccess, wholePort.disconnect());
    EXPECT_FALSE(driver.selfConnected());
}

TEST(AsynPort, RequestsConnectOnlyAnAutoConnectPort)
{
    SelfDriver autoDriver(testPortName("_auto"), 1, 1);
    SelfDriver manualDriver(testPortName("_manual"), 1, 0);
    AsynClient autoClient(testPortName("_auto").c_str(), 0, "INT");
    AsynClient manualClient(testPortName("_manual").c_str(), 0, "INT");
    epicsInt32 value = 0;
    // The request connects the port first and then reads the 1 stored by the constructor. The
    // manual port below refuses the same request and stays disconnected.
    EXPECT_EQ(asynSuccess, autoClient.readInt32(&value));
    EXPECT_EQ(1, value);
    EXPECT_TRUE(autoDriver.selfConnected());
    EXPECT_EQ(asynDisconnected, manualClient.readInt32(&value));
    EXPECT_NE(std::string::npos, manualClient.errorMessage().find("not connected"));
    EXPECT_FALSE(manualDriver.selfConnected());
}

TEST(AsynPort, ASecondPortOfTheSameNameIsRefused)
{
    SelfDriver driver(testPortName(), 1, 0);
    ConsoleCapture capture;
    EXPECT_THROW(SelfDriver(testPortName(), 1, 0), std::runtime_error);
    EXPECT_EQ("asynManager:registerPort " + testPortName() + " already registered\n", capture.stderrText());
    // The failed constructor has not displaced the first driver; the name still leads to it.
    EXPECT_EQ(&driver, findAsynPortDriver(testPortName().c_str()));
    EXPECT_EQ(nullptr, findAsynPortDriver("nope"));
}

int evaluations = 0;
int counted(int value)
{
    // Counts how often a trace argument is evaluated. asynPrint tests the mask before it touches
    // its arguments, so a disabled message costs no formatting.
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
    EXPECT_EQ(1, evaluations);
    EXPECT_EQ(std::string::npos, err.find("flow"));
    // The time prefix takes 23 characters, with a slash at 4 and the dot before the milliseconds
    // at 19. The message with its leading space and newline adds 9, which makes 32.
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
    pasynTrace->setTraceInfoMask(first.self(), ASYN_TRACEINFO_PORT);
    EXPECT_EQ(fp, pasynTrace->getTraceFile(first.self()));
    // The second port keeps the default mask, errors only, whatever is set on the first.
    EXPECT_EQ(ASYN_TRACE_ERROR, pasynTrace->getTraceMask(second.self()));
    {
        ConsoleCapture capture;
        asynPrint(first.self(), ASYN_TRACE_FLOW, "first\n");
        asynPrint(second.self(), ASYN_TRACE_FLOW, "second flow\n");
        asynPrint(second.self(), ASYN_TRACE_ERROR, "second error\n");
        EXPECT_NE(std::string::npos, capture.stderrText().find("second error\n"));
        EXPECT_EQ(std::string::npos, capture.stderrText().find("flow"));
    }
    // The prefix holds port name, address and reason. There is no time in it because the info mask
    // was replaced, not extended.
    EXPECT_EQ("[" + testPortName("_a") + ",0,0] first\n", readFile(fp));
    fclose(fp);
}

TEST(AsynTrace, PrintIOShowsTheDataByIOMask)
{
    SelfDriver driver(testPortName(), 1, 0);
    struct Case { int ioMask; size_t truncateSize; const char *want; };
    // All rows print the same three bytes, a, b and a carriage return. ASCII writes them raw,
    // ESCAPE writes the last as \r, and HEX writes 61 62 0d. A truncate size of 2 drops the 0d,
    // and NODATA leaves only the message.
    const Case cases[] = {
        {ASYN_TRACEIO_NODATA, 80, "sent 3\n"},
        {ASYN_TRACEIO_ASCII, 80, "sent 3\nab\r\n"},
        {ASYN_TRACEIO_ESCAPE, 80, "sent 3\nab\\r\n"},
        {ASYN_TRACEIO_HEX, 80, "sent 3\n61 62 0d \n"},
        {ASYN_TRACEIO_HEX, 2, "sent 3\n61 62 \n"},
    };
    pasynTrace->setTraceInfoMask(driver.self(), 0);
    pasynTrace->setTraceMask(driver.self(), ASYN_TRACEIO_DRIVER);
    for (const Case &c : cases) {
        // A new file for each row, so that it holds the output of that row alone.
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
    // Null is kept as a setting of its own and returned as null; it does not fall back to stderr.
    // The message goes through errlog and still arrives on the captured standard error.
    pasynTrace->setTraceFile(driver.self(), nullptr);
    pasynTrace->setTraceInfoMask(driver.self(), 0);
    EXPECT_EQ(nullptr, pasynTrace->getTraceFile(driver.self()));
    ConsoleCapture capture;
    asynPrint(driver.self(), ASYN_TRACE_ERROR, "to errlog\n");
    EXPECT_EQ("to errlog\n", capture.stderrText());
}

} // namespace
