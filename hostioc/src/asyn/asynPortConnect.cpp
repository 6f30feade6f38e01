/* asyn's connection model for the host build. A port and each address of a multi-device port
 * are connected apart, each by exceptionConnect on an asynUser of that port or address. An
 * auto-connect port is connected when its asynCommon is registered; a request first connects
 * the port, then its address, through the driver's connect, at most once in two seconds each;
 * a port disconnected as a whole gets the connect request that asyn queues for it, run when
 * the request that disconnected it ends (asyn's port thread runs it about 10 ms later). A
 * request to an address that stays unconnected fails, except on a port that can block for an
 * asynUser without a timeout callback (devAsynInt32's and its kin's): asyn's port thread then
 * hands it to the driver all the same. */
#include <mutex>

#include "asynCommon.h"
#include "asynManagerPrivate.h"
#include "asynManagerInternal.h"

namespace {

const double autoConnectHoldOff = 2.0;

void reportOutcome(asynPortState *pport, asynUser *pasynUser, int addr, asynStatus status)
{
    asynConnectOutcome outcome =
        status == asynSuccess ? asynConnectOutcome::success : asynConnectOutcome::driverFailed;
    {
        std::lock_guard<std::mutex> guard(asynManagerLock());
        if (pport->previousOutcome == outcome)
            return;
        pport->previousOutcome = outcome;
    }
    if (status != asynSuccess)
        pasynTrace->print(pasynUser, ASYN_TRACE_ERROR, "%s %d autoConnect could not connect: %s\n",
                          pport->name.c_str(), addr, pasynUser->errorMessage);
    else
        pasynTrace->print(pasynUser, ASYN_TRACE_ERROR, "%s %d port is now connected\n",
                          pport->name.c_str(), addr);
}

/* The driver's connect on the port (addr -1) or one address, through an asynUser of the
 * manager's own as asyn's connect attempts use; true when that state is connected after it. */
bool connectAttempt(asynPortState *pport, asynDpc *pdpc, int addr, bool reportChange)
{
    asynUser *pasynUser = pasynManager->createAsynUser(nullptr, nullptr);
    if (pasynManager->connectDevice(pasynUser, pport->name.c_str(), addr) == asynSuccess) {
        asynInterface *pif = asynManagerFindPortInterface(pport, asynCommonType);
        if (pif && !pdpc->connected) {
            asynPrint(pasynUser, ASYN_TRACE_FLOW, "%s %d autoConnect\n", pport->name.c_str(), addr);
            pasynUser->errorMessage[0] = '\0';
            asynStatus status =
                static_cast<asynCommon *>(pif->pinterface)->connect(pif->drvPvt, pasynUser);
            if (reportChange)
                reportOutcome(pport, pasynUser, addr, status);
        }
    }
    pasynManager->freeAsynUser(pasynUser);
    return pdpc->connected;
}

/* Whether an auto-connect attempt may start now; it then counts as the last one. */
bool mayAutoConnect(asynDpc *pdpc)
{
    std::lock_guard<std::mutex> guard(asynManagerLock());
    if (!pdpc->autoConnect)
        return false;
    epicsTimeStamp now;
    epicsTimeGetCurrent(&now);
    if (epicsTimeDiffInSeconds(&now, &pdpc->lastConnectDisconnect) < autoConnectHoldOff)
        return false;
    pdpc->lastConnectDisconnect = now;
    return true;
}

bool autoConnect(asynPortState *pport, asynDpc *pdpc, int addr)
{
    if (!pdpc->connected && mayAutoConnect(pdpc))
        connectAttempt(pport, pdpc, addr, true);
    return pdpc->connected;
}

void runQueuedConnect(asynPortState *pport)
{
    {
        std::lock_guard<std::mutex> guard(asynManagerLock());
        if (!pport->reconnectQueued)
            return;
        pport->reconnectQueued = false;
    }
    connectAttempt(pport, &pport->dpc, -1, false);
}

/* exceptionConnect and exceptionDisconnect: the state of the asynUser's port or address, its
 * count of connects, its last disconnect, and the connect request asyn queues for a port. */
asynStatus changeConnection(asynUser *pasynUser, bool connect)
{
    const char *functionName = connect ? "exceptionConnect" : "exceptionDisconnect";
    asynPortState *pport = nullptr;
    int addr = -1;
    asynDpc *pdpc = asynManagerUserDpc(pasynUser, &pport, &addr);
    if (!pdpc) {
        epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize, "asynManager:%s %s",
                      functionName, connect ? "not connected to port/device" : "not connected");
        return asynError;
    }
    std::lock_guard<std::mutex> guard(asynManagerLock());
    if (pdpc->connected == connect) {
        epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize, "%s addr %d asynManager:%s %s",
                      pport->name.c_str(), addr, functionName,
                      connect ? "already connected" : "but not connected");
        return asynError;
    }
    pdpc->connected = connect;
    if (connect) {
        ++pdpc->numberConnects;
        return asynSuccess;
    }
    if (!pport->dpc.connected && pport->dpc.autoConnect)
        pport->reconnectQueued = true;
    epicsTimeGetCurrent(&pdpc->lastConnectDisconnect);
    return asynSuccess;
}

} // namespace

void asynManagerConnectAtRegistration(asynPortState *pport)
{
    if (pport->dpc.autoConnect)
        connectAttempt(pport, &pport->dpc, -1, false);
}

asynStatus asynManagerExceptionConnect(asynUser *pasynUser)
{
    return changeConnection(pasynUser, true);
}

asynStatus asynManagerExceptionDisconnect(asynUser *pasynUser)
{
    return changeConnection(pasynUser, false);
}

asynStatus asynManagerConnectForRequest(asynUser *pasynUser)
{
    asynPortState *pport = nullptr;
    int addr = -1;
    asynDpc *pdpc = asynManagerUserDpc(pasynUser, &pport, &addr);
    if (!pdpc) {
        epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize,
                      "asynManager:queueRequest not connected");
        return asynError;
    }
    runQueuedConnect(pport);
    const bool portConnected = autoConnect(pport, &pport->dpc, -1);
    if (portConnected && (pdpc == &pport->dpc || autoConnect(pport, pdpc, addr)))
        return asynSuccess;
    if (portConnected && (pport->attributes & ASYN_CANBLOCK) && !asynManagerHasTimeoutUser(pasynUser))
        return asynSuccess;
    epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize,
                  "port %s or device %d not connected", pport->name.c_str(), addr);
    return asynDisconnected;
}

void asynManagerRequestDone(asynUser *pasynUser)
{
    asynPortState *pport = nullptr;
    if (asynManagerUserDpc(pasynUser, &pport, nullptr))
        runQueuedConnect(pport);
}
