/* asynManager for the host build: port registry, asynUsers, connection state per port and per
 * address, and the report of asyn's ports. */
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "epicsThread.h"
#include "asynCommon.h"
#include "asynManagerPrivate.h"
#include "asynManagerInternal.h"

namespace {

// Keeps a process-wide registry of ports by name and ties each asynUser to one port and one
// asynDpc, the connection and trace state that later calls act on. A port has to be registered
// before interfaces are added to it or a user connects; after that the calls work through the
// pointers stored in asynUserPvt. registryLock() guards the port map, the device maps and the
// interface lists, while the connected flags are atomics changed without it. Ports are never
// erased, so a port pointer stays valid after the lock is released.
const int errorMessageSize = 160;

// The block behind each asynUser handed out. user has to stay the first member, because userPvt
// casts the asynUser pointer back to the whole block; an asynUser that did not come from
// createAsynUser must not be passed in.
struct asynUserPvt {
    asynUser user;
    char errorMessage[errorMessageSize];
    asynPortState *pport = nullptr;
    asynDpc *pdpc = nullptr;
    int addr = -1;
};

// Like asyn's own tables, these live until the process ends: drivers held in static
// registries are destroyed during exit, after any ordinary static would be gone.
std::mutex &registryLock()
{
    static std::mutex *lock = new std::mutex;
    return *lock;
}

// Callers hold registryLock() while they use the map. The unique_ptr keeps each port at a fixed
// address.
std::map<std::string, std::unique_ptr<asynPortState>> &portMap()
{
    static auto *ports = new std::map<std::string, std::unique_ptr<asynPortState>>;
    return *ports;
}

asynUserPvt *userPvt(asynUser *pasynUser)
{
    return reinterpret_cast<asynUserPvt *>(pasynUser);
}

// format must contain exactly one %s, which receives text.
void setError(asynUser *pasynUser, const char *format, const char *text)
{
    epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize, format, text);
}

asynPortState *findPort(const char *portName)
{
    // Takes the non-recursive registry lock itself, so a caller must not hold it already. A null
    // name is looked up as the empty string, which registerPort refuses, and so finds nothing.
    std::lock_guard<std::mutex> guard(registryLock());
    auto it = portMap().find(portName ? portName : "");
    return it == portMap().end() ? nullptr : it->second.get();
}

asynUserPvt *connectedUser(asynUser *pasynUser, const char *functionName)
{
    asynUserPvt *pPvt = userPvt(pasynUser);
    // On null the message is already in the asynUser, and callers only have to return their
    // failure value.
    if (!pPvt->pport) {
        setError(pasynUser, "asynManager:%s not connected to a port", functionName);
        return nullptr;
    }
    return pPvt;
}

const char *yesNo(bool value)
{
    return value ? "Yes" : "No";
}

void reportPort(FILE *fp, int details, asynPortState *pport)
{
    bool multiDevice = pport->attributes & ASYN_MULTIDEVICE;
    fprintf(fp, "%s multiDevice:%s canBlock:%s autoConnect:%s\n", pport->name.c_str(),
            yesNo(multiDevice), yesNo(pport->attributes & ASYN_CANBLOCK), yesNo(pport->autoConnect));
    if (details >= 1) {
        fprintf(fp, "    enabled:Yes connected:%s\n", yesNo(pport->dpc.connected));
        fprintf(fp, "    traceMask:0x%x traceIOMask:0x%x traceInfoMask:0x%x\n",
                pport->dpc.trace.mask.load(), pport->dpc.trace.ioMask.load(),
                pport->dpc.trace.infoMask.load());
        // The guard ends with this block. The interface look-up below takes the same lock and
        // would otherwise deadlock.
        std::lock_guard<std::mutex> guard(registryLock());
        for (auto &device : pport->devices)
            fprintf(fp, "    addr %d enabled:Yes connected:%s\n", device.first,
                    yesNo(device.second.connected));
    }
    const asynInterface *pif = asynManagerFindPortInterface(pport, asynCommonType);
    // Called without the registry lock, so the driver's report can use asynManager itself.
    if (pif)
        static_cast<asynCommon *>(pif->pinterface)->report(pif->drvPvt, fp, details);
}

void report(FILE *fp, int details, const char *portName)
{
    // A null or empty name selects all ports, which then come out in the map's name order.
    if (portName && *portName) {
        asynPortState *pport = findPort(portName);
        if (!pport) {
            fprintf(fp, "asynManager:report port %s not found\n", portName);
            return;
        }
        reportPort(fp, details, pport);
        return;
    }
    std::deque<asynPortState *> ports;
    {
        // Only the pointers are collected under the lock; reportPort takes that lock again for
        // each port.
        std::lock_guard<std::mutex> guard(registryLock());
        for (auto &entry : portMap())
            ports.push_back(entry.second.get());
    }
    for (asynPortState *pport : ports)
        reportPort(fp, details, pport);
}

asynUser *createAsynUser(userCallback, userCallback)
{
    // The parentheses zero the whole block first, so asynUser fields without an initialiser start
    // at 0 and the message starts empty.
    asynUserPvt *pPvt = new asynUserPvt();
    pPvt->user.errorMessage = pPvt->errorMessage;
    pPvt->user.errorMessageSize = errorMessageSize;
    return &pPvt->user;
}

asynStatus disconnect(asynUser *pasynUser)
{
    asynUserPvt *pPvt = connectedUser(pasynUser, "disconnect");
    if (!pPvt)
        return asynError;
    // Only detaches the asynUser; the connected flag of the port or address stays as it is.
    pPvt->pport = nullptr;
    pPvt->pdpc = nullptr;
    pPvt->addr = -1;
    return asynSuccess;
}

asynStatus freeAsynUser(asynUser *pasynUser)
{
    asynUserPvt *pPvt = userPvt(pasynUser);
    if (pPvt->pport)
        disconnect(pasynUser);
    delete pPvt;
    return asynSuccess;
}

asynStatus connectDevice(asynUser *pasynUser, const char *portName, int addr)
{
    asynUserPvt *pPvt = userPvt(pasynUser);
    // An asynUser serves one port at a time and has to be disconnected before it can move to
    // another.
    if (pPvt->pport) {
        setError(pasynUser, "asynManager:connectDevice already connected to port %s",
                 pPvt->pport->name.c_str());
        return asynError;
    }
    asynPortState *pport = findPort(portName);
    if (!pport) {
        setError(pasynUser, "asynManager:connectDevice port %s not found", portName ? portName : "");
        return asynError;
    }
    pPvt->pport = pport;
    pPvt->addr = addr;
    // An address of a multi-device port gets a state of its own. Address -1, or any address on a
    // single-device port, shares the state of the port: address 3 there is remembered but uses
    // pport->dpc.
    if ((pport->attributes & ASYN_MULTIDEVICE) && addr >= 0) {
        std::lock_guard<std::mutex> guard(registryLock());
        auto it = pport->devices.find(addr);
        if (it == pport->devices.end()) {
            // Built in place because asynDpc holds atomics and can be neither copied nor moved.
            // Map nodes do not move, so pdpc stays valid when further addresses are added.
            it = pport->devices.emplace(std::piecewise_construct, std::forward_as_tuple(addr),
                                        std::forward_as_tuple()).first;
            // A new address starts with the port's current trace settings, but as not connected,
            // even if the port is.
            it->second.trace.copyFrom(pport->dpc.trace);
        }
        pPvt->pdpc = &it->second;
    } else {
        pPvt->pdpc = &pport->dpc;
    }
    return asynSuccess;
}

asynInterface *findInterface(asynUser *pasynUser, const char *interfaceType, int)
{
    asynUserPvt *pPvt = connectedUser(pasynUser, "findInterface");
    if (!pPvt)
        return nullptr;
    asynInterface *pif = asynManagerFindPortInterface(pPvt->pport, interfaceType);
    if (!pif)
        epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize,
                      "asynManager:findInterface port %s has no interface %s",
                      pPvt->pport->name.c_str(), interfaceType);
    return pif;
}

asynStatus getAddr(asynUser *pasynUser, int *addr)
{
    asynUserPvt *pPvt = connectedUser(pasynUser, "getAddr");
    if (!pPvt)
        return asynError;
    *addr = pPvt->addr;
    return asynSuccess;
}

asynStatus getPortName(asynUser *pasynUser, const char **pportName)
{
    asynUserPvt *pPvt = connectedUser(pasynUser, "getPortName");
    if (!pPvt)
        return asynError;
    *pportName = pPvt->pport->name.c_str();
    return asynSuccess;
}

asynStatus registerPort(const char *portName, int attributes, int autoConnect, unsigned int priority,
                        unsigned int stackSize)
{
    if (!portName || !*portName)
        return asynError;
    std::lock_guard<std::mutex> guard(registryLock());
    // The check and the insertion below share one hold of the lock, so two threads cannot both
    // register the same name.
    if (portMap().count(portName)) {
        fprintf(stderr, "asynManager:registerPort %s already registered\n", portName);
        return asynError;
    }
    auto pport = std::make_unique<asynPortState>();
    pport->name = portName;
    pport->attributes = attributes;
    pport->autoConnect = autoConnect != 0;
    // Zero means no preference and selects the medium priority; the stack size below works the
    // same way.
    pport->priority = priority ? priority : epicsThreadPriorityMedium;
    pport->stackSize = stackSize ? stackSize : epicsThreadGetStackSize(epicsThreadStackMedium);
    portMap().emplace(portName, std::move(pport));
    return asynSuccess;
}

asynStatus registerInterface(const char *portName, asynInterface *pasynInterface)
{
    asynPortState *pport = findPort(portName);
    if (!pport)
        return asynError;
    std::lock_guard<std::mutex> guard(registryLock());
    // Stores a copy, so the caller's struct may be a local variable; the type string and method
    // table it points to must outlive the registration.
    pport->interfaces.push_back(*pasynInterface);
    return asynSuccess;
}

asynStatus setConnected(asynUser *pasynUser, bool connected, const char *functionName)
{
    asynUserPvt *pPvt = connectedUser(pasynUser, functionName);
    if (!pPvt)
        return asynError;
    // The flag flips only if it still has the opposite value. Connecting expects false, so a
    // second connect finds true and fails with "already connected"; of two racing threads exactly
    // one succeeds.
    bool expected = !connected;
    if (!pPvt->pdpc->connected.compare_exchange_strong(expected, connected)) {
        epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize,
                      connected ? "asynManager:%s port %s addr %d already connected"
                                : "asynManager:%s port %s addr %d not connected",
                      functionName, pPvt->pport->name.c_str(), pPvt->addr);
        return asynError;
    }
    return asynSuccess;
}

asynStatus exceptionConnect(asynUser *pasynUser)
{
    return setConnected(pasynUser, true, "exceptionConnect");
}

asynStatus exceptionDisconnect(asynUser *pasynUser)
{
    return setConnected(pasynUser, false, "exceptionDisconnect");
}

asynStatus isConnected(asynUser *pasynUser, int *yesNo)
{
    asynUserPvt *pPvt = connectedUser(pasynUser, "isConnected");
    if (!pPvt)
        return asynError;
    *yesNo = pPvt->pdpc->connected;
    return asynSuccess;
}

// Initialised by position, so the order has to match the members of asynManager.
asynManager manager = {
    report, createAsynUser, freeAsynUser, connectDevice, disconnect, findInterface, getAddr,
    getPortName, registerPort, registerInterface, exceptionConnect, exceptionDisconnect,
    isConnected,
};

} // namespace

asynManager *pasynManager = &manager;

asynInterface *asynManagerFindPortInterface(asynPortState *pport, const char *interfaceType)
{
    std::lock_guard<std::mutex> guard(registryLock());
    // Compares type names by content, and the first match wins. The pointer leads into the deque,
    // where further registrations leave it valid, but asynManagerRemoveInterfaces does not.
    for (asynInterface &pif : pport->interfaces)
        if (std::string(pif.interfaceType) == interfaceType)
            return &pif;
    return nullptr;
}

asynDpc *asynManagerUserDpc(asynUser *pasynUser, asynPortState **ppport, int *addr)
{
    // Unlike connectedUser it sets no message for a user without a port; it just returns null.
    // Both output pointers are optional.
    asynUserPvt *pPvt = userPvt(pasynUser);
    if (ppport)
        *ppport = pPvt->pport;
    if (addr)
        *addr = pPvt->addr;
    return pPvt->pdpc;
}

void asynManagerForEachDevice(asynPortState *pport, void (*func)(asynDpc *pdpc, void *arg), void *arg)
{
    // func runs with the registry lock held and must not call anything here that takes it. The
    // port's own state is not visited.
    std::lock_guard<std::mutex> guard(registryLock());
    for (auto &device : pport->devices)
        func(&device.second, arg);
}

void asynManagerRemoveInterfaces(const char *portName)
{
    asynPortState *pport = findPort(portName);
    if (!pport)
        return;
    std::lock_guard<std::mutex> guard(registryLock());
    // The port entry itself stays, so registerPort goes on refusing the name.
    pport->interfaces.clear();
}

asynStatus asynManagerConnectForRequest(asynUser *pasynUser)
{
    int connected = 0;
    asynStatus status = pasynManager->isConnected(pasynUser, &connected);
    // Returns here both for a user without a port, as an error, and for one whose port or address
    // is already connected.
    if (status != asynSuccess || connected)
        return status;
    asynPortState *pport = nullptr;
    int addr = -1;
    asynManagerUserDpc(pasynUser, &pport, &addr);
    if (pport->autoConnect) {
        asynInterface *pif = asynManagerFindPortInterface(pport, asynCommonType);
        if (pif)
            static_cast<asynCommon *>(pif->pinterface)->connect(pif->drvPvt, pasynUser);
        // What counts is the flag and not the return value of connect, so a driver's connect has
        // to call exceptionConnect for the request to go ahead.
        pasynManager->isConnected(pasynUser, &connected);
    }
    if (connected)
        return asynSuccess;
    epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize,
                  "port %s addr %d not connected", pport->name.c_str(), addr);
    return asynDisconnected;
}
