// The receive endpoint's reads: count, idle time-out, the wake-up rule compared with the whole
// count of the read, and the receive thread delivering while reads run.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ClSerialSlave.h"
#include "serial_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Checks when a read on the receive endpoint returns and what it returns, by feeding it frames and
// timing the calls. Each test gets a fresh endpoint with a feeder attached, and relies on the
// characters being queued once sendChars returns. Where characters must arrive during a read,
// BackgroundRead makes the blocking call on its own thread: the test waits until that thread
// sleeps, delivers, then collects the result and, after that, the elapsed time. The trace level is
// a global, so the fixture sets it to 0 before each test.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class SerialSlave : public ::testing::Test
{
protected:
    void SetUp() override { clSerialSlaveDebug = 0; }

    std::string read(size_t n, double timeout)
    {
        std::string got(n, '\0');
        // A negative result is turned into an empty string, so callers cannot tell a failed read
        // from one that got nothing.
        const int nRead = m_rx->readBytes(reinterpret_cast<uint8_t*>(&got[0]), timeout, n);
        got.resize(nRead < 0 ? 0 : size_t(nRead));
        return got;
    }

    // Must stay above m_feeder, whose initializer uses it; members are built in declaration order.
    ClSerialSlavePtr m_rx = ClSerialSlave::create();
    FrameFeeder m_feeder{m_rx};
};

// A read on a thread of its own, so that the test can deliver while it waits.
class BackgroundRead
{
public:
    BackgroundRead(ClSerialSlavePtr rx, size_t n, double timeout)
        : m_buffer(n, '\0')
        , m_thread([this, rx, n, timeout] { run(rx, n, timeout); })
    {
    }
    ~BackgroundRead()
    {
        // A failed ASSERT leaves the test before result() has joined, and destroying a joinable
        // thread would terminate the program. The join may last as long as the read's time-out.
        if (m_thread.joinable())
            m_thread.join();
    }

    // True once the read sleeps in its wait for characters.
    bool waitUntilWaiting()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate also covers a thread that stored its id before this wait began, when the
        // notification would otherwise be missed.
        if (!m_started.wait_for(lock, std::chrono::seconds(30), [this] { return m_threadId != 0; }))
            return false;
        // The id is written once, so it can be read without the lock from here on.
        lock.unlock();
        return waitBlocked(m_threadId);
    }

    std::string result()
    {
        // The join makes m_nRead, m_buffer and m_seconds readable without the lock. Call this once
        // only, since a second join throws, and read m_seconds afterwards.
        m_thread.join();
        return m_buffer.substr(0, m_nRead < 0 ? 0 : size_t(m_nRead));
    }

    double m_seconds = 0;

private:
    void run(ClSerialSlavePtr rx, size_t n, double timeout)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_threadId = currentThreadId();
        }
        m_started.notify_all();
        const Clock::time_point start = Clock::now();
        m_nRead = rx->readBytes(reinterpret_cast<uint8_t*>(&m_buffer[0]), timeout, n);
        m_seconds = secondsSince(start);
    }

    std::string m_buffer;
    int m_nRead = -1;
    std::mutex m_lock;
    std::condition_variable m_started;
    pid_t m_threadId = 0;
    // Declared last because the thread starts in the initializer list and at once uses the buffer,
    // mutex and condition above.
    std::thread m_thread;
};

TEST_F(SerialSlave, ReadOfAllQueuedReturnsWithoutWaiting)
{
    m_feeder.sendChars("0123456789");
    // An idle time-out that would outlast the test if the read waited.
    EXPECT_EQ(read(10, 600.0), "0123456789");
    EXPECT_EQ(m_rx->getNumAvailBytes(), 0u);
}

TEST_F(SerialSlave, ShortReadEndsAfterOneIdleTimeout)
{
    m_feeder.sendChars("abc");
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(read(10, 0.2), "abc");
    // Only the lower bound is checked, as a loaded machine can stretch the wait by any amount.
    EXPECT_GE(secondsSince(start), 0.2);
}

TEST_F(SerialSlave, ArrivalsBelowTheWholeCountDoNotWakeTheReader)
{
    m_feeder.sendChars("abc");
    BackgroundRead reader(m_rx, 10, 0.5);
    ASSERT_TRUE(reader.waitUntilWaiting());
    // The read has already taken "abc" before sleeping, so the queue restarts from 0 and the next
    // seven alone are compared with 10.
    ASSERT_EQ(m_rx->getNumAvailBytes(), 0u);
    // Seven more make a queue of 7, fewer than the 10 asked for: the wait runs out first.
    m_feeder.sendChars("defghij");
    EXPECT_EQ(reader.result(), "abcdefghij");
    // Waking on the seventh arrival would end the read early; half a second or more shows that the
    // time-out ended it, and the seven were still collected.
    EXPECT_GE(reader.m_seconds, 0.5);
}

TEST_F(SerialSlave, TheCharacterCompletingTheCountWakesTheReader)
{
    // With 600 seconds to wait, the test ends promptly only if the tenth queued character wakes
    // the reader.
    BackgroundRead reader(m_rx, 10, 600.0);
    ASSERT_TRUE(reader.waitUntilWaiting());
    m_feeder.sendChars("0123456789");
    EXPECT_EQ(reader.result(), "0123456789");
}

TEST_F(SerialSlave, ZeroIdleTimeoutReturnsWhatIsQueued)
{
    struct Case {
        size_t asked;
        double timeout;
        std::string got;
    };
    // The cases share one queue and depend on their order: from "abcde" the first takes "abc", the
    // second gets the remaining "de" though it asks for 10, and the last two find nothing. A
    // negative time-out gives the same result as zero.
    const Case cases[] = {{3, 0.0005, "abc"}, {10, 0.0005, "de"}, {10, 0.0, ""}, {4, -1.0, ""}};
    m_feeder.sendChars("abcde");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(read(c.asked, c.timeout), c.got);
    }
}

TEST_F(SerialSlave, ReadOfZeroLeavesTheQueue)
{
    m_feeder.sendChars("xyz");
    // The long time-out would stall the test if a count of zero waited for characters.
    EXPECT_EQ(read(0, 600.0), "");
    EXPECT_EQ(m_rx->getNumAvailBytes(), 3u);
}

TEST_F(SerialSlave, FlushDiscardsTheQueue)
{
    m_feeder.sendChars("xyz");
    m_rx->flush();
    EXPECT_EQ(m_rx->getNumAvailBytes(), 0u);
    EXPECT_EQ(read(3, 0.0), "");
}

TEST_F(SerialSlave, TraceLinesByLevel)
{
    m_feeder.sendChars("abc");
    ConsoleCapture console;
    // Raised only after the characters are delivered, so the captured text holds the read's lines
    // alone.
    clSerialSlaveDebug = 4;
    EXPECT_EQ(read(5, 0.01), "abc");
    clSerialSlaveDebug = 0;
    const std::string out = console.stdoutText();
    // Five asked and three queued leaves 2 to wait for, which then time out after 0.010 seconds.
    // The clock time is matched by its shape only.
    const std::regex expected("ClSerialSlave::readBytes: 5 bytes, timeout 0.010 sec\n"
                              "ClSerialSlave::readFromBuffer: 3 of 3 bytes\n"
                              "ClSerialSlave::readFromBuffer: Read 3 bytes\n"
                              "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "
                              "ClSerialSlave::readBytes: read 3 bytes\n"
                              "ClSerialSlave::readBytes: Waiting for 2 more bytes\n"
                              "ClSerialSlave::readBytes: timeout waiting for 2 bytes.\n");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
}

TEST_F(SerialSlave, LifeCycleLinesAboveLevelZero)
{
    ConsoleCapture console;
    clSerialSlaveDebug = 1;
    // Resetting the only reference destroys the endpoint at once, so both lines appear while the
    // level is 1; the second pair at level 0 must add nothing.
    ClSerialSlave::create().reset();
    clSerialSlaveDebug = 0;
    ClSerialSlave::create().reset();
    EXPECT_EQ(console.stdoutText(), "Creating ClSerialSlave\nDestructor for ClSerialSlave\n");
}

TEST_F(SerialSlave, NoCharacterLostWhileTheReceiveThreadDelivers)
{
    const int nFrames = 400;
    std::string sent;
    std::vector<std::string> frames;
    for (int i = 0; i < nFrames; ++i) {
        std::string chars;
        // Frame i carries i % 20 + 1 printable characters, 1 to 20, starting at a shifted place in
        // the 95 character range. The 400 frames hold 4200 characters, and the shift makes a lost
        // or swapped piece visible.
        for (int j = 0; j <= i % 20; ++j)
            chars += char(' ' + (i * 7 + j) % 95);
        frames.push_back(chars);
        sent += chars;
    }
    std::thread receiveThread([this, &frames] {
        for (const std::string& chars : frames)
            m_feeder.sendChars(chars);
    });
    std::string got;
    while (got.size() < sent.size()) {
        // Never asks for more than is still to come, so the last read need not time out. The cap
        // of 17 differs from the cycle of 20, so reads cut across frame borders.
        const std::string piece = read(std::min<size_t>(sent.size() - got.size(), 17), 2.0);
        // Two idle seconds without a character mean that something was lost; stopping here lets
        // the comparison report it instead of looping forever.
        if (piece.empty())
            break;
        got += piece;
    }
    receiveThread.join();
    EXPECT_EQ(got, sent);
}

} // namespace
