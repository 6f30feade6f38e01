/* asynManager for the host build: port registry and asynUsers. The connection model is in
 * asynPortConnect.cpp, the report in asynManagerReport.cpp. */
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

const int errorMessageSize = 160;

// The public asynUser must stay the first member: userPvt casts a pointer to it straight back to
// this struct. pport and pdpc are set and cleared together; addr -1 means the port itself and not
// one of its addresses.
struct asynUserPvt {
    asynUser user;
    char errorMessage[errorMessageSize];
    asynPortState *pport = nullptr;
    asynDpc *pdpc = nullptr;
    int addr = -1;
    bool hasTimeoutUser = false;
};

// Like asyn's own tables, these live until the process ends: drivers held in static
// registries are destroyed during exit, after any ordinary static would be gone.
std::map<std::string, std::unique_ptr<asynPortState>> &portMap()
{
    static auto *ports = new std::map<std::string, std::unique_ptr<asynPortState>>;
    return *ports;
}

// Registration order, which the name-sorted map loses. The pointers don't own their ports; they
// stay valid because nothing here erases a map entry.
std::deque<asynPortState *> &portOrder()
{
    static auto *ports = new std::deque<asynPortState *>;
    return *ports;
}

asynUserPvt *userPvt(asynUser *pasynUser)
{
    return reinterpret_cast<asynUserPvt *>(pasynUser);
}

// The format must take exactly one string argument. Text beyond the asynUser's buffer is cut off,
// not overrun.
void setError(asynUser *pasynUser, const char *format, const char *text)
{
    epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize, format, text);
}

// Takes the lock itself, and the mutex is not recursive, so a caller must not hold it already. A
// null name becomes "", which finds nothing because registerPort refuses empty names.
asynPortState *findPort(const char *portName)
{
    std::lock_guard<std::mutex> guard(asynManagerLock());
    auto it = portMap().find(portName ? portName : "");
    return it == portMap().end() ? nullptr : it->second.get();
}

/* The address's state, made on first use as asyn makes it: defaults, not the port's. */
asynDpc *deviceDpc(asynPortState *pport, int addr)
{
    std::lock_guard<std::mutex> guard(asynManagerLock());
    for (asynDevice &device : pport->devices)
        if (device.addr == addr)
            return &device.dpc;
    // The address of dpc outlives the lock in each connected asynUser, so the devices container
    // must not move its elements when it grows.
    pport->devices.emplace_back();
    asynDevice &device = pport->devices.back();
    device.addr = addr;
    // The one setting taken from the port, copied as it stands when the address is first used.
    device.dpc.autoConnect = pport->dpc.autoConnect;
    return &device.dpc;
}

// The process callback is ignored, and of the timeout callback only its presence is kept, for
// asynManagerHasTimeoutUser.
asynUser *createAsynUser(userCallback, userCallback timeout)
{
    // The parentheses matter: they zero the plain asynUser fields and the message buffer before
    // the member defaults apply.
    asynUserPvt *pPvt = new asynUserPvt();
    pPvt->hasTimeoutUser = timeout != nullptr;
    pPvt->user.errorMessage = pPvt->errorMessage;
    pPvt->user.errorMessageSize = errorMessageSize;
    return &pPvt->user;
}

asynStatus disconnect(asynUser *pasynUser)
{
    asynUserPvt *pPvt = userPvt(pasynUser);
    if (!pPvt->pport) {
        setError(pasynUser, "%s", "asynManager::disconnect: not connected");
        return asynError;
    }
    pPvt->pport = nullptr;
    pPvt->pdpc = nullptr;
    pPvt->addr = -1;
    return asynSuccess;
}

// Frees the whole private struct, message buffer included, so errorMessage must not be read
// afterwards.
asynStatus freeAsynUser(asynUser *pasynUser)
{
    asynUserPvt *pPvt = userPvt(pasynUser);
    if (pPvt->pport)
        disconnect(pasynUser);
    delete pPvt;
    return asynSuccess;
}

// A failure leaves the asynUser's connection as it was; a connected one has to disconnect first,
// even to reach the same port.
asynStatus connectDevice(asynUser *pasynUser, const char *portName, int addr)
{
    asynUserPvt *pPvt = userPvt(pasynUser);
    asynPortState *pport = findPort(portName);
    if (!pport) {
        setError(pasynUser, "asynManager:connectDevice port %s not found", portName ? portName : "");
        return asynError;
    }
    if (pPvt->pport) {
        setError(pasynUser, "%s", "asynManager:connectDevice already connected to device");
        return asynError;
    }
    pPvt->pport = pport;
    // On a multi-device port, addr 3 gets its own state and addr -1 the port's. On a single-device
    // port addr 3 is dropped: the user shares the port's state and getAddr reports -1.
    if ((pport->attributes & ASYN_MULTIDEVICE) && addr >= 0) {
        pPvt->addr = addr;
        pPvt->pdpc = deviceDpc(pport, addr);
    } else {
        pPvt->addr = -1;
        pPvt->pdpc = &pport->dpc;
    }
    return asynSuccess;
}

asynInterface *findInterface(asynUser *pasynUser, const char *interfaceType, int)
{
    asynUserPvt *pPvt = userPvt(pasynUser);
    if (!pPvt->pport) {
        setError(pasynUser, "%s", "asynManager:findInterface: not connected");
        return nullptr;
    }
    asynInterface *pif = asynManagerFindPortInterface(pPvt->pport, interfaceType);
    if (!pif)
        epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize,
                      "asynManager:findInterface port %s has no interface %s",
                      pPvt->pport->name.c_str(), interfaceType);
    return pif;
}

asynStatus getAddr(asynUser *pasynUser, int *addr)
{
    asynUserPvt *pPvt = userPvt(pasynUser);
    if (!pPvt->pport) {
        setError(pasynUser, "%s", "asynManager:getAddr not connected to device");
        return asynError;
    }
    *addr = pPvt->addr;
    return asynSuccess;
}

// The returned text belongs to the port state, so the caller must not free it.
asynStatus getPortName(asynUser *pasynUser, const char **pportName)
{
    asynUserPvt *pPvt = userPvt(pasynUser);
    if (!pPvt->pport) {
        setError(pasynUser, "%s", "asynManager:getPortName not connected to device");
        return asynError;
    }
    *pportName = pPvt->pport->name.c_str();
    return asynSuccess;
}

asynStatus registerPort(const char *portName, int attributes, int autoConnect, unsigned int priority,
                        unsigned int stackSize)
{
    if (!portName || !*portName)
        return asynError;
    std::lock_guard<std::mutex> guard(asynManagerLock());
    if (portMap().count(portName)) {
        printf("asynCommon:registerDriver %s already registered\n", portName);
        return asynError;
    }
    auto pport = std::make_unique<asynPortState>();
    pport->name = portName;
    pport->attributes = attributes;
    pport->dpc.autoConnect = autoConnect != 0;
    // Zero for priority or stack size selects the medium default.
    pport->priority = priority ? priority : epicsThreadPriorityMedium;
    pport->stackSize = stackSize ? stackSize : epicsThreadGetStackSize(epicsThreadStackMedium);
    // The raw pointer has to be taken before the move below, which leaves pport null.
    portOrder().push_back(pport.get());
    portMap().emplace(portName, std::move(pport));
    return asynSuccess;
}

asynStatus registerInterface(const char *portName, asynInterface *pasynInterface)
{
    asynPortState *pport = findPort(portName);
    if (!pport) {
        printf("asynManager:registerInterface portName %s not registered\n", portName ? portName : "");
        return asynError;
    }
    {
        std::lock_guard<std::mutex> guard(asynManagerLock());
        // The struct is copied, so the caller's may go away, but whatever its members point to
        // must outlive the registration. A second interface of the same type is stored too, yet
        // lookups return the first.
        pport->interfaces.push_back(*pasynInterface);
    }
    // The connection step runs only once the interface is listed and the lock released, so it can
    // look interfaces up without deadlocking.
    if (std::string(pasynInterface->interfaceType) == asynCommonType)
        asynManagerConnectAtRegistration(pport);
    return asynSuccess;
}

asynStatus isConnected(asynUser *pasynUser, int *yesNo)
{
    asynUserPvt *pPvt = userPvt(pasynUser);
    if (!pPvt->pdpc) {
        setError(pasynUser, "%s", "asynManager:isConnected asynUser not connected to device");
        return asynError;
    }
    *yesNo = pPvt->pdpc->connected;
    return asynSuccess;
}

// Filled by position: the entries must follow the member order of asynManager.
asynManager manager = {
    asynManagerReport, createAsynUser, freeAsynUser, connectDevice, disconnect, findInterface, getAddr,
    getPortName, registerPort, registerInterface, asynManagerExceptionConnect,
    asynManagerExceptionDisconnect, isConnected,
};

} // namespace

asynManager *pasynManager = &manager;

std::mutex &asynManagerLock()
{
    static auto *lock = new std::mutex;
    return *lock;
}

asynInterface *asynManagerFindPortInterface(asynPortState *pport, const char *interfaceType)
{
    std::lock_guard<std::mutex> guard(asynManagerLock());
    for (asynInterface &pif : pport->interfaces)
        if (std::string(pif.interfaceType) == interfaceType)
            return &pif;
    return nullptr;
}

// Either output pointer may be null. For an unconnected asynUser the result and the port are null
// and the address is -1.
asynDpc *asynManagerUserDpc(asynUser *pasynUser, asynPortState **ppport, int *addr)
{
    asynUserPvt *pPvt = userPvt(pasynUser);
    if (ppport)
        *ppport = pPvt->pport;
    if (addr)
        *addr = pPvt->addr;
    return pPvt->pdpc;
}

bool asynManagerHasTimeoutUser(asynUser *pasynUser)
{
    return userPvt(pasynUser)->hasTimeoutUser;
}

// func runs with the manager lock held, so it must not call anything that takes the lock, such as
// findPort or asynManagerFindPortInterface.
void asynManagerForEachDevice(asynPortState *pport, void (*func)(asynDpc *pdpc, void *arg), void *arg)
{
    std::lock_guard<std::mutex> guard(asynManagerLock());
    for (asynDevice &device : pport->devices)
        func(&device.dpc, arg);
}

// Returns a copy, so the caller can walk the ports without holding the lock while others register.
std::deque<asynPortState *> asynManagerPorts()
{
    std::lock_guard<std::mutex> guard(asynManagerLock());
    return portOrder();
}

asynPortState *asynManagerFindPort(const char *portName)
{
    return findPort(portName);
}

// The port itself stays registered, so its name remains taken and connected asynUsers keep their
// state. Interface pointers obtained earlier become invalid here and must no longer be used. An
// unknown name does nothing.
void asynManagerRemoveInterfaces(const char *portName)
{
    asynPortState *pport = findPort(portName);
    if (!pport)
        return;
    std::lock_guard<std::mutex> guard(asynManagerLock());
    pport->interfaces.clear();
    pport->reconnectQueued = false;
}
