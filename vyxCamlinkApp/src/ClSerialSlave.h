// Receive endpoint of a camera's serial line: queues the characters of the frames the serial
// channel receives and serves reads with an idle time-out from that queue.
#ifndef CLSERIALSLAVE_H
#define CLSERIALSLAVE_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include <kavel/interfaces/stream/Frame.h>
#include <kavel/interfaces/stream/Slave.h>

// Trace level of the receive endpoint; not offered to the IOC shell.
extern int clSerialSlaveDebug;

// Time stamp of the serial subsystem's console lines, to the millisecond; empty when the time
// cannot be formatted.
void serialTimeText(char (&text)[40]);

class ClSerialSlave;
typedef std::shared_ptr<ClSerialSlave> ClSerialSlavePtr;

class ClSerialSlave : public kavel::interfaces::stream::Slave
{
public:
    static ClSerialSlavePtr create();

    ClSerialSlave();
    virtual ~ClSerialSlave();

    int readBytes(uint8_t* buffer, double timeout, size_t nBytesReq);
    size_t getNumAvailBytes() const;
    void acceptFrame(kavel::interfaces::stream::FramePtr frame) override;
    void flush();

private:
    void addToBuffer(uint8_t c);
    int readFromBuffer(uint8_t* buffer, size_t nBytesMax);

    std::deque<uint8_t> m_replyBuffer;
    std::atomic<size_t> m_nBytesReq;
    std::condition_variable m_replyReady;
    std::mutex m_replyLock;
    mutable std::mutex m_bufferLock;
};

#endif
