// asyn's IOC shell commands: trace masks by name or number, the port report, and synchronous
// octet I/O on named entries with its messages.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "epicsExport.h"
#include "iocsh.h"
#include "asynPortDriver.h"
#include "asynShellCommands.h"
#include "AsynClient.h"
#include "ConsoleCapture.h"

extern "C" {
// Points to asyn's registrar. The tests that go through iocshCmd call it first, since the shell
// knows a command only once it is registered; the tests that call the C functions directly do
// without it.
extern REGISTRAR pvar_func_asynRegister;
}

namespace {

// Builds the port name from the running test's name, so that each test gets a port of its own in
// the process. It works only inside a test, because current_test_info() is null elsewhere. The
// suffix tells a second port of the same test apart.
std::string testPortName(const char *suffix = "")
{
    return std::string("shell_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
}

// An octet port that queues what is written and gives it back to reads, like a loopback line.
class EchoDriver : public asynPortDriver {
public:
    // ASYN_CANBLOCK and the autoConnect argument 1 are what the report test reads back as
    // "canBlock:Yes autoConnect:Yes". Tests that treat addresses separately pass maxAddr 2.
    EchoDriver(const std::string &name, int maxAddr = 1)
        : asynPortDriver(name.c_str(), maxAddr, asynOctetMask | asynInt32Mask | asynDrvUserMask, 0,
                         ASYN_CANBLOCK, 1, 0, 0)
    {
        // The first parameter gets index 0. No value is ever set, so the report shows it as
        // undefined.
        createParam("INT", asynParamInt32, &m_int);
    }

    // Takes everything offered in one call. The length is passed to append, so control characters
    // and zero bytes are kept as they are.
    asynStatus writeOctet(asynUser *, const char *value, size_t maxChars, size_t *nActual) override
    {
        m_written.append(value, maxChars);
        m_pending.append(value, maxChars);
        *nActual = maxChars;
        return asynSuccess;
    }

    // Hands out the oldest pending bytes, at most maxChars, and keeps the rest for the next read.
    // With "abcd" pending and maxChars 2 it returns "ab" with ASYN_EOM_CNT and leaves "cd"; with
    // maxChars 20 it returns all four with ASYN_EOM_EOS. No terminator is written, so nActual
    // alone tells how much of value is valid.
    asynStatus readOctet(asynUser *pasynUser, char *value, size_t maxChars, size_t *nActual,
                         int *eomReason) override
    {
        size_t n = m_pending.size() < maxChars ? m_pending.size() : maxChars;
        memcpy(value, m_pending.data(), n);
        m_pending.erase(0, n);
        *nActual = n;
        if (eomReason)
            *eomReason = n == maxChars ? ASYN_EOM_CNT : ASYN_EOM_EOS;
        // Recorded for empty reads too, so the reads that a flush makes also appear in the list.
        m_readTimeouts.push_back(pasynUser->timeout);
        // An empty queue reports a timeout at once instead of waiting, so a read without data
        // fails quickly.
        return n ? asynSuccess : asynTimeout;
    }

    int m_int = -1;
    // The whole history of writes: reads and flushes leave it alone, so it shows exactly what
    // reached the driver.
    std::string m_written;
    std::string m_pending;
    std::vector<double> m_readTimeouts;
};

TEST(AsynShell, TraceMasksByNameOrNumber)
{
    EchoDriver driver(testPortName());
    AsynClient client(testPortName().c_str());
    pvar_func_asynRegister();
    struct Case { const char *command; const char *mask; int want; };
    // Names are matched in either case, with or without their prefix, and joined by | or +; their
    // bits are ORed, as ERROR 0x01 and FLOW 0x10 give 0x11. Each command replaces the mask:
    // "warning" right after 0x21 gives 0x20 alone.
    const Case cases[] = {
        {"asynSetTraceMask", "ERROR|FLOW", 0x11},
        {"asynSetTraceMask", "asyn_trace_error+ASYN_TRACEIO_DRIVER", 0x09},
        {"asynSetTraceMask", "0x21", 0x21},
        {"asynSetTraceMask", "warning", 0x20},
        {"asynSetTraceMask", "DEVICE+FILTER", 0x06},
        {"asynSetTraceIOMask", "ASCII+HEX", 0x05},
        {"asynSetTraceIOMask", "ASYN_TRACEIO_ESCAPE", 0x02},
        {"asynSetTraceIOMask", "nodata", 0x00},
    };
    for (const Case &c : cases) {
        std::string line = std::string(c.command) + " " + testPortName() + " 0 " + c.mask;
        // A new capture for each command ties any unexpected output to the line that printed it.
        ConsoleCapture capture;
        EXPECT_EQ(0, iocshCmd(line.c_str())) << line;
        EXPECT_EQ("", capture.stdoutText()) << line;
        bool io = strcmp(c.command, "asynSetTraceIOMask") == 0;
        EXPECT_EQ(c.want, io ? pasynTrace->getTraceIOMask(client.user())
                             : pasynTrace->getTraceMask(client.user()))
            << line;
    }

    ConsoleCapture capture;
    // Called directly to see the -1. The message quotes the string from the name that failed
    // onwards, so the valid FLOW before it is missing.
    EXPECT_EQ(-1, asynSetTraceMask(testPortName().c_str(), 0, "FLOW|BOGUS+ERROR"));
    EXPECT_EQ("Mask string invalid at \"BOGUS+ERROR\"\n", capture.stdoutText());
    // A partly valid string changes nothing: the mask is still that of DEVICE+FILTER, the last
    // trace mask accepted. The I/O mask cases in between did not touch it, as the two masks are
    // separate.
    EXPECT_EQ(0x06, pasynTrace->getTraceMask(client.user()));
}

TEST(AsynShell, TraceMaskOfOneAddressOrTheWholePort)
{
    EchoDriver driver(testPortName(), 2);
    AsynClient addr0(testPortName().c_str(), 0);
    AsynClient addr1(testPortName().c_str(), 1);
    EXPECT_EQ(0, asynSetTraceMask(testPortName().c_str(), 1, "FLOW"));
    // Address 0 keeps its default mask when only address 1 is set.
    EXPECT_EQ(ASYN_TRACE_ERROR, pasynTrace->getTraceMask(addr0.user()));
    EXPECT_EQ(ASYN_TRACE_FLOW, pasynTrace->getTraceMask(addr1.user()));
    // Address -1 means the port as a whole and overrides the masks of its addresses, including the
    // FLOW just given to address 1.
    EXPECT_EQ(0, asynSetTraceMask(testPortName().c_str(), -1, "DRIVER"));
    EXPECT_EQ(ASYN_TRACEIO_DRIVER, pasynTrace->getTraceMask(addr0.user()));
    EXPECT_EQ(ASYN_TRACEIO_DRIVER, pasynTrace->getTraceMask(addr1.user()));
}

TEST(AsynShell, ReportShowsThePortAndItsParameters)
{
    EchoDriver driver(testPortName());
    pvar_func_asynRegister();
    ConsoleCapture capture;
    EXPECT_EQ(0, iocshCmd(("asynReport 1 " + testPortName()).c_str()));
    asynReport(0, "nope");
    std::string out = capture.stdoutText();
    EXPECT_NE(std::string::npos, out.find(testPortName() + " multiDevice:No canBlock:Yes autoConnect:Yes\n"));
    EXPECT_NE(std::string::npos, out.find("Port: " + testPortName() + "\n"));
    EXPECT_NE(std::string::npos, out.find("Parameter 0 type=asynInt32, name=INT, value is undefined\n"));
    EXPECT_NE(std::string::npos, out.find("asynManager:report port nope not found\n"));
}

TEST(AsynShell, OctetEntryWritesReadsAndFlushes)
{
    EchoDriver driver(testPortName());
    // The entry gets a timeout of 2 seconds and a buffer of 20 characters; the timeout shows up
    // again in m_readTimeouts.
    ASSERT_EQ(0, asynOctetConnect("e1", testPortName().c_str(), 0, 2, 20, nullptr));
    ConsoleCapture capture;
    // The C literal holds backslash sequences, which the command turns into a carriage return and
    // a line feed, so four characters are written.
    EXPECT_EQ(4, asynOctetWrite("e1", "ab\\r\\n"));
    EXPECT_EQ("ab\r\n", driver.m_written);
    EXPECT_EQ(4, asynOctetRead("e1", 0));
    EXPECT_EQ(4, asynOctetWrite("e1", "abcd"));
    // Leaves "cd" pending, which gives the flush below something to discard.
    EXPECT_EQ(2, asynOctetRead("e1", 2));
    EXPECT_EQ(0, asynOctetFlush("e1"));
    EXPECT_EQ("", driver.m_pending);
    EXPECT_EQ(2, asynOctetWriteRead("e1", "q\\x41", 0));
    // One pair of lines per read: the reason, then the data with control characters escaped again.
    // Only the read of 2 characters was ended by its count, 0x1.
    EXPECT_EQ("eomReason 0x2\nab\\r\\n\neomReason 0x1\nab\neomReason 0x2\nqA\n", capture.stdoutText());
    EXPECT_EQ("", capture.stderrText());
    ASSERT_GE(driver.m_readTimeouts.size(), 4u);
    EXPECT_EQ(2.0, driver.m_readTimeouts[0]);
    // Entries 0 and 1 come from the two asynOctetRead calls, so entry 2 is the first read of the
    // flush. EchoDriver does not override the flush, which therefore drains the queue through
    // readOctet with its own short timeout.
    EXPECT_EQ(0.05, driver.m_readTimeouts[2]);
    EXPECT_EQ(2.0, driver.m_readTimeouts.back());
}

// An entry's requests carry a timeout callback, as those of asyn's synchronous I/O do: an address
// that stays disconnected fails them before the driver, which a request without one reaches.
TEST(AsynShell, OctetEntryFailsOnADisconnectedAddress)
{
    EchoDriver driver(testPortName(), 2);
    AsynClient addr0(testPortName().c_str(), 0);
    ASSERT_EQ(0, asynOctetConnect("e1", testPortName().c_str(), 0, 1, 20, nullptr));
    ConsoleCapture capture;
    ASSERT_EQ(asynSuccess, addr0.writeOctet("a"));
    ASSERT_EQ(asynSuccess, addr0.disconnect());
    EXPECT_EQ(-1, asynOctetWrite("e1", "b"));
    EXPECT_EQ(asynSuccess, addr0.writeOctet("c"));
    EXPECT_FALSE(addr0.isConnected());
    // The missing "b" proves that the entry's write failed before it reached the driver.
    EXPECT_EQ("ac", driver.m_written);
}

TEST(AsynShell, OctetEntryRefusals)
{
    EchoDriver driver(testPortName());
    // Offers asynInt32 only, so connecting an octet entry to it fails at the interface lookup.
    asynPortDriver noOctet(testPortName("_int").c_str(), 1, asynInt32Mask, 0, 0, 1, 0, 0);
    ConsoleCapture capture;
    EXPECT_EQ(-1, asynOctetRead("missing", 0));
    EXPECT_EQ(-1, asynOctetWriteRead("missing", "x", 0));
    // The buffer of 4 characters is what makes the five of "12345" too long further down.
    EXPECT_EQ(0, asynOctetConnect("e1", testPortName().c_str(), 0, 0, 4, ""));
    EXPECT_EQ(-1, asynOctetConnect("e1", testPortName().c_str(), 0, 0, 0, ""));
    EXPECT_EQ(-1, asynOctetConnect("e2", "nope", 0, 0, 0, ""));
    EXPECT_EQ(-1, asynOctetConnect("e3", testPortName("_int").c_str(), 0, 0, 0, ""));
    EXPECT_EQ(-1, asynOctetConnect("e4", testPortName().c_str(), 0, 0, 0, "NOPE"));
    EXPECT_EQ(-1, asynOctetWrite("e1", "12345"));
    EXPECT_EQ(-1, asynOctetWriteRead("e1", "12345", 0));
    EXPECT_EQ("", driver.m_written);
    // Nothing was written, so the driver has nothing pending and the read ends in its timeout.
    EXPECT_EQ(-1, asynOctetRead("e1", 0));
    std::string out = capture.stdoutText();
    std::string err = capture.stderrText();
    // The messages follow the order of the calls above. Lookup and connection refusals go to
    // stdout, failed transfers to stderr.
    EXPECT_EQ("Entry not found\n"
              "Entry not found\n"
              "Entry already connected\n"
              "connect failed asynManager:connectDevice port nope not found\n"
              "connect failed asynManager:findInterface port " + testPortName("_int") +
                  " has no interface asynOctet\n"
              "connect failed asynPortDriver:drvUserCreate: port " + testPortName() +
                  " addr 0 has no parameter NOPE\n",
              out);
    size_t tooSmall = err.find(" Error writing, buffer too small\n");
    ASSERT_NE(std::string::npos, tooSmall) << err;
    // Searching from one past the first match finds the second message, so both asynOctetWrite and
    // asynOctetWriteRead must have complained.
    EXPECT_NE(std::string::npos, err.find(" Error writing, buffer too small\n", tooSmall + 1)) << err;
    EXPECT_NE(std::string::npos, err.find(" Error reading, ninp=0 error")) << err;
}

} // namespace
