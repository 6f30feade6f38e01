// Transmit endpoint of a camera's serial line: packs the characters of one write into one
// frame for the serial channel, one character per 32-bit little-endian word.
#ifndef CLSERIALMASTER_H
#define CLSERIALMASTER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include <kavel/interfaces/stream/Master.h>

class ClSerialMaster;
typedef std::shared_ptr<ClSerialMaster> ClSerialMasterPtr;

class ClSerialMaster : public kavel::interfaces::stream::Master
{
public:
    static ClSerialMasterPtr create();

    virtual ~ClSerialMaster();

    int sendBytes(const uint8_t* buffer, size_t nBytes);
};

#endif
