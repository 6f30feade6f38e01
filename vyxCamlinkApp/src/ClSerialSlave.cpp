// Receive endpoint of a camera's serial line: one character per 32-bit word of a received
// frame, at most 20 per frame, queued for reads that end by count or by an idle time-out.
#include "ClSerialSlave.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <exception>
#include <iostream>

#include <epicsTime.h>

#include <kavel/interfaces/stream/FrameIterator.h>
#include <kavel/interfaces/stream/FrameLock.h>
#include <kavel/interfaces/stream/Helpers.h>

namespace stream = kavel::interfaces::stream;

// Turns received serial frames into a byte queue and lets a reader collect a requested count from
// it. acceptFrame pushes characters one at a time; readBytes drains what is there and sleeps
// between arrivals until it has enough or the line stays idle. The queue has its own mutex,
// m_bufferLock, while m_replyLock belongs to the reader's wait and is not taken by the receiving
// side. The two sides also share m_nBytesReq, which tells addToBuffer how many queued bytes merit
// a wake-up.
int clSerialSlaveDebug = 2;

namespace {

const uint32_t maxCharsPerFrame = 20;

// Whole milliseconds of an idle time-out in seconds, truncated toward zero.
int idleMilliseconds(double timeout)
{
    const double ms = timeout * 1000.0;
    // Written as a negation so that NaN also ends up as 0, along with negative values and anything
    // below one millisecond: 0.0004 s is 0.4 ms and gives 0.
    if (!(ms >= 1.0))
        return 0;
    // Converting a double beyond the range of int is undefined, so large and infinite time-outs
    // are capped first.
    if (ms >= double(INT_MAX))
        return INT_MAX;
    return int(ms);
}

} // namespace

void serialTimeText(char (&text)[40])
{
    epicsTimeStamp now;
    text[0] = '\0';
    if (epicsTimeGetCurrent(&now) != epicsTimeOK ||
        epicsTimeToStrftime(text, sizeof text, "%Y/%m/%d %H:%M:%S.%03f", &now) == 0)
        text[0] = '\0';
}

ClSerialSlavePtr ClSerialSlave::create()
{
    return std::make_shared<ClSerialSlave>();
}

ClSerialSlave::ClSerialSlave()
    : m_nBytesReq(0)
{
    if (clSerialSlaveDebug > 0)
        printf("Creating ClSerialSlave\n");
}

ClSerialSlave::~ClSerialSlave()
{
    if (clSerialSlaveDebug > 0)
        printf("Destructor for ClSerialSlave\n");
}

int ClSerialSlave::readBytes(uint8_t* buffer, double timeout, size_t nBytesReq)
{
    static const char* functionName = "ClSerialSlave::readBytes";
    if (clSerialSlaveDebug > 2)
        printf("ClSerialSlave::readBytes: %zu bytes, timeout %.3f sec\n", nBytesReq, timeout);
    // The count is returned as an int, so larger requests are cut to INT_MAX. A request for 0
    // skips the loop and returns 0 at once.
    const int nReq = nBytesReq > size_t(INT_MAX) ? INT_MAX : int(nBytesReq);
    const std::chrono::milliseconds idle(idleMilliseconds(timeout));

    std::unique_lock<std::mutex> reader(m_replyLock);
    // Published before the first look at the queue, so that characters arriving from here on can
    // trigger a notification.
    m_nBytesReq = size_t(nReq);
    int nRead = 0;
    while (nRead < nReq) {
        const int nMissing = nReq - nRead;
        // Takes no more than is still missing; surplus characters stay queued for the next read.
        const int k = int(std::min(getNumAvailBytes(), size_t(nMissing)));
        if (k > 0) {
            const int nTaken = readFromBuffer(buffer + nRead, size_t(k));
            if (nTaken > 0) {
                nRead += nTaken;
                if (clSerialSlaveDebug > 3) {
                    char now[40];
                    serialTimeText(now);
                    printf("%s %s: read %d bytes\n", now, functionName, nTaken);
                }
                continue;
            }
        }
        if (clSerialSlaveDebug > 3)
            printf("%s: Waiting for %d more bytes\n", functionName, nMissing);
        // The full idle time starts again with each wait, so it limits the gap between arrivals
        // and not the length of the whole read. The wait gives up m_replyLock while it sleeps.
        if (m_replyReady.wait_for(reader, idle) == std::cv_status::no_timeout)
            continue;
        // A wake-up lost between our look at the queue and the wait shows up here.
        if (getNumAvailBytes() > 0)
            continue;
        if (clSerialSlaveDebug > 2)
            printf("%s: timeout waiting for %d bytes.\n", functionName, nMissing);
        // A time-out is not an error: the caller gets the bytes collected so far, possibly 0.
        break;
    }
    // Zero means that no read is in progress, so later arrivals are queued without a notification.
    m_nBytesReq = 0;
    return nRead;
}

size_t ClSerialSlave::getNumAvailBytes() const
{
    std::lock_guard<std::mutex> queue(m_bufferLock);
    return m_replyBuffer.size();
}

void ClSerialSlave::acceptFrame(stream::FramePtr frame)
{
    if (!frame) {
        printf(": No frame!\n");
        return;
    }
    stream::FrameLockPtr frameLock = frame->lock();
    const uint32_t payload = frame->getPayload();
    stream::FrameIterator it = frame->begin();
    // A payload of 6 bytes gives two characters, the second from a partial word. A payload of 100
    // bytes holds 25 words, of which the last 5 are ignored.
    for (uint32_t x = 0; x < maxCharsPerFrame && 4 * x < payload; ++x) {
        // A trailing partial word still counts; its missing bytes stay 0.
        uint8_t word[4] = {0, 0, 0, 0};
        // Also moves the iterator on to the next word; nothing else in the loop advances it.
        stream::fromFrame(it, sizeof word, word);
        addToBuffer(word[0]);
    }
}

// Drops the queued characters only. A read in progress keeps what it has already copied and goes
// on waiting for the rest.
void ClSerialSlave::flush()
{
    try {
        std::lock_guard<std::mutex> queue(m_bufferLock);
        m_replyBuffer.clear();
    } catch (const std::exception& e) {
        std::cerr << "ClSerialSlave::flush caught exception: " << e.what() << std::endl;
    }
}

void ClSerialSlave::addToBuffer(uint8_t c)
{
    std::lock_guard<std::mutex> queue(m_bufferLock);
    m_replyBuffer.push_back(c);
    // Compared with the whole count of the read, not with what it still misses.
    const size_t nReq = m_nBytesReq.load();
    // Example: a read of 10 that has already taken 3 is notified when 10 characters are queued. If
    // just the missing 7 arrive, readBytes finds them when its idle wait runs out.
    if (nReq != 0 && m_replyBuffer.size() >= nReq)
        m_replyReady.notify_one();
}

// Returns the number of bytes moved, -1 for a null buffer, or 0 after an exception.
int ClSerialSlave::readFromBuffer(uint8_t* buffer, size_t nBytesMax)
{
    if (!buffer)
        return -1;
    size_t nMoved = 0;
    try {
        std::lock_guard<std::mutex> queue(m_bufferLock);
        if (clSerialSlaveDebug > 3)
            printf("ClSerialSlave::readFromBuffer: %zu of %zu bytes\n", m_replyBuffer.size(), nBytesMax);
        // Limited again under the lock, because flush may have emptied the queue since the caller
        // asked for its size.
        nMoved = std::min(nBytesMax, m_replyBuffer.size());
        std::copy_n(m_replyBuffer.begin(), nMoved, buffer);
        // Copying and erasing under one lock keeps the bytes in order and hands each of them out
        // once.
        m_replyBuffer.erase(m_replyBuffer.begin(), m_replyBuffer.begin() + nMoved);
    } catch (const std::exception& e) {
        std::cerr << "ClSerialSlave::readFromBuffer caught exception: " << e.what() << std::endl;
        return 0;
    }
    if (clSerialSlaveDebug > 3)
        printf("ClSerialSlave::readFromBuffer: Read %u bytes\n", unsigned(nMoved));
    return int(nMoved);
}
