// Serial device of one camera: opens the lane's serial DMA channel, wires a fresh pair of
// endpoints to it at every connect, and moves bytes through them.
#include "vyxClSerialDev.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <unistd.h>

namespace {

// Moves bytes between a caller and the serial channel of one lane. connect() opens the DMA channel
// and links two new endpoints to it, one for each direction; sendBytes and readBytes then work
// through those endpoints until disconnect() drops all three. Before a connect and after a
// disconnect the endpoint pointers are empty, and the transfer methods report that with -1. A
// separate helper turns received bytes into readable text for messages.
const uint32_t serialChannel = 2;

// Name of a control code that the readable form spells out, or null.
const char* controlName(unsigned char c)
{
    switch (c) {
    case 0x00: return "NUL";
    case 0x02: return "STX";
    case 0x03: return "ETX";
    case 0x04: return "EOT";
    case 0x06: return "ACK";
    case 0x08: return "BS";
    case 0x09: return "HT";
    case 0x0A: return "NL";
    case 0x0D: return "CR";
    case 0x15: return "NAK";
    case 0x1B: return "ESC";
    case 0x7F: return "DEL";
    default: return nullptr;
    }
}

} // namespace

vyxClSerialDev::vyxClSerialDev(unsigned board, unsigned lane)
    : m_board(board)
    , m_lane(lane)
{
    static const char* functionName = "vyxClSerialDev::vyxClSerialDev";
    if (DEBUG_VYXCL_SER > 0)
        printf("%s constructor: board %u lane %u\n", functionName, m_board, m_lane);
    m_devLock = epicsMutexMustCreate();
    m_devName = nodeName(m_board);
    if (DEBUG_VYXCL_SER > 0)
        printf("%s constructor: devName %s\n", functionName, m_devName.c_str());
}

vyxClSerialDev::~vyxClSerialDev()
{
    disconnect();
}

// Static, so that the name is available without a device: board 0 gives "/dev/tarvik_0". The lane
// is not part of it, so all lanes of a board share one node name.
std::string vyxClSerialDev::nodeName(unsigned board)
{
    return "/dev/tarvik_" + std::to_string(board);
}

int vyxClSerialDev::connect()
{
    static const char* functionName = "vyxClSerialDev::connect";
    if (DEBUG_VYXCL_SER > 0) {
        printf("%s: board %u lane %u\n", functionName, m_board, m_lane);
        sleep(2);
    }

    // Every exception ends here as a message and -1: it must not leave the port's thread.
    try {
        // Lane 1 gives (1 << 8) | 2 = 0x102, next to 0x101 for the images of the same lane.
        m_pDataChan = kavel::hardware::axi::AxiStreamDma::create(m_devName, (m_lane << 8) | serialChannel, true);
    } catch (const std::exception& e) {
        printf("%s Error: Unable to create %s serial data channel!  %s\n", functionName, m_devName.c_str(),
               e.what());
        return -1;
    }

    try {
        m_pClSerialTx = ClSerialMaster::create();
        if (m_pClSerialTx && m_pDataChan) {
            // The transmit endpoint is the source here and the channel its receiver, so written
            // bytes flow out to the camera.
            m_pClSerialTx->addSlave(m_pDataChan);
            if (DEBUG_VYXCL_SER > 0)
                printf("%s: Created lane %u ClSerialTx data channel\n", functionName, m_lane);
        } else {
            printf("%s Error: Unable to connect %s ClSerialTx stream!\n", functionName, m_devName.c_str());
        }
    } catch (const std::exception& e) {
        printf("%s Unable to connect %s ClSerialTx stream!\nKavel Error: %s\n", functionName, m_devName.c_str(),
               e.what());
        return -1;
    }

    try {
        m_pClSerialRx = ClSerialSlave::create();
        if (m_pClSerialRx && m_pDataChan) {
            // The reverse link: now the channel is the source and hands each received frame to the
            // receive endpoint.
            m_pDataChan->addSlave(m_pClSerialRx);
            if (DEBUG_VYXCL_SER > 0)
                printf("%s: Created lane %u ClSerialRx data channel\n", functionName, m_lane);
        } else {
            printf("%s Unable to connect %s ClSerialRx stream!\n", functionName, m_devName.c_str());
        }
    } catch (const std::exception& e) {
        printf("%s Unable to connect %s ClSerialRx stream!\nKavel Error: %s\n", functionName, m_devName.c_str(),
               e.what());
        return -1;
    }

    if (DEBUG_VYXCL_SER > 0)
        printf("%s: Connected lane %u serial data channels\n", functionName, m_lane);
    return 0;
}

void vyxClSerialDev::disconnect()
{
    if (DEBUG_VYXCL_SER > 0)
        printf("%s: board %u lane %u\n", "vyxClSerialDev::disconnect", m_board, m_lane);
    // Resetting an empty pointer does nothing, so a disconnect may be repeated, as happens when
    // the destructor follows an explicit one.
    m_pClSerialRx.reset();
    m_pClSerialTx.reset();
    m_pDataChan.reset();
}

const std::string& vyxClSerialDev::getName() const
{
    return m_devName;
}

int vyxClSerialDev::sendBytes(const uint8_t* buffer, size_t nBytes)
{
    static const char* functionName = "vyxClSerialDev::sendBytes";
    if (!m_pClSerialTx) {
        printf("%s: board %u lane %u, invalid ClSerialTx data channel!\n", functionName, m_board, m_lane);
        return -1;
    }
    const int nSent = m_pClSerialTx->sendBytes(buffer, nBytes);
    if (DEBUG_VYXCL_SER > 2)
        printf("%s: board %u lane %u, sent %d bytes\n", functionName, m_board, m_lane, nSent);
    return nSent;
}

int vyxClSerialDev::readBytes(uint8_t* buffer, double timeout, size_t nBytes)
{
    static const char* functionName = "vyxClSerialDev::readBytes";
    if (!m_pClSerialRx) {
        printf("%s: board %u lane %u, invalid ClSerialRx data channel!\n", functionName, m_board, m_lane);
        return -1;
    }
    if (DEBUG_VYXCL_SER > 3)
        printf("%s: board %u lane %u\n", functionName, m_board, m_lane);
    // An empty read and an error of the endpoint both come back to the caller as 0; the two differ
    // only in the debug message below. A result of -1 means that there is no receive endpoint.
    const int nRead = m_pClSerialRx->readBytes(buffer, timeout, nBytes);
    if (nRead > 0)
        return nRead;
    if (DEBUG_VYXCL_SER > 2)
        printf("%s: board %u lane %u read %s  timeout %f, nRead %d\n", functionName, m_board, m_lane,
               nRead == 0 ? "nothing." : "error!", timeout, nRead);
    return 0;
}

size_t vyxClSerialDev::getNumAvailBytes() const
{
    // Also 0 without a receive endpoint, so the count alone does not tell a silent line from a
    // closed one.
    return m_pClSerialRx ? m_pClSerialRx->getNumAvailBytes() : 0;
}

std::string ReadBuffer2Printable(const uint8_t* pBuffer, size_t nBytes)
{
    std::string text;
    char piece[256];
    for (size_t i = 0; i < nBytes; ++i) {
        const unsigned char c = pBuffer[i];
        if (const char* name = controlName(c)) {
            snprintf(piece, sizeof piece, "<%s>(0x%02X)\n", name, c);
            text += piece;
        } else if (isprint(c)) {
            text += char(c);
        } else {
            // The backslashes keep the question marks from being read as the trigraph that stands
            // for a closing brace.
            snprintf(piece, sizeof piece, "<?\?\?>(%02X)\n", c);
            text += piece;
        }
    }
    return text;
}
