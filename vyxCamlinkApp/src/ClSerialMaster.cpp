// Transmit endpoint of a camera's serial line: one frame per write, each character in the
// first byte of its own 32-bit word, the other three bytes 0.
#include "ClSerialMaster.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <sys/types.h>

#include <kavel/interfaces/stream/Frame.h>
#include <kavel/interfaces/stream/FrameIterator.h>
#include <kavel/interfaces/stream/Helpers.h>

namespace stream = kavel::interfaces::stream;

const size_t bytesPerChar = 4;

ClSerialMasterPtr ClSerialMaster::create()
{
    return std::make_shared<ClSerialMaster>();
}

ClSerialMaster::~ClSerialMaster()
{
}

int ClSerialMaster::sendBytes(const uint8_t* buffer, size_t nBytes)
{
    if (nBytes == 0)
        return 0;
    // A frame size is a 32-bit count: a longer write cannot be carried whole.
    stream::FramePtr frame;
    if (nBytes <= UINT32_MAX / bytesPerChar)
        frame = reqFrame(uint32_t(bytesPerChar * nBytes), true);
    if (!frame) {
        printf("ClSerialMaster::sendBytes: reqFrame %zd bytes failed!\n", ssize_t(bytesPerChar * nBytes));
        return -1;
    }
    frame->setPayload(uint32_t(bytesPerChar * nBytes));
    stream::FrameIterator it = frame->begin();
    for (size_t i = 0; i < nBytes; ++i) {
        const uint8_t word[bytesPerChar] = {buffer[i], 0, 0, 0};
        stream::toFrame(it, sizeof word, word);
    }
    // Every exception ends here as a message and -1: it must not leave the port's thread.
    try {
        sendFrame(frame);
    } catch (const std::exception& e) {
        printf("ClSerialMaster::sendBytes: Error %s!\n", e.what());
        return -1;
    }
    return int(nBytes);
}
