/* State shared by the host build's asynManager, its connection model, its report and asynTrace:
 * ports, their addresses, and the connection and trace settings of each. */
#ifndef asynManagerPrivate_H
#define asynManagerPrivate_H

#include <atomic>
#include <deque>
#include <list>
#include <mutex>
#include <string>

#include "epicsTime.h"
#include "asynDriver.h"

/* Guards the port table, each port's address list and interfaces, and the connection fields
 * below other than connected. Never held while a driver is called. */
std::mutex &asynManagerLock();

/* Serialises trace output and guards the trace files. */
std::recursive_mutex &asynTraceLock();

struct asynTraceState {
    std::atomic<int> mask{ASYN_TRACE_ERROR};
    std::atomic<int> ioMask{ASYN_TRACEIO_NODATA};
    std::atomic<int> infoMask{ASYN_TRACEINFO_TIME};
    std::atomic<size_t> ioTruncateSize{80};
    /* Guarded by asynTraceLock(): the standard error of the printing thread until a file is
     * set; a file set to null means errlog. */
    bool toStderr = true;
    FILE *fp = nullptr;
};

/* Connection and trace state of a port, or of one address of a multi-device port. */
struct asynDpc {
    std::atomic<bool> connected{false};
    bool autoConnect = false;
    unsigned long numberConnects = 0;
    /* The last disconnect or auto-connect attempt: auto-connect waits two seconds after it. */
    epicsTimeStamp lastConnectDisconnect = {0, 0};
    asynTraceState trace;
};

struct asynDevice {
    int addr;
    asynDpc dpc;
};

/* The outcome of the last auto-connect attempt, so that each change is reported once. */
enum class asynConnectOutcome { success, driverFailed };

struct asynPortState {
    std::string name;
    int attributes = 0;
    unsigned int priority = 0;
    unsigned int stackSize = 0;
    asynDpc dpc;
    /* Addresses in the order they were first used, as asyn lists them. */
    std::list<asynDevice> devices;
    std::deque<asynInterface> interfaces;
    /* Set when the port itself was disconnected while auto-connect is on: asyn then queues a
     * connect request of its own. */
    bool reconnectQueued = false;
    asynConnectOutcome previousOutcome = asynConnectOutcome::success;
};

asynInterface *asynManagerFindPortInterface(asynPortState *pport, const char *interfaceType);

/* The state an asynUser acts on (null when it is not connected to a port). */
asynDpc *asynManagerUserDpc(asynUser *pasynUser, asynPortState **ppport, int *addr);

/* Whether the asynUser was created with a timeout callback. */
bool asynManagerHasTimeoutUser(asynUser *pasynUser);

void asynManagerForEachDevice(asynPortState *pport, void (*func)(asynDpc *pdpc, void *arg), void *arg);

/* Null when no port of that name is registered. */
asynPortState *asynManagerFindPort(const char *portName);

/* The ports in the order they were registered. */
std::deque<asynPortState *> asynManagerPorts();

/* What registerInterface does when a port's asynCommon arrives: an auto-connect port is
 * connected right away through the driver's connect, on the port as a whole (address -1). */
void asynManagerConnectAtRegistration(asynPortState *pport);

asynStatus asynManagerExceptionConnect(asynUser *pasynUser);
asynStatus asynManagerExceptionDisconnect(asynUser *pasynUser);

void asynManagerReport(FILE *fp, int details, const char *portName);

#endif /* asynManagerPrivate_H */
