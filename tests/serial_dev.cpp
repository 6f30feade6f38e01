// The serial device against the simulated card: its node and destination, the two-second
// wait before it opens its channel, fresh endpoints per connect, and its failure paths (with a
// card of the test's own, and failed allocations, for exceptions that are not the framework's).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <kavel/hardware/axi/CardBackend.h>
#include <kavel/interfaces/stream/Pool.h>
#include <kavel/sim/Card.h>

#include "vyxClSerialDev.h"
#include "serial_support.h"

namespace {

// Allocations of the calling thread still to succeed before one throws std::bad_alloc; -1: none.
thread_local long allocationsBeforeFault = -1;

// The count belongs to the calling thread, so allocations made by receive or card threads neither
// use it up nor fail. With the count at 2, two calls succeed and the third throws.
void* allocate(std::size_t size)
{
    // The decrement runs only while the count is not negative. At 0 the call throws and leaves -1,
    // so one armed count gives exactly one fault, and a negative count afterwards shows that the
    // fault was reached.
    if (allocationsBeforeFault >= 0 && allocationsBeforeFault-- == 0)
        throw std::bad_alloc();
    // std::malloc(0) may return null, which would look like exhausted memory here, while operator
    // new must give a non-null pointer for size 0 as well.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// The nothrow forms use the same countdown, so they can take the injected fault too. It has to be
// caught here: an exception leaving a noexcept function ends the process.
void* allocateOrNull(std::size_t size) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

// The process's allocation functions, so that a test can make one allocation fail.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
// Memory from every form of new above comes from std::malloc, so every form of delete has to end
// in std::free. A form left to the library could pair the wrong allocator with the block.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using kavel::sim::Card;
using Clock = std::chrono::steady_clock;
// Idle time-out of reads that wait for a reply: generous, and short enough that a wake-up
// lost between a reader's look at the queue and its wait costs little.
const double replyTimeout = 3.0;

class SerialDev : public ::testing::Test
{
protected:
    // The debug levels are process-wide. One left over from another test would add lines to the
    // outputs that are compared exactly below.
    void SetUp() override
    {
        DEBUG_VYXCL_SER = 0;
        clSerialSlaveDebug = 0;
    }
    // Runs even when an ASSERT has left the test body early, so a raised level or a destination
    // set to refuse does not reach the next test.
    void TearDown() override
    {
        DEBUG_VYXCL_SER = 0;
        Card::destroyAll();
    }

    static int send(vyxClSerialDev& dev, const std::string& text)
    {
        return dev.sendBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

    // Waits until the device holds n received bytes; false after a generous deadline.
    static bool waitForAvailable(const vyxClSerialDev& dev, size_t n)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        // The comparison is for equality: a device that holds more than n bytes is waited on until
        // the deadline and then reported as false.
        while (dev.getNumAvailBytes() != n) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // A failed read (-1) and a read that got nothing both come back as an empty string. Tests that
    // must tell them apart call readBytes directly.
    static std::string read(vyxClSerialDev& dev, size_t n, double timeout)
    {
        std::string got(n, '\0');
        const int nRead = dev.readBytes(reinterpret_cast<uint8_t*>(&got[0]), timeout, n);
        got.resize(nRead < 0 ? 0 : size_t(nRead));
        return got;
    }
};

// The node name carries the board alone; the lane shows up only in the destination that is opened.
// The read asks for exactly the reply's 19 characters, so it ends on the count and not on the
// time-out.
TEST_F(SerialDev, CommandAndReplyOnTheLanesSerialDestination)
{
    vyxClSerialDev dev(3, 1);
    EXPECT_EQ(dev.getName(), "/dev/tarvik_3");
    ASSERT_EQ(dev.connect(), 0);
    EXPECT_EQ(send(dev, "ID\r"), 3);
    const std::string reply = "VYXSIM-CAM rev 1.0\r";
    EXPECT_EQ(read(dev, reply.size(), replyTimeout), reply);
    dev.disconnect();
}

TEST_F(SerialDev, OpensDestinationLaneTimes256Plus2)
{
    struct Case {
        unsigned board;
        unsigned lane;
        uint32_t failingDest;
        int result;
    };
    // Lane 1 gives 1 * 256 + 2 = 0x102, so refusing that destination fails the connect, while
    // refusing 0x002 (lane 0) or 0x101 (a neighbour) leaves it working. Lane 0 gives 0x002.
    const Case cases[] = {{3, 1, 0x102, -1}, {3, 1, 0x002, 0}, {3, 1, 0x101, 0}, {1, 0, 0x002, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingDest);
        Card::get(c.board)->setChannelOpenFails(c.failingDest, true);
        vyxClSerialDev dev(c.board, c.lane);
        ConsoleCapture console;
        EXPECT_EQ(dev.connect(), c.result);
        dev.disconnect();
        // Three cases use board 3. Without new cards, the refusal of 0x102 from the first case
        // would still hold in the second and turn its expected 0 into -1.
        Card::destroyAll();
    }
}

TEST_F(SerialDev, ConnectWaitsTwoSecondsAtDefaultLevel)
{
    DEBUG_VYXCL_SER = 2;
    ConsoleCapture console;
    vyxClSerialDev dev(0, 2);
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(dev.connect(), 0);
    // Only a lower bound is checked, since a loaded machine may take longer. The steady clock
    // keeps a change of the system time out of the measurement.
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 2.0);
    dev.disconnect();
    EXPECT_EQ(console.stdoutText(), "vyxClSerialDev::vyxClSerialDev constructor: board 0 lane 2\n"
                                    "vyxClSerialDev::vyxClSerialDev constructor: devName /dev/tarvik_0\n"
                                    "vyxClSerialDev::connect: board 0 lane 2\n"
                                    "vyxClSerialDev::connect: Created lane 2 ClSerialTx data channel\n"
                                    "vyxClSerialDev::connect: Created lane 2 ClSerialRx data channel\n"
                                    "vyxClSerialDev::connect: Connected lane 2 serial data channels\n"
                                    "vyxClSerialDev::disconnect: board 0 lane 2\n");
}

TEST_F(SerialDev, ConnectAtLevelZeroPrintsNothing)
{
    // Captured before the device is built, so that the constructor's output is covered too.
    ConsoleCapture console;
    vyxClSerialDev dev(0, 0);
    ASSERT_EQ(dev.connect(), 0);
    dev.disconnect();
    EXPECT_EQ(console.stdoutText(), "");
}

TEST_F(SerialDev, EachConnectMakesFreshEndpoints)
{
    vyxClSerialDev dev(0, 0);
    ASSERT_EQ(dev.connect(), 0);
    // Eight characters go in and four are read, which leaves four queued for the second connect to
    // drop.
    ASSERT_TRUE(Card::get(0)->injectSerial(0, "junkjunk"));
    EXPECT_EQ(read(dev, 4, replyTimeout), "junk");
    // The read may end before the receive thread has queued the rest of the frame.
    EXPECT_TRUE(waitForAvailable(dev, 4));
    // Connects again without a disconnect in between. A queue kept from the first connect would
    // still hold "junk", both in the count and in front of the next reply.
    ASSERT_EQ(dev.connect(), 0);
    EXPECT_EQ(dev.getNumAvailBytes(), 0u);
    EXPECT_EQ(send(dev, "ID\r"), 3);
    EXPECT_EQ(read(dev, 19, replyTimeout), "VYXSIM-CAM rev 1.0\r");
    dev.disconnect();
}

TEST_F(SerialDev, DisconnectReleasesWhatWasReceived)
{
    vyxClSerialDev dev(0, 0);
    ASSERT_EQ(dev.connect(), 0);
    ASSERT_TRUE(Card::get(0)->injectSerial(0, "abc"));
    // The bytes must have arrived before the disconnect; otherwise a count of 0 afterwards could
    // just mean that they were still on their way.
    ASSERT_TRUE(waitForAvailable(dev, 3));
    dev.disconnect();
    EXPECT_EQ(dev.getNumAvailBytes(), 0u);
    // Keeps the error line of the failing read below out of the test's own output.
    ConsoleCapture console;
    uint8_t buffer[3] = {};
    EXPECT_EQ(dev.readBytes(buffer, 0.01, sizeof buffer), -1);
}

// A card whose destination refuses to open, or whose channel refuses every frame, with an
// exception that is not the framework's own.
class ThrowingCard : public kavel::hardware::axi::CardBackend
{
public:
    explicit ThrowingCard(bool openThrows) : m_openThrows(openThrows) {}

    kavel::interfaces::stream::PoolPtr pool() override { return m_pPool; }
    // The destination and the sink are ignored, so this card never delivers received data. With
    // openThrows false the connect can succeed, and the failure moves to the first frame written.
    kavel::hardware::axi::CardChannelPtr openChannel(uint32_t, kavel::hardware::axi::ChannelSinkPtr) override
    {
        if (m_openThrows)
            throw std::runtime_error("no such destination");
        return std::make_shared<RefusingChannel>();
    }
    uint32_t regTransaction(uint64_t, uint32_t, uint32_t, uint8_t*) override { return 0; }
    bool readVersion(AxiVersion&) override { return false; }

private:
    struct RefusingChannel : kavel::hardware::axi::CardChannel {
        void writeFrame(kavel::interfaces::stream::FramePtr) override { throw std::logic_error("frame refused"); }
    };

    const bool m_openThrows;
    // A real pool lets sendBytes obtain its frame, so that the send gets as far as writeFrame and
    // fails there.
    kavel::interfaces::stream::PoolPtr m_pPool = kavel::interfaces::stream::Pool::create();
};

TEST_F(SerialDev, EveryExceptionEndsAsAFailure)
{
    struct Case {
        bool openThrows;
        int connectResult;
        int sendResult;
        const char* line;
    };
    const Case cases[] = {
        {true, -1, -1, "vyxClSerialDev::connect Error: Unable to create /dev/tarvik_7 serial data channel!  no such destination\n"},
        {false, 0, -1, "ClSerialMaster::sendBytes: Error frame refused!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Board 7 gives the node name /dev/tarvik_7, so the device finds this card when it
        // connects. The card therefore has to be attached first.
        kavel::hardware::axi::CardRegistry::attach("/dev/tarvik_7", std::make_shared<ThrowingCard>(c.openThrows));
        vyxClSerialDev dev(7, 0);
        ConsoleCapture console;
        EXPECT_EQ(dev.connect(), c.connectResult);
        EXPECT_EQ(send(dev, "ID\r"), c.sendResult);
        dev.disconnect();
        // Searched for and not compared whole, because a send after a failed connect prints a line
        // of its own as well.
        EXPECT_NE(console.stdoutText().find(c.line), std::string::npos) << console.stdoutText();
        // TearDown does not detach, so each turn has to free the node name for the next attach and
        // for later tests.
        kavel::hardware::axi::CardRegistry::detach("/dev/tarvik_7");
    }
}

// Each allocation of a connect in turn fails: every step ends such a failure as -1 with its own
// line, and none lets it leave connect.
TEST_F(SerialDev, FailedAllocationInAnyStepEndsAsAFailure)
{
    const std::string node = "/dev/tarvik_7";
    const std::string fault = "std::bad_alloc\n";
    const std::set<std::string> stepLines = {
        "vyxClSerialDev::connect Error: Unable to create " + node + " serial data channel!  " + fault,
        "vyxClSerialDev::connect Unable to connect " + node + " ClSerialTx stream!\nKavel Error: " + fault,
        "vyxClSerialDev::connect Unable to connect " + node + " ClSerialRx stream!\nKavel Error: " + fault,
    };
    kavel::hardware::axi::CardRegistry::attach(node, std::make_shared<ThrowingCard>(false));
    std::set<std::string> failedSteps;
    // The loop has no condition of its own: it ends at the first connect that completes without
    // reaching the fault. If a connect made three allocations, n = 0, 1 and 2 would fault and n =
    // 3 would end the loop.
    for (long n = 0;; ++n) {
        // Keeps the loop from running forever should connect allocate without end.
        ASSERT_LT(n, 10000) << "connect never ran out of allocations";
        SCOPED_TRACE(n);
        // The device and the capture are built before the count is armed, so their own allocations
        // are not among those that fail.
        vyxClSerialDev dev(7, 0);
        ConsoleCapture console;
        allocationsBeforeFault = n;
        const int result = dev.connect();
        // A fault leaves -1. A connect that used exactly n allocations leaves 0, which is not
        // negative and so counts as no fault.
        const bool faulted = allocationsBeforeFault < 0;
        // Disarmed before anything else allocates: fetching the captured text would otherwise use
        // up what is left of the count.
        allocationsBeforeFault = -1;
        const std::string out = console.stdoutText();
        if (!faulted) {
            EXPECT_EQ(result, 0);
            break;
        }
        // A fault that connect gets over and still answers with 0 is accepted; only a failed
        // connect must match one of the step lines.
        if (result != 0) {
            EXPECT_EQ(result, -1);
            // The whole output is looked up, so a second message or a stray line fails the test as
            // well.
            EXPECT_EQ(stepLines.count(out), 1u) << out;
            failedSteps.insert(out);
        }
    }
    kavel::hardware::axi::CardRegistry::detach(node);
    // Equality also demands that each of the three steps failed at least once. The check inside
    // the loop would pass even if one step were never reached.
    EXPECT_EQ(failedSteps, stepLines);
}

TEST_F(SerialDev, WithoutEndpointsEveryCallFails)
{
    // Lane 3 opens destination 3 * 256 + 2 = 0x302.
    Card::get(0)->setChannelOpenFails(0x302, true);
    vyxClSerialDev dev(0, 3);
    ConsoleCapture console;
    EXPECT_EQ(dev.connect(), -1);
    uint8_t buffer[4] = {};
    // Two rounds show that a failed call leaves the device in the same state, with the same
    // results and lines the second time.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(dev.sendBytes(buffer, sizeof buffer), -1);
        EXPECT_EQ(dev.readBytes(buffer, 0.01, sizeof buffer), -1);
        EXPECT_EQ(dev.getNumAvailBytes(), 0u);
    }
    const std::string out = console.stdoutText();
    const std::string failed = "vyxClSerialDev::connect Error: Unable to create /dev/tarvik_0 serial data channel!  ";
    // Only the start is compared, since the reason behind it is the card's own text.
    EXPECT_EQ(out.compare(0, failed.size(), failed), 0) << out;
    const std::string calls = "vyxClSerialDev::sendBytes: board 0 lane 3, invalid ClSerialTx data channel!\n"
                              "vyxClSerialDev::readBytes: board 0 lane 3, invalid ClSerialRx data channel!\n";
    EXPECT_EQ(out.substr(out.size() - 2 * calls.size()), calls + calls) << out;
}

TEST_F(SerialDev, TransferLinesAtLevelThree)
{
    vyxClSerialDev dev(0, 1);
    ASSERT_EQ(dev.connect(), 0);
    ConsoleCapture console;
    // Raised after the connect and cleared before the disconnect, so that the output holds the two
    // transfer lines and nothing else.
    DEBUG_VYXCL_SER = 3;
    EXPECT_EQ(send(dev, "\r"), 1);
    // Silence ends as a read of 0 bytes, as the printed nRead 0 shows, and not as the -1 of a
    // missing channel.
    EXPECT_EQ(read(dev, 5, 0.05), "");
    DEBUG_VYXCL_SER = 0;
    dev.disconnect();
    EXPECT_EQ(console.stdoutText(), "vyxClSerialDev::sendBytes: board 0 lane 1, sent 1 bytes\n"
                                    "vyxClSerialDev::readBytes: board 0 lane 1 read nothing.  timeout 0.050000, nRead 0\n");
}

// The device is never connected, so both calls find nothing to release, and each still prints its
// line.
TEST_F(SerialDev, DisconnectTwiceOnlyPrints)
{
    DEBUG_VYXCL_SER = 1;
    ConsoleCapture console;
    vyxClSerialDev dev(2, 0);
    dev.disconnect();
    dev.disconnect();
    DEBUG_VYXCL_SER = 0;
    EXPECT_EQ(console.stdoutText(), "vyxClSerialDev::vyxClSerialDev constructor: board 2 lane 0\n"
                                    "vyxClSerialDev::vyxClSerialDev constructor: devName /dev/tarvik_2\n"
                                    "vyxClSerialDev::disconnect: board 2 lane 0\n"
                                    "vyxClSerialDev::disconnect: board 2 lane 0\n");
}

TEST(SerialPrintable, ControlCodesByNameOthersInHex)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"OK\r\n", "OK<CR>(0x0D)\n<NL>(0x0A)\n"},
        {"\x81", "<?\?\?>(81)\n"},
        {std::string("\x00\x02\x03\x04\x06\x08\x09", 7),
         "<NUL>(0x00)\n<STX>(0x02)\n<ETX>(0x03)\n<EOT>(0x04)\n<ACK>(0x06)\n<BS>(0x08)\n<HT>(0x09)\n"},
        {"\x15\x1b\x7f\x01 ~", "<NAK>(0x15)\n<ESC>(0x1B)\n<DEL>(0x7F)\n<?\?\?>(01)\n ~"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadBuffer2Printable(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.text);
}

} // namespace
