/* State shared by the host build's asynManager and asynTrace: ports, their addresses, and the
 * trace settings of each. */
#ifndef asynManagerPrivate_H
#define asynManagerPrivate_H

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "asynDriver.h"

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

    void copyFrom(const asynTraceState &other);
};

/* Connection and trace state of a port, or of one address of a multi-device port. */
struct asynDpc {
    std::atomic<bool> connected{false};
    asynTraceState trace;
};

struct asynPortState {
    std::string name;
    int attributes = 0;
    bool autoConnect = false;
    unsigned int priority = 0;
    unsigned int stackSize = 0;
    asynDpc dpc;
    std::map<int, asynDpc> devices;
    std::deque<asynInterface> interfaces;
};

asynInterface *asynManagerFindPortInterface(asynPortState *pport, const char *interfaceType);

/* The state an asynUser acts on (null when it is not connected to a port). */
asynDpc *asynManagerUserDpc(asynUser *pasynUser, asynPortState **ppport, int *addr);

void asynManagerForEachDevice(asynPortState *pport, void (*func)(asynDpc *pdpc, void *arg), void *arg);

#endif /* asynManagerPrivate_H */
