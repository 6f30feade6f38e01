// asyn octet port for one camera's serial line: reads end by count or by silence, writes go
// out as one frame after the stale input is flushed; the vyxClSerialConfig shell command.
#include "asynVyxClSerial.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <iostream>

#include <epicsStdio.h>
#include <epicsThread.h>
#include <errlog.h>
#include <iocsh.h>

#include <epicsExport.h>

#include "MutexGuard.h"

// Levels add up: above 0 connection events are printed, above 2 the data transferred, above 3 the
// steps of each call, above 4 the byte that made isAscii fail.
int DEBUG_VYXCL_SER = 2;
// Nonzero makes readOctet clear bit 7 in the data it returns; see maskBit7 for the bytes that are
// spared.
int DEBUG_VYXCL_MASKBIT7 = 1;

// Keyed by the name of the serial device, not by the asyn port name. The shared pointers here keep
// the ports alive after vyxClSerialConfig returns.
std::map<std::string, asynVyxClSerialPtr> asynVyxClSerial::ms_ClSerialMap;

namespace {

// Seconds that readOctet waits when the caller's timeout is zero or negative.
const double defaultReadTimeout = 0.2;
const size_t flushPieceSize = 1000;

// Error text for the caller, never longer than its buffer.
void setErrorMessage(asynUser* pasynUser, const char* format, ...) EPICS_PRINTF_STYLE(2, 3);
void setErrorMessage(asynUser* pasynUser, const char* format, ...)
{
    // A caller without a message buffer is left alone; otherwise epicsVsnprintf cuts the text to
    // fit and terminates it.
    if (!pasynUser->errorMessage || pasynUser->errorMessageSize <= 0)
        return;
    va_list args;
    va_start(args, format);
    epicsVsnprintf(pasynUser->errorMessage, size_t(pasynUser->errorMessageSize), format, args);
    va_end(args);
}

// The masking of reads is a stop-gap: say so once per process for each place that masks.
void remindOfMask(std::atomic<bool>& fReminded, const char* functionName, int line)
{
    // exchange returns the old value in one atomic step, so just one caller prints even if several
    // threads get here together.
    if (!fReminded.exchange(true))
        epicsStdoutPrintf("%s: Revisit line %d hack to mask off bit 7\n", functionName, line);
}

std::atomic<bool> fFirstMaskReminded(false);
std::atomic<bool> fSecondMaskReminded(false);

void printHex(const char* functionName, const char* pBuffer, size_t count)
{
    epicsStdoutPrintf("%s: ", functionName);
    for (size_t i = 0; i < count; ++i)
        epicsStdoutPrintf("%02hhx ", static_cast<unsigned char>(pBuffer[i]));
    epicsStdoutPrintf("\n");
}

} // namespace

// ASYN_CANBLOCK makes asyn queue the requests to a thread of this port, so a slow camera does not
// hold up the callers' threads. m_fInputFlushNeeded starts true so that the first write discards
// whatever the line held before.
asynVyxClSerial::asynVyxClSerial(const char* portName, int board, int lane, int priority, int autoConnect,
                                 int /*maxBuffers*/, size_t /*maxMemory*/, int stackSize)
    : asynPortDriver(portName, 1, asynCommonMask | asynOctetMask, asynOctetMask, ASYN_CANBLOCK, autoConnect,
                     priority, stackSize)
    , m_pasynUserStream(nullptr)
    , m_inputEosOctet(nullptr)
    , m_inputEosLenOctet(0)
    , m_outputEosOctet(nullptr)
    , m_outputEosLenOctet(0)
    , m_fConnected(false)
    , m_fInputFlushNeeded(true)
    , m_serialLock(nullptr)
    , m_SerDev(unsigned(board), unsigned(lane))
    , m_unit(uint32_t(board))
    , m_lane(uint32_t(lane))
{
    static const char* functionName = "asynVyxClSerial::asynVyxClSerial";
    m_serialLock = epicsMutexMustCreate();
    if (!portName || !*portName)
        epicsStdoutPrintf("portName missing or empty.\n");
    if (DEBUG_VYXCL_SER > 0)
        epicsStdoutPrintf("%s driver %s constructor: port %s\n", "asynVyxClSerial", functionName,
                          portName ? portName : "");
}

asynVyxClSerial::~asynVyxClSerial()
{
}

asynVyxClSerialPtr asynVyxClSerial::create(const char* portName, unsigned board, unsigned lane)
{
    // The 1 turns on autoConnect, on which ConnectCamSerial relies for another try after a failed
    // open. The zeros for priority and stack size select asyn's defaults.
    return std::make_shared<asynVyxClSerial>(portName, int(board), int(lane), 0, 1, 0, 0, 0);
}

// Opens the device and then brings asyn's view of the port into line with the result. It is called
// both by vyxClSerialConfig and by asyn's connect request, so it has to cope with a port that is
// open already: that one is closed first and opened afresh.
asynStatus asynVyxClSerial::ConnectCamSerial()
{
    static const char* functionName = "asynVyxClSerial::ConnectCamSerial";
    if (DEBUG_VYXCL_SER > 0)
        epicsStdoutPrintf("%s: in thread %s ...\n", functionName, epicsThreadGetNameSelf());
    if (m_fConnected) {
        if (DEBUG_VYXCL_SER > 0)
            epicsStdoutPrintf("%s: DisconnectCamSerial is being called\n", functionName);
        DisconnectCamSerial();
    }
    bool fOpened;
    {
        // The lock covers only the device and the flag. It is released before asyn is told, so
        // asyn's exception callbacks do not run while it is held.
        MutexGuard guard(m_serialLock);
        fOpened = m_SerDev.connect() == 0;
        m_fConnected = fOpened;
    }
    int fAsynConnected = 0;
    // asyn reports an error when a connected port is announced as connected, or a disconnected one
    // as disconnected, so its present state decides which call is made below.
    pasynManager->isConnected(pasynUserSelf, &fAsynConnected);
    // A line whose channel did not open is not connected: asyn's auto-connect tries it again.
    if (!fOpened) {
        asynPrint(pasynUserSelf, ASYN_TRACE_ERROR, "%s port %s: serial channel of board %u lane %u did not open\n",
                  functionName, portName, m_unit, m_lane);
        // asyn connected the port when it registered it.
        if (fAsynConnected)
            pasynManager->exceptionDisconnect(pasynUserSelf);
        return asynError;
    }
    if (!fAsynConnected && pasynManager->exceptionConnect(pasynUserSelf) != asynSuccess) {
        asynPrint(pasynUserSelf, ASYN_TRACE_ERROR,
                  "%s port %s: Error calling pasynManager->exceptionConnect, error=%s\n", functionName, portName,
                  pasynUserSelf->errorMessage);
        return asynError;
    }
    if (DEBUG_VYXCL_SER > 0)
        epicsStdoutPrintf("%s: connected in thread %s ...\n", functionName, epicsThreadGetNameSelf());
    return asynSuccess;
}

asynStatus asynVyxClSerial::DisconnectCamSerial()
{
    static const char* functionName = "asynVyxClSerial::DisconnectCamSerial";
    {
        MutexGuard guard(m_serialLock);
        m_SerDev.disconnect();
        m_fConnected = false;
    }
    // A refusal by asyn is only logged: the device is closed and m_fConnected is false by then, so
    // the method still reports success.
    if (pasynManager->exceptionDisconnect(pasynUserSelf) != asynSuccess)
        asynPrint(pasynUserSelf, ASYN_TRACE_ERROR,
                  "%s port %s: Error calling pasynManager->exceptionDisconnect, error=%s\n", functionName, portName,
                  pasynUserSelf->errorMessage);
    return asynSuccess;
}

// Takes up to nBytesReadMax bytes from the device under the lock, then sorts out status, end
// reason and trace output without it. With room for 10 bytes and 4 received, the caller gets
// asynSuccess, a count of 4, ASYN_EOM_EOS and a '\0' in pBuffer[4]; with all 10 received the
// reason is ASYN_EOM_CNT and no '\0' is added.
asynStatus asynVyxClSerial::readOctet(asynUser* pasynUser, char* pBuffer, size_t nBytesReadMax, size_t* pnRead,
                                      int* eomReason)
{
    static const char* functionName = "asynVyxClSerial::readOctet";
    if (pnRead)
        *pnRead = 0;
    if (eomReason)
        *eomReason = ASYN_EOM_EOS;
    if (nBytesReadMax == 0) {
        setErrorMessage(pasynUser, "%s: %s nBytesReadMax is 0! Why?\n", functionName, portName);
        return asynError;
    }

    int nAvail = 0;
    int nRead = 0;
    {
        // Held while the device waits: a connect or disconnect asked for meanwhile waits too.
        MutexGuard guard(m_serialLock);
        if (DEBUG_VYXCL_SER > 3)
            epicsStdoutPrintf("%s: %s Have serial lock, nBytesReadMax %zu, sReadBuffer %zu, timeout %.3f ...\n",
                              functionName, portName, nBytesReadMax, nBytesReadMax, pasynUser->timeout);
        if (m_fConnected) {
            // Serves the trace output only; the read below asks for nBytesReadMax whatever is
            // waiting.
            nAvail = int(m_SerDev.getNumAvailBytes());
            if (DEBUG_VYXCL_SER > 3) {
                char now[40];
                serialTimeText(now);
                epicsStdoutPrintf("%s %s: nAvailToRead %d\n", now, functionName, nAvail);
            }
        }
        asynPrint(pasynUser, ASYN_TRACE_FLOW, "%s: %s nToRead %d\n", functionName, portName, int(nBytesReadMax));
        if (DEBUG_VYXCL_SER > 3)
            epicsStdoutPrintf("%s: %s Have serial lock, reading %d ...\n", functionName, portName,
                              int(nBytesReadMax));
        if (m_fConnected) {
            const double timeout = pasynUser->timeout > 0 ? pasynUser->timeout : defaultReadTimeout;
            // A positive result is the byte count, 0 means that nothing came in time, and a
            // negative one is an error. On a disconnected port the call is left out and nRead
            // stays 0, which is handled like silence.
            nRead = m_SerDev.readBytes(reinterpret_cast<uint8_t*>(pBuffer), timeout, nBytesReadMax);
        }
    }
    if (DEBUG_VYXCL_SER > 3) {
        epicsStdoutPrintf("%s: %s Released serial lock, read %d ...\n", functionName, portName, nRead);
        epicsStdoutPrintf("%s: %s Released serial lock, Read %d, nBytesReadMax %zu ...\n", functionName, portName,
                          nRead, nBytesReadMax);
    }

    asynStatus status = asynSuccess;
    if (nRead > 0) {
        if (DEBUG_VYXCL_MASKBIT7) {
            // __LINE__ puts this line's number into the reminder, so the masking and its reminder
            // should stay together on one line.
            maskBit7(pBuffer, nRead); remindOfMask(fFirstMaskReminded, functionName, __LINE__);
        }
    } else if (nRead == 0) {
        // Silence is a timeout only for a caller that asked to wait. With a timeout of 0 an empty
        // read is a normal result, even though the device was given defaultReadTimeout.
        status = pasynUser->timeout > 0 ? asynTimeout : asynSuccess;
    } else {
        setErrorMessage(pasynUser, "%s: %s read error: %s\n", functionName, portName, strerror(errno));
        // After an error the input may hold the rest of a broken reply, so the next write has to
        // flush it first.
        m_fInputFlushNeeded = true;
        status = asynError;
        nRead = 0;
    }

    const size_t count = size_t(nRead);
    int eom = ASYN_EOM_CNT;
    // The terminator is written only when there is room: after a full read pBuffer[count] would
    // lie behind the caller's buffer. Code that prints the data must therefore pass its length, as
    // the %.*s formats below do.
    if (count < nBytesReadMax) {
        pBuffer[count] = '\0';
        eom = ASYN_EOM_EOS;
    }
    if (pnRead)
        *pnRead = count;
    if (eomReason)
        *eomReason = eom;

    if (nRead > 0) {
        asynPrintIO(pasynUser, ASYN_TRACEIO_DRIVER, pBuffer, count, "%s: %s  read  %d of %d\n", functionName,
                    portName, nRead, nAvail);
        if (DEBUG_VYXCL_MASKBIT7) {
            // Clearing bit 7 again leaves bytes that were masked above as they are; it matters
            // only if the switch was turned on in between.
            maskBit7(pBuffer, nRead); remindOfMask(fSecondMaskReminded, functionName, __LINE__);
        }
        // Chooses the form of the trace: text is printed as it is, anything else as hex, and that
        // only at the higher debug level.
        if (isAscii(pBuffer, nRead)) {
            if (DEBUG_VYXCL_SER > 2)
                epicsStdoutPrintf("%s: %s Read %zu: %.*s\n", functionName, portName, count, nRead, pBuffer);
            asynPrint(pasynUser, ASYN_TRACE_FLOW, "%s: %s  read  %zu, status %d, Buffer: %.*s\n", functionName,
                      portName, count, int(status), nRead, pBuffer);
        } else {
            if (DEBUG_VYXCL_SER > 2) {
                epicsStdoutPrintf("%s: %s Read %zu\n", functionName, portName, count);
                printHex(functionName, pBuffer, count);
            }
            asynPrint(pasynUser, ASYN_TRACE_FLOW, "%s: %s read %zu, status %d\n", functionName, portName, count,
                      int(status));
        }
    }
    if (DEBUG_VYXCL_SER > 3)
        epicsStdoutPrintf("%s: returning status %d, pBuffer '%.*s', pnRead %zu, eomReason %d\n", functionName,
                          int(status), nRead, pBuffer, count, eom);
    return status;
}

// Sends the buffer in one sendBytes call, after a flush if one is due. A short send is not an
// error: with 6 of 8 bytes sent the method returns asynSuccess and *pnWritten is 6, so the caller
// has to compare the counts.
asynStatus asynVyxClSerial::writeOctet(asynUser* pasynUser, const char* pBuffer, size_t maxChars,
                                       size_t* pnWritten)
{
    static const char* functionName = "asynVyxClSerial::writeOctet";
    if (DEBUG_VYXCL_SER > 3)
        epicsStdoutPrintf("%s:\n", functionName);
    asynPrint(pasynUser, ASYN_TRACE_FLOW, "%s: %s maxChars %zu\n", functionName, portName, maxChars);
    if (pnWritten)
        *pnWritten = 0;
    // Comes before the connection test, so an empty write succeeds on a disconnected port too.
    if (maxChars == 0)
        return asynSuccess;
    if (!m_fConnected) {
        setErrorMessage(pasynUser, "\n%s Error: %s disconnected:", functionName, portName);
        m_fInputFlushNeeded = true;
        return asynError;
    }
    // The flag is set at construction and by a failed read or write, and flushInput clears it.
    // Writes that follow a good exchange therefore go out without a flush.
    if (m_fInputFlushNeeded)
        flushInput(pasynUser, functionName);

    int nSent = 0;
    {
        MutexGuard guard(m_serialLock);
        // Tested again because the check above ran without the lock and the port may have been
        // disconnected since. In that case nSent stays 0 and the write ends as an error.
        if (m_fConnected)
            nSent = m_SerDev.sendBytes(reinterpret_cast<const uint8_t*>(pBuffer), maxChars);
    }
    if (nSent <= 0) {
        setErrorMessage(pasynUser, "\n%s: %s write error\n", functionName, portName);
        // Makes the next write flush first, since a frame that failed may still have drawn a
        // partial answer.
        m_fInputFlushNeeded = true;
        return asynError;
    }

    const size_t count = size_t(nSent);
    if (pnWritten)
        *pnWritten = count;
    if (isAscii(pBuffer, nSent)) {
        asynPrint(pasynUser, ASYN_TRACE_FLOW, "%s: wrote %zu to %s: %.*s\n", functionName, count, portName, nSent,
                  pBuffer);
    } else {
        if (DEBUG_VYXCL_SER > 2)
            printHex(functionName, pBuffer, count);
        asynPrint(pasynUser, ASYN_TRACE_FLOW, "%s: wrote %zu to %s\n", functionName, count, portName);
    }
    asynPrintIO(pasynUser, ASYN_TRACEIO_DRIVER, pBuffer, count, "%s: %s wrote %zu\n", functionName, portName,
                count);
    return asynSuccess;
}

void asynVyxClSerial::report(FILE* fp, int details)
{
    fprintf(fp, "vyxClSerial port %s: %s\n", portName, m_fConnected ? "Connected" : "Disconnected");
    if (details > 1) {
        int fAsynConnected = 0;
        pasynManager->isConnected(pasynUserSelf, &fAsynConnected);
        // Compares the driver's own flag with asyn's state, as the two are kept separately; only
        // the case of an open device on a port that asyn holds for disconnected is reported.
        if (m_fConnected && !fAsynConnected)
            fprintf(fp, "Warning, vyxClSerial port %s thinks it's %s, but asynManager says %s\n", portName,
                    "Connected", "Disconnected");
    }
    // Level 1 is enough for the terminators and the base class report, while the comparison above
    // needs level 2. At level 0 only the first line is printed.
    if (details >= 1) {
        fprintf(fp, "InputEosOctet  0x%p, len %d\n", static_cast<void*>(m_inputEosOctet), m_inputEosLenOctet);
        fprintf(fp, "OutputEosOctet 0x%p, len %d\n", static_cast<void*>(m_outputEosOctet), m_outputEosLenOctet);
        asynPortDriver::report(fp, details);
    }
}

asynStatus asynVyxClSerial::connect(asynUser* pasynUser)
{
    announceRequest(pasynUser, "asynVyxClSerial::connect", "port ");
    return ConnectCamSerial();
}

asynStatus asynVyxClSerial::disconnect(asynUser* pasynUser)
{
    announceRequest(pasynUser, "asynVyxClSerial::disconnect", "");
    return DisconnectCamSerial();
}

// What asyn's connect and disconnect requests leave behind before they run: the caller's
// error text, the console line (its port name after namePrefix) and the flow trace.
void asynVyxClSerial::announceRequest(asynUser* pasynUser, const char* functionName, const char* namePrefix)
{
    setErrorMessage(pasynUser, "%s:\n", functionName);
    if (DEBUG_VYXCL_SER > 0)
        epicsStdoutPrintf("%s: %s%s\n", functionName, namePrefix, portName);
    asynPrint(pasynUser, ASYN_TRACE_FLOW, "%s port %s\n", functionName, portName);
}

// Expects the device name under which ClSerialAdd filed the port; an unknown name gives an empty
// pointer.
asynVyxClSerialPtr asynVyxClSerial::ClSerialFindByName(const std::string& name)
{
    const auto it = ms_ClSerialMap.find(name);
    return it == ms_ClSerialMap.end() ? asynVyxClSerialPtr() : it->second;
}

bool asynVyxClSerial::ClSerialAdd(asynVyxClSerialPtr port)
{
    if (!port)
        return false;
    const std::string& name = port->m_SerDev.getName();
    if (DEBUG_VYXCL_SER > 0)
        std::cout << "ClSerialAdd: " << name << std::endl;
    // emplace does not overwrite: if the device name is taken, the port already there stays and
    // the result is false, as it is for an empty pointer.
    return ms_ClSerialMap.emplace(name, port).second;
}

void asynVyxClSerial::ClSerialRemove(asynVyxClSerialPtr port)
{
    if (port)
        ms_ClSerialMap.erase(port->m_SerDev.getName());
}

bool asynVyxClSerial::IsClSerialLaneUsed(unsigned unit, unsigned lane)
{
    // The map is ordered by device name, so finding a unit and lane means walking through the
    // entries.
    return std::any_of(ms_ClSerialMap.begin(), ms_ClSerialMap.end(), [unit, lane](const auto& entry) {
        return entry.second->m_unit == unit && entry.second->m_lane == lane;
    });
}

// Removes the bytes that arrived unasked, so that the reply to this write is read alone.
void asynVyxClSerial::flushInput(asynUser* pasynUser, const char* functionName)
{
    uint8_t discard[flushPieceSize];
    size_t nRemoved = 0;
    {
        MutexGuard guard(m_serialLock);
        // Sampled once before the loop, so bytes that arrive during the flush are not chased and a
        // camera that keeps sending cannot hold the writer here.
        const size_t nWaiting = m_fConnected ? m_SerDev.getNumAvailBytes() : 0;
        while (nRemoved < nWaiting) {
            // Limits each piece to the stack buffer: 2500 waiting bytes go in pieces of 1000, 1000
            // and 500 if each read is filled.
            const size_t nPiece = std::min(nWaiting - nRemoved, sizeof discard);
            const int nTaken = m_SerDev.readBytes(discard, pasynUser->timeout, nPiece);
            // Without this exit a read that delivers nothing would leave nRemoved unchanged and
            // the loop would never end.
            if (nTaken <= 0)
                break;
            nRemoved += size_t(nTaken);
        }
    }
    epicsStdoutPrintf("%s: Flushed %d bytes\n", functionName, int(nRemoved));
    // Cleared even when nothing was waiting or the loop stopped early, so one request leads to one
    // attempt.
    m_fInputFlushNeeded = false;
}

void maskBit7(char* pBuf, int sBuf)
{
    if (!pBuf || sBuf <= 0)
        return;
    // Spares the first three and the last two bytes. Of 8 bytes only those at 3, 4 and 5 are
    // masked; a buffer of fewer than 6 bytes is left unchanged.
    for (int i = 3; i <= sBuf - 3; ++i)
        pBuf[i] &= 0x7F;
}

bool isAscii(const char* pBuf, int sBuf)
{
    if (!pBuf || sBuf <= 0) {
        if (DEBUG_VYXCL_SER > 0)
            epicsStdoutPrintf("*** isAscii: pBuf %p, sBuf %d\n", static_cast<const void*>(pBuf), sBuf);
        return false;
    }
    for (int i = 0; i < sBuf; ++i) {
        const unsigned char c = static_cast<unsigned char>(pBuf[i]);
        // Refuses bytes from 0x80 upward and DEL. Control characters such as carriage return, and
        // even '\0', count as ASCII here.
        if ((c & 0x80) || c == 0x7F) {
            if (DEBUG_VYXCL_SER > 4)
                epicsStdoutPrintf("*** isAscii: Non ASCII character: %02x at offset %ld\n",
                                  static_cast<unsigned>(static_cast<int>(pBuf[i])), static_cast<long>(i));
            return false;
        }
    }
    return true;
}

// Creates the port for one unit and lane, files it in the map and tries to open it. The result is
// -1 when an argument is missing, the device already has a port or the construction throws; a port
// that was created but did not open still gives 0.
extern "C" int vyxClSerialConfig(const char* portName, int unit, int lane, const char* modelName,
                                 const char* clMode)
{
    if (!portName || !*portName) {
        errlogPrintf("NULL or zero length asyn portName.\nUsage: vyxClSerialConfig(portName,unit,lane,config)\n");
        return -1;
    }
    if (!modelName || !*modelName) {
        errlogPrintf("NULL or zero length config name.\nUsage: vyxClSerialConfig(portName,unit,lane,config)\n");
        return -1;
    }
    if (!clMode || !*clMode) {
        errlogPrintf(
            "NULL or zero length camlink mode.\nUsage: vyxClSerialConfig(portName,unit,lane,config,mode)\n");
        return -1;
    }
    const std::string devName = vyxClSerialDev::nodeName(unsigned(unit));
    // Checked before create because the constructor already registers the port with asyn; a
    // refusal at this point leaves nothing behind.
    if (asynVyxClSerialPtr existing = asynVyxClSerial::ClSerialFindByName(devName)) {
        errlogPrintf("vyxClSerialConfig: %s already has serial port %s; port %s refused\n", devName.c_str(),
                     existing->portName, portName);
        return -1;
    }
    asynVyxClSerialPtr port;
    try {
        port = asynVyxClSerial::create(portName, unsigned(unit), unsigned(lane));
    } catch (const std::exception& e) {
        errlogPrintf("vyxClSerialConfig: cannot create port %s: %s\n", portName, e.what());
        return -1;
    }
    // Filed before the first connect, so the port outlives this function even if the open fails
    // and asyn can go on trying.
    asynVyxClSerial::ClSerialAdd(port);
    if (port->ConnectCamSerial() != asynSuccess)
        errlogPrintf("vyxClSerialConfig failed for unit %d lane %d!\n", unit, lane);
    return 0;
}

static const iocshArg vyxClSerialConfigArg0 = {"name", iocshArgString};
static const iocshArg vyxClSerialConfigArg1 = {"unit", iocshArgInt};
static const iocshArg vyxClSerialConfigArg2 = {"lane", iocshArgInt};
static const iocshArg vyxClSerialConfigArg3 = {"modelName", iocshArgString};
static const iocshArg vyxClSerialConfigArg4 = {"clMode", iocshArgString};
static const iocshArg* const vyxClSerialConfigArgs[] = {&vyxClSerialConfigArg0, &vyxClSerialConfigArg1,
                                                        &vyxClSerialConfigArg2, &vyxClSerialConfigArg3,
                                                        &vyxClSerialConfigArg4};
// The 5 must match both the argument table above and the indices used in
// vyxClSerialConfigCallFunc.
static const iocshFuncDef vyxClSerialConfigFuncDef = {"vyxClSerialConfig", 5, vyxClSerialConfigArgs};

static void vyxClSerialConfigCallFunc(const iocshArgBuf* args)
{
    // iocsh passes a null string for an argument left out on the command line, which
    // vyxClSerialConfig checks for; a missing number arrives as 0.
    vyxClSerialConfig(args[0].sval, args[1].ival, args[2].ival, args[3].sval, args[4].sval);
}

static void vyxClSerialConfigRegister(void)
{
    iocshRegister(&vyxClSerialConfigFuncDef, vyxClSerialConfigCallFunc);
}

extern "C" {
// Takes effect through a registrar entry in the application's dbd file, and the two addresses
// below through variable entries, which make the levels settable from the IOC shell.
epicsExportRegistrar(vyxClSerialConfigRegister);
epicsExportAddress(int, DEBUG_VYXCL_SER);
epicsExportAddress(int, DEBUG_VYXCL_MASKBIT7);
}
