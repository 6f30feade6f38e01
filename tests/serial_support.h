// Helpers of the serial tests: feeding frames to a receive endpoint as a channel does, and
// waiting for a reader or a receive thread to block.
#ifndef SERIAL_SUPPORT_H
#define SERIAL_SUPPORT_H

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include <kavel/interfaces/stream/Master.h>
#include <kavel/interfaces/stream/Pool.h>
#include <kavel/interfaces/stream/Slave.h>

#include "ConsoleCapture.h"

// Sends payloads to one slave, each as one frame made of buffers of the given size.
class FrameFeeder
{
public:
    explicit FrameFeeder(kavel::interfaces::stream::SlavePtr slave, uint32_t bufferSize = 0x10000);

    void send(const std::vector<uint8_t>& payload);
    // Each character in its own word, all in one frame.
    void sendChars(const std::string& chars);

private:
    kavel::interfaces::stream::MasterPtr m_pMaster;
    kavel::interfaces::stream::PoolPtr m_pPool;
};

// The calling thread's id, for waitBlocked.
pid_t currentThreadId();

// Waits (up to a generous deadline) until the thread sleeps in the kernel, as a reader does
// while it waits for characters; false when the deadline passed.
bool waitBlocked(pid_t threadId);

// Waits until the receive threads of nChannels open channels run and all sleep, which they
// do only on an empty queue: called after the card has queued its frames, every frame has
// then reached its slaves.
bool waitReceiveThreadsIdle(int nChannels);

#endif
