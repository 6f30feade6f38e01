// Serial device of one camera: the serial DMA channel of a lane of a board, with the transmit
// and receive endpoints wired to it. Its port calls it only under the port's own mutex.
#ifndef VYXCLSERIALDEV_H
#define VYXCLSERIALDEV_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <epicsMutex.h>

#include <kavel/hardware/axi/AxiStreamDma.h>

#include "ClSerialMaster.h"
#include "ClSerialSlave.h"

// Debug level of the serial port and its device; above 0 the device waits two seconds
// before it opens its channel.
extern int DEBUG_VYXCL_SER;

class vyxClSerialDev
{
public:
    vyxClSerialDev(unsigned board, unsigned lane);
    virtual ~vyxClSerialDev();

    // Device node of a board, the name under which its serial port is registered.
    static std::string nodeName(unsigned board);

    int connect();
    void disconnect();
    const std::string& getName() const;
    int sendBytes(const uint8_t* buffer, size_t nBytes);
    int readBytes(uint8_t* buffer, double timeout, size_t nBytes);
    size_t getNumAvailBytes() const;

private:
    uint32_t m_board;
    uint32_t m_lane;
    bool m_fConnected;
    std::string m_devName;
    epicsMutexId m_devLock;
    ClSerialSlavePtr m_pClSerialRx;
    ClSerialMasterPtr m_pClSerialTx;
    kavel::hardware::axi::AxiStreamDmaPtr m_pDataChan;
};

// Readable form of received bytes: control codes by name, other unprintable bytes in hex.
std::string ReadBuffer2Printable(const uint8_t* pBuffer, size_t nBytes);

#endif
