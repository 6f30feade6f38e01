// asyn octet port for one camera's Camera Link serial line, with the process-wide registry of
// serial ports keyed by their board's device node name.
#ifndef ASYNVYXCLSERIAL_H
#define ASYNVYXCLSERIAL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <epicsMutex.h>
#include <asynPortDriver.h>

#include "vyxClSerialDev.h"

// Non-zero: reads clear bit 7 of all but their first three and last two bytes.
extern int DEBUG_VYXCL_MASKBIT7;

class asynVyxClSerial;
typedef std::shared_ptr<asynVyxClSerial> asynVyxClSerialPtr;

class asynVyxClSerial : public asynPortDriver
{
public:
    asynVyxClSerial(const char* portName, int board, int lane, int priority, int autoConnect, int maxBuffers,
                    size_t maxMemory, int stackSize);
    virtual ~asynVyxClSerial();

    static asynVyxClSerialPtr create(const char* portName, unsigned board, unsigned lane);

    asynStatus ConnectCamSerial();
    asynStatus DisconnectCamSerial();

    virtual asynStatus readOctet(asynUser* pasynUser, char* pBuffer, size_t nBytesReadMax, size_t* pnRead,
                                 int* eomReason);
    virtual asynStatus writeOctet(asynUser* pasynUser, const char* pBuffer, size_t maxChars, size_t* pnWritten);
    virtual void report(FILE* fp, int details);
    virtual asynStatus connect(asynUser* pasynUser);
    virtual asynStatus disconnect(asynUser* pasynUser);

    static asynVyxClSerialPtr ClSerialFindByName(const std::string& name);
    static bool ClSerialAdd(asynVyxClSerialPtr port);
    static void ClSerialRemove(asynVyxClSerialPtr port);
    static bool IsClSerialLaneUsed(unsigned unit, unsigned lane);

private:
    void announceRequest(asynUser* pasynUser, const char* functionName, const char* namePrefix);
    void flushInput(asynUser* pasynUser, const char* functionName);

    asynUser* m_pasynUserStream;
    char* m_inputEosOctet;
    int32_t m_inputEosLenOctet;
    char* m_outputEosOctet;
    int32_t m_outputEosLenOctet;
    // Written under m_serialLock; the write path's first test and report read it without it.
    std::atomic<bool> m_fConnected;
    bool m_fInputFlushNeeded;
    epicsMutexId m_serialLock;
    uint64_t m_GenCpRegAddr;
    uint16_t m_GenCpRequestId;
    uint32_t m_GenCpResponseType;
    uint32_t m_GenCpResponseCount;
    uint32_t m_GenCpResponseSize;
    char m_GenCpResponsePending[128];
    vyxClSerialDev m_SerDev;
    uint32_t m_unit;
    uint32_t m_lane;

    static std::map<std::string, asynVyxClSerialPtr> ms_ClSerialMap;
};

void maskBit7(char* pBuf, int sBuf);
bool isAscii(const char* pBuf, int sBuf);

extern "C" int vyxClSerialConfig(const char* portName, int unit, int lane, const char* modelName,
                                 const char* clMode);

#endif
