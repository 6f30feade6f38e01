/* asynPortDriver for the host build: parameter library, interrupt callbacks, port lock and the
 * C entry points through which asyn calls the driver. */
#include <stdlib.h>
#include <string.h>

#include <stdexcept>
#include <string>

#include "epicsString.h"
#include "asynPortDriver.h"
#include "asynAccessReport.h"
#include "asynManagerInternal.h"
#include "asynPortInterrupts.h"
#include "paramList.h"

// Keeps a port's values in one parameter list per address and serves asyn's reads and writes from
// them. A request enters through a C function, takes the port lock in locked() and reaches a
// driver method, whose default version uses the asynUser's address to pick the list and its reason
// to pick the parameter. Setters store a value and mark it changed; callParamCallbacks later hands
// changed values to the registered clients and clears the marks. The client lists and the time
// stamp have locks of their own. The interfaces are published once the driver's state exists and
// are withdrawn first on destruction.
static const char *driverName = "asynPortDriver";

namespace {

/* The type as asyn's parameter report names it; null for the generic pointer, which it reports
 * as undefined. */
const char *paramReportTypeName(asynParamType type)
{
    // The names are report text, so an octet parameter appears as "string" and not under an
    // interface name.
    switch (type) {
    case asynParamInt32: return "asynInt32";
    case asynParamInt64: return "asynInt64";
    case asynParamUInt32Digital: return "asynUInt32Digital";
    case asynParamFloat64: return "asynFloat64";
    case asynParamOctet: return "string";
    case asynParamInt8Array: return "asynInt8Array";
    case asynParamInt16Array: return "asynInt16Array";
    case asynParamInt32Array: return "asynInt32Array";
    case asynParamInt64Array: return "asynInt64Array";
    case asynParamFloat32Array: return "asynFloat32Array";
    case asynParamFloat64Array: return "asynFloat64Array";
    default: return nullptr;
    }
}

/* One parameter's report line. Only the Int32, Float64 and string values are ever defined
 * here. */
void reportParam(FILE *fp, int index, const paramVal &val)
{
    const char *typeName = paramReportTypeName(val.type);
    if (!typeName) {
        fprintf(fp, "Parameter %d is undefined, name=%s\n", index, val.name.c_str());
        return;
    }
    // The line is built in pieces. A defined Int32 gives "Parameter 0 type=asynInt32, name=GAIN,
    // value=5, status=0", while one that was never set stops after "value is undefined" and shows
    // no status.
    fprintf(fp, "Parameter %d type=%s, name=%s, ", index, typeName, val.name.c_str());
    if (!val.defined) {
        fprintf(fp, "value is undefined\n");
        return;
    }
    // The last branch can assume a string because setParamValue is used for Int32, Float64 and
    // octet parameters only. A setter for another type needs a branch of its own here.
    if (val.type == asynParamInt32)
        fprintf(fp, "value=%d", val.ival);
    else if (val.type == asynParamFloat64)
        fprintf(fp, "value=%g", val.dval);
    else
        fprintf(fp, "value=%s", val.sval.c_str());
    fprintf(fp, ", status=%d\n", val.status.load());
}

// drvPvt is the asynPortDriver pointer that registerInterfaces stored, so it has to be cast back
// to exactly that type before any derived one.
asynPortDriver *driverOf(void *drvPvt)
{
    return static_cast<asynPortDriver *>(drvPvt);
}

/* Every call from asyn into the driver runs under the port lock. */
template <typename Call>
asynStatus locked(void *drvPvt, Call call)
{
    // The port lock is an EPICS mutex, which its owner may take again, so a driver method reached
    // from here may itself call lock(). The method's status is passed on unchanged.
    asynPortDriver *pDriver = driverOf(drvPvt);
    pDriver->lock();
    asynStatus status = call(pDriver);
    pDriver->unlock();
    return status;
}

void commonReport(void *drvPvt, FILE *fp, int details)
{
    // report returns nothing while locked() needs an asynStatus, so the lambda supplies one that
    // is then dropped.
    locked(drvPvt, [&](asynPortDriver *p) { p->report(fp, details); return asynSuccess; });
}

asynStatus commonConnect(void *drvPvt, asynUser *pasynUser)
{
    return locked(drvPvt, [&](asynPortDriver *p) { return p->connect(pasynUser); });
}

asynStatus commonDisconnect(void *drvPvt, asynUser *pasynUser)
{
    return locked(drvPvt, [&](asynPortDriver *p) { return p->disconnect(pasynUser); });
}

// One table serves all ports of this kind, and drvPvt tells the instances apart. The initialisers
// are positional and must keep the member order of asynCommon; the same holds for the tables
// below.
asynCommon commonMethods = {commonReport, commonConnect, commonDisconnect};

// Resolves a client's parameter name once: the driver's method leaves the index in
// pasynUser->reason, which later reads, writes and callbacks go by.
asynStatus drvUserCreate(void *drvPvt, asynUser *pasynUser, const char *drvInfo,
                         const char **pptypeName, size_t *psize)
{
    return locked(drvPvt, [&](asynPortDriver *p) {
        return p->drvUserCreate(pasynUser, drvInfo, pptypeName, psize);
    });
}

asynStatus drvUserGetType(void *drvPvt, asynUser *pasynUser, const char **pptypeName, size_t *psize)
{
    return locked(drvPvt, [&](asynPortDriver *p) { return p->drvUserGetType(pasynUser, pptypeName, psize); });
}

asynStatus drvUserDestroy(void *drvPvt, asynUser *pasynUser)
{
    return locked(drvPvt, [&](asynPortDriver *p) { return p->drvUserDestroy(pasynUser); });
}

asynDrvUser drvUserMethods = {drvUserCreate, drvUserGetType, drvUserDestroy};

// Declared ahead because the register and cancel functions below use these templates, while their
// bodies need asynPortDriverAccess, which is defined further down and outside the unnamed
// namespace.
template <typename Interrupt>
asynStatus addClient(void *drvPvt, std::list<Interrupt> asynPortInterrupts::*member, int interfaceBit,
                     asynUser *pasynUser, decltype(Interrupt::callback) callback, void *userPvt,
                     void **registrarPvt);

template <typename Interrupt>
asynStatus removeClient(void *drvPvt, std::list<Interrupt> asynPortInterrupts::*member,
                        void *registrarPvt);

// Like the other read and write entries, this adds only the port lock. The checks of address,
// index and type happen in the driver's method and below it.
asynStatus int32Write(void *drvPvt, asynUser *pasynUser, epicsInt32 value)
{
    return locked(drvPvt, [&](asynPortDriver *p) { return p->writeInt32(pasynUser, value); });
}

asynStatus int32Read(void *drvPvt, asynUser *pasynUser, epicsInt32 *value)
{
    return locked(drvPvt, [&](asynPortDriver *p) { return p->readInt32(pasynUser, value); });
}

asynStatus int32GetBounds(void *drvPvt, asynUser *pasynUser, epicsInt32 *low, epicsInt32 *high)
{
    return locked(drvPvt, [&](asynPortDriver *p) { return p->getBounds(pasynUser, low, high); });
}

// Registration does not take the port lock and relies on the lock of the client lists. The member
// pointer picks the list, and asynInt32Mask is the bit that must be present in the driver's
// interrupt mask.
asynStatus int32Register(void *drvPvt, asynUser *pasynUser, interruptCallbackInt32 callback,
                         void *userPvt, void **registrarPvt)
{
    return addClient(drvPvt, &asynPortInterrupts::int32Clients, asynInt32Mask, pasynUser, callback,
                     userPvt, registrarPvt);
}

// The asynUser is unused, since the handle given out at registration identifies the client by
// itself.
asynStatus int32Cancel(void *drvPvt, asynUser *, void *registrarPvt)
{
    return removeClient(drvPvt, &asynPortInterrupts::int32Clients, registrarPvt);
}

asynInt32 int32Methods = {int32Write, int32Read, int32GetBounds, int32Register, int32Cancel};

asynStatus float64Write(void *drvPvt, asynUser *pasynUser, epicsFloat64 value)
{
    return locked(drvPvt, [&](asynPortDriver *p) { return p->writeFloat64(pasynUser, value); });
}

asynStatus float64Read(void *drvPvt, asynUser *pasynUser, epicsFloat64 *value)
{
    return locked(drvPvt, [&](asynPortDriver *p) { return p->readFloat64(pasynUser, value); });
}

asynStatus float64Register(void *drvPvt, asynUser *pasynUser, interruptCallbackFloat64 callback,
                           void *userPvt, void **registrarPvt)
{
    return addClient(drvPvt, &asynPortInterrupts::float64Clients, asynFloat64Mask, pasynUser,
                     callback, userPvt, registrarPvt);
}

asynStatus float64Cancel(void *drvPvt, asynUser *, void *registrarPvt)
{
    return removeClient(drvPvt, &asynPortInterrupts::float64Clients, registrarPvt);
}

asynFloat64 float64Methods = {float64Write, float64Read, float64Register, float64Cancel};

asynStatus octetWrite(void *drvPvt, asynUser *pasynUser, const char *data, size_t numchars,
                      size_t *nbytesTransfered)
{
    return locked(drvPvt, [&](asynPortDriver *p) {
        return p->writeOctet(pasynUser, data, numchars, nbytesTransfered);
    });
}

asynStatus octetRead(void *drvPvt, asynUser *pasynUser, char *data, size_t maxchars,
                     size_t *nbytesTransfered, int *eomReason)
{
    return locked(drvPvt, [&](asynPortDriver *p) {
        return p->readOctet(pasynUser, data, maxchars, nbytesTransfered, eomReason);
    });
}

// The port stays locked for the whole flush, including the repeated reads that flushOctet may
// make.
asynStatus octetFlush(void *drvPvt, asynUser *pasynUser)
{
    return locked(drvPvt, [&](asynPortDriver *p) { return p->flushOctet(pasynUser); });
}

asynStatus octetRegister(void *drvPvt, asynUser *pasynUser, interruptCallbackOctet callback,
                         void *userPvt, void **registrarPvt)
{
    return addClient(drvPvt, &asynPortInterrupts::octetClients, asynOctetMask, pasynUser, callback,
                     userPvt, registrarPvt);
}

asynStatus octetCancel(void *drvPvt, asynUser *, void *registrarPvt)
{
    return removeClient(drvPvt, &asynPortInterrupts::octetClients, registrarPvt);
}

asynOctet octetMethods = {octetWrite, octetRead, octetFlush, octetRegister, octetCancel};

asynStatus genericPointerWrite(void *drvPvt, asynUser *pasynUser, void *pointer)
{
    return locked(drvPvt, [&](asynPortDriver *p) { return p->writeGenericPointer(pasynUser, pointer); });
}

asynStatus genericPointerRead(void *drvPvt, asynUser *pasynUser, void *pointer)
{
    return locked(drvPvt, [&](asynPortDriver *p) { return p->readGenericPointer(pasynUser, pointer); });
}

// Clients in this list are served by doCallbacksGenericPointer; callParamCallbacks does not visit
// them.
asynStatus genericPointerRegister(void *drvPvt, asynUser *pasynUser,
                                  interruptCallbackGenericPointer callback, void *userPvt,
                                  void **registrarPvt)
{
    return addClient(drvPvt, &asynPortInterrupts::genericPointerClients, asynGenericPointerMask,
                     pasynUser, callback, userPvt, registrarPvt);
}

asynStatus genericPointerCancel(void *drvPvt, asynUser *, void *registrarPvt)
{
    return removeClient(drvPvt, &asynPortInterrupts::genericPointerClients, registrarPvt);
}

asynGenericPointer genericPointerMethods = {genericPointerWrite, genericPointerRead,
                                            genericPointerRegister, genericPointerCancel};

/* A client registered with address -1 is called for address 0. */
int clientAddr(asynUser *pasynUser)
{
    // The initial 0 stands if getAddr writes nothing.
    int addr = 0;
    pasynManager->getAddr(pasynUser, &addr);
    return addr < 0 ? 0 : addr;
}

} // namespace

/* Kept beside asynPortDriver so that the callbacks can reach its private lock. */
class asynPortDriverAccess {
public:
    static asynPortInterrupts *interrupts(asynPortDriver *pDriver) { return pDriver->pInterrupts; }
    static int interruptMask(asynPortDriver *pDriver) { return pDriver->interruptMask; }
};

namespace {

template <typename Interrupt>
asynStatus addClient(void *drvPvt, std::list<Interrupt> asynPortInterrupts::*member, int interfaceBit,
                     asynUser *pasynUser, decltype(Interrupt::callback) callback, void *userPvt,
                     void **registrarPvt)
{
    asynPortDriver *pDriver = driverOf(drvPvt);
    // A client is refused when the driver was built without this interface's interrupt bit, even
    // if the interface itself is registered for reads and writes.
    if (!(asynPortDriverAccess::interruptMask(pDriver) & interfaceBit)) {
        epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize,
                      "%s: port %s has no interrupts on this interface", driverName, pDriver->portName);
        return asynError;
    }
    asynPortInterrupts *pInterrupts = asynPortDriverAccess::interrupts(pDriver);
    // Keeps the list still while callParamCallbacks or doCallbacksGenericPointer walks it in
    // another thread. This mutex is not recursive and is held during callbacks, so a client must
    // not register or cancel from inside its callback.
    std::lock_guard<std::mutex> guard(pInterrupts->lock);
    // The handle given back is the address of the new list element. A std::list never moves its
    // elements, so the handle stays valid while other clients come and go; a vector would break
    // that.
    auto &clients = pInterrupts->*member;
    // The address is fixed here, whereas the reason is read from the asynUser at each callback.
    // The asynUser must therefore live until the registration is cancelled.
    clients.push_back({pasynUser, clientAddr(pasynUser), callback, userPvt});
    *registrarPvt = &clients.back();
    return asynSuccess;
}

template <typename Interrupt>
asynStatus removeClient(void *drvPvt, std::list<Interrupt> asynPortInterrupts::*member,
                        void *registrarPvt)
{
    asynPortInterrupts *pInterrupts = asynPortDriverAccess::interrupts(driverOf(drvPvt));
    // Waits for a callback round in progress to end, so a client that was removed is not called
    // again once this returns.
    std::lock_guard<std::mutex> guard(pInterrupts->lock);
    auto &clients = pInterrupts->*member;
    for (auto it = clients.begin(); it != clients.end(); ++it) {
        // Only addresses are compared, so the handle is never dereferenced and an unknown one ends
        // in asynError.
        if (&*it == registrarPvt) {
            clients.erase(it);
            return asynSuccess;
        }
    }
    return asynError;
}

} // namespace

// Looks a driver up by port name through a temporary asynUser. The answer is null when the port is
// unknown or has no asynCommon, as after the driver's destruction. Otherwise it is an
// asynPortDriver pointer in void form, which the caller casts to that type before any derived one.
void *findAsynPortDriver(const char *portName)
{
    asynUser *pasynUser = pasynManager->createAsynUser(0, 0);
    void *pDriver = nullptr;
    if (pasynManager->connectDevice(pasynUser, portName, -1) == asynSuccess) {
        asynInterface *pif = pasynManager->findInterface(pasynUser, asynCommonType, 1);
        if (pif)
            pDriver = pif->drvPvt;
    }
    pasynManager->freeAsynUser(pasynUser);
    return pDriver;
}

asynPortDriver::asynPortDriver(const char *portName, int maxAddr, int interfaceMask,
                               int interruptMask, int asynFlags, int autoConnect, int priority,
                               int stackSize)
{
    initialize(portName, maxAddr, interfaceMask, interruptMask, asynFlags, autoConnect, priority,
               stackSize);
}

// The unnamed third argument is accepted and ignored; the others mean the same as in the
// constructor above.
asynPortDriver::asynPortDriver(const char *portName, int maxAddr, int, int interfaceMask,
                               int interruptMask, int asynFlags, int autoConnect, int priority,
                               int stackSize)
{
    initialize(portName, maxAddr, interfaceMask, interruptMask, asynFlags, autoConnect, priority,
               stackSize);
}

// Does the work of both constructors, and the order matters. After registerPort come the lists,
// the mutex and the asynUser, and only then the interfaces, because registering asynCommon on an
// auto-connect port calls connect at once. An exception thrown here leaves the constructor, so the
// destructor does not run to release anything.
void asynPortDriver::initialize(const char *portNameIn, int maxAddrIn, int interfaceMaskIn,
                                int interruptMaskIn, int asynFlags, int autoConnect, int priority,
                                int stackSize)
{
    static const char *functionName = "asynPortDriver";
    std::string where = std::string(driverName) + ":" + functionName + " ERROR: ";
    if (!portNameIn || !*portNameIn)
        throw std::runtime_error(where + "empty port name");
    // A count below 1 becomes 1, so list 0 always exists. A count of 4 gives addresses 0 to 3 and
    // forces the multi-device flag, whatever flags the caller passed.
    maxAddr = maxAddrIn < 1 ? 1 : maxAddrIn;
    if (maxAddr > 1)
        asynFlags |= ASYN_MULTIDEVICE;
    /* Registered first, so that a refused port leaves nothing allocated behind. */
    if (pasynManager->registerPort(portNameIn, asynFlags, autoConnect, priority, stackSize) != asynSuccess) {
        std::string message = where + "Can't register port: " + portNameIn;
        printf("%s\n", message.c_str());
        throw std::runtime_error(message);
    }
    // A copy of the driver's own, since the caller's string need not live as long as the port.
    // epicsStrDup allocates with malloc, hence the free in the destructor.
    portName = epicsStrDup(portNameIn);
    // asynCommon is added whatever the caller asked for, because connecting, reporting and
    // findAsynPortDriver depend on it.
    interfaceMask = interfaceMaskIn | asynCommonMask;
    interruptMask = interruptMaskIn;
    pInterrupts = new asynPortInterrupts();
    // The position in params is the address, so checkList can test a list number against maxAddr
    // alone.
    for (int list = 0; list < maxAddr; list++)
        params.push_back(new paramList());
    mutexId = epicsMutexMustCreate();
    pasynUserSelf = pasynManager->createAsynUser(0, 0);
    // From here on asyn can call into the driver. A connect made during this call runs the base
    // class's version and not a derived override, because the derived part is not constructed yet.
    registerInterfaces(interfaceMask);
    // The driver's own asynUser, which the parameter methods use for their traces, belongs to
    // address 0.
    pasynManager->connectDevice(pasynUserSelf, portName, 0);
}

void asynPortDriver::registerInterfaces(int mask)
{
    struct Entry { int bit; const char *type; void *methods; };
    // asynCommon stands first, so an auto-connect port gets its connect call before the other
    // interfaces are registered.
    const Entry entries[] = {
        {asynCommonMask, asynCommonType, &commonMethods},
        {asynDrvUserMask, asynDrvUserType, &drvUserMethods},
        {asynInt32Mask, asynInt32Type, &int32Methods},
        {asynFloat64Mask, asynFloat64Type, &float64Methods},
        {asynOctetMask, asynOctetType, &octetMethods},
        {asynGenericPointerMask, asynGenericPointerType, &genericPointerMethods},
    };
    for (const Entry &entry : entries) {
        // A bit in the mask that has no row in the table registers nothing.
        if (!(mask & entry.bit))
            continue;
        asynInterface pif = {entry.type, entry.methods, this};
        pasynManager->registerInterface(portName, &pif);
    }
}

// Withdrawing the interfaces first makes new look-ups fail before any memory goes. The mutex, the
// parameter lists and the client lists follow, so no other thread may still be inside a driver
// method or a callback round.
asynPortDriver::~asynPortDriver()
{
    asynManagerRemoveInterfaces(portName);
    pasynManager->freeAsynUser(pasynUserSelf);
    epicsMutexDestroy(mutexId);
    for (paramList *pList : params)
        delete pList;
    delete pInterrupts;
    free(portName);
}

// Threads of the driver itself take this lock around their parameter access, as locked() does for
// calls from asyn. Each successful lock needs its own unlock, also when one thread nests them.
asynStatus asynPortDriver::lock()
{
    return epicsMutexLock(mutexId) == epicsMutexLockOK ? asynSuccess : asynError;
}

asynStatus asynPortDriver::unlock()
{
    epicsMutexUnlock(mutexId);
    return asynSuccess;
}

// Turns the asynUser's address into a parameter list number. With maxAddr 4, the port-wide -1
// becomes 0, 3 passes, and 4 fails with "invalid address=4, max=3" in errorMessage.
asynStatus asynPortDriver::getAddress(asynUser *pasynUser, int *address)
{
    static const char *functionName = "getAddress";
    if (pasynManager->getAddr(pasynUser, address) != asynSuccess)
        return asynError;
    if (*address == -1)
        *address = 0;
    if (*address < 0 || *address >= maxAddr) {
        epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize,
                      "%s:%s: %s invalid address=%d, max=%d", driverName, functionName, portName,
                      *address, maxAddr - 1);
        return asynError;
    }
    return asynSuccess;
}

// First step of the default reads and writes: the reason gives the parameter index and the address
// gives the list. Callers return at once on failure, before any parameter is touched, and may use
// parameterName only on success. The reason and address are filled in before the name look-up, so
// that its error message can show them.
asynStatus asynPortDriver::parseAsynUser(asynUser *pasynUser, int *reason, int *address,
                                         const char **parameterName)
{
    static const char *functionName = "parseAsynUser";
    *reason = pasynUser->reason;
    asynStatus status = getAddress(pasynUser, address);
    if (status != asynSuccess)
        return status;
    status = getParamName(*address, *reason, parameterName);
    if (status != asynSuccess)
        epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize,
                      "%s:%s: port=%s error getting parameter name, reason=%d, addr=%d", driverName,
                      functionName, portName, *reason, *address);
    return status;
}

/* Copies the port time stamp and the parameter's alarm fields into the caller's asynUser. */
static void copyReadMetadata(asynPortDriver *pDriver, asynUser *pasynUser, int addr, int function)
{
    // The time belongs to the port as a whole, so the caller sees the stamp last set for the port
    // and not one kept for this parameter.
    pDriver->getTimeStamp(&pasynUser->timestamp);
    pDriver->getParamAlarmStatus(addr, function, &pasynUser->alarmStatus);
    pDriver->getParamAlarmSeverity(addr, function, &pasynUser->alarmSeverity);
}

// Time and alarm fields are copied even when the parameter's status is an error, so the client can
// tell why. getIntegerParam sets the value to 0 before it checks anything, which gives the trace a
// definite number for an undefined parameter. If parsing fails, value is left alone.
asynStatus asynPortDriver::readInt32(asynUser *pasynUser, epicsInt32 *value)
{
    static const char *functionName = "readInt32";
    int function, addr;
    const char *paramName;
    asynStatus status = parseAsynUser(pasynUser, &function, &addr, &paramName);
    if (status != asynSuccess)
        return status;
    status = getIntegerParam(addr, function, value);
    copyReadMetadata(this, pasynUser, addr, function);
    asynReportAccess(pasynUser, status, driverName, functionName, "function=%d, name=%s, value=%d",
                     function, paramName, *value);
    return status;
}

asynStatus asynPortDriver::writeInt32(asynUser *pasynUser, epicsInt32 value)
{
    static const char *functionName = "writeInt32";
    int function, addr;
    const char *paramName;
    asynStatus status = parseAsynUser(pasynUser, &function, &addr, &paramName);
    if (status != asynSuccess)
        return status;
    setIntegerParam(addr, function, value);
    // Sends the changes of the whole list, so parameters of this address that were set earlier and
    // not yet sent go out too. Writing the value already stored marks nothing and by itself causes
    // no callback.
    status = callParamCallbacks(addr, addr);
    asynReportAccess(pasynUser, status, driverName, functionName, "function=%d, name=%s, value=%d",
                     function, paramName, value);
    return status;
}

// The base class knows no limits and answers 0 and 0 for every parameter. A driver with a real
// range overrides this.
asynStatus asynPortDriver::getBounds(asynUser *, epicsInt32 *low, epicsInt32 *high)
{
    *low = 0;
    *high = 0;
    return asynSuccess;
}

asynStatus asynPortDriver::readFloat64(asynUser *pasynUser, epicsFloat64 *value)
{
    static const char *functionName = "readFloat64";
    int function, addr;
    const char *paramName;
    asynStatus status = parseAsynUser(pasynUser, &function, &addr, &paramName);
    if (status != asynSuccess)
        return status;
    status = getDoubleParam(addr, function, value);
    // Runs whatever the status is, so an undefined or failed value still carries its alarm fields
    // and the port time to the client.
    copyReadMetadata(this, pasynUser, addr, function);
    asynReportAccess(pasynUser, status, driverName, functionName, "function=%d, name=%s, value=%f",
                     function, paramName, *value);
    return status;
}

asynStatus asynPortDriver::writeFloat64(asynUser *pasynUser, epicsFloat64 value)
{
    static const char *functionName = "writeFloat64";
    int function, addr;
    const char *paramName;
    asynStatus status = parseAsynUser(pasynUser, &function, &addr, &paramName);
    if (status != asynSuccess)
        return status;
    // The client gets the setter's status, for example asynParamWrongType when the parameter is a
    // string. The callbacks run in either case and their own status is not passed on.
    status = setDoubleParam(addr, function, value);
    callParamCallbacks(addr, addr);
    asynReportAccess(pasynUser, status, driverName, functionName, "function=%d, name=%s, value=%f",
                     function, paramName, value);
    return status;
}

// nActual counts the closing NUL: "abc" read into 40 bytes gives 4, while 3 bytes of room give
// "ab" and 3. It is 0 whenever the status is not asynSuccess.
asynStatus asynPortDriver::readOctet(asynUser *pasynUser, char *value, size_t maxChars,
                                     size_t *nActual, int *eomReason)
{
    static const char *functionName = "readOctet";
    int function, addr;
    const char *paramName;
    *nActual = 0;
    asynStatus status = parseAsynUser(pasynUser, &function, &addr, &paramName);
    if (status != asynSuccess)
        return status;
    status = getStringParam(addr, function, static_cast<int>(maxChars), value);
    copyReadMetadata(this, pasynUser, addr, function);
    // eomReason is optional. The flag is set even when the text was cut to fit, because the next
    // read starts again from the beginning and does not deliver the rest.
    if (eomReason)
        *eomReason = ASYN_EOM_END;
    // Guards the strlen below. With no room, getStringParam writes nothing, not even a NUL, and
    // for an undefined parameter the buffer keeps its old bytes. A defined string whose stored
    // status is an error is copied but still reported as 0 bytes.
    bool filled = status == asynSuccess && maxChars > 0;
    if (filled)
        *nActual = strlen(value) + 1;
    asynReportAccess(pasynUser, status, driverName, functionName, "function=%d, name=%s, value=%s",
                     function, paramName, filled ? value : "");
    return status;
}

// The stored text ends at the first NUL or after maxChars bytes, whichever comes first, while
// nActual answers maxChars so that the client sees its whole buffer taken. The four bytes a, b,
// NUL, d leave "ab" in the parameter and 4 in nActual.
asynStatus asynPortDriver::writeOctet(asynUser *pasynUser, const char *value, size_t maxChars,
                                      size_t *nActual)
{
    static const char *functionName = "writeOctet";
    int function, addr;
    const char *paramName;
    asynStatus status = parseAsynUser(pasynUser, &function, &addr, &paramName);
    if (status != asynSuccess)
        return status;
    /* The client's bytes need not end in a NUL within maxChars. */
    std::string text(value, strnlen(value, maxChars));
    setStringParam(addr, function, text);
    status = callParamCallbacks(addr, addr);
    asynReportAccess(pasynUser, status, driverName, functionName, "function=%d, name=%s, value=%s",
                     function, paramName, text.c_str());
    *nActual = maxChars;
    return status;
}

// Reads and discards input until none is left. It goes through readOctet, so a driver whose
// override talks to a device has that device's input drained. The answer is asynSuccess however
// the loop ends.
asynStatus asynPortDriver::flushOctet(asynUser *pasynUser)
{
    char buffer[100];
    double savedTimeout = pasynUser->timeout;
    // A short timeout, in seconds, bounds the wait once the input has gone quiet. The asynUser is
    // the caller's, so its own timeout is put back after the loop.
    pasynUser->timeout = 0.05;
    for (;;) {
        size_t nRead = 0;
        int eomReason = 0;
        // A read that times out after delivering some bytes keeps the loop going, since more may
        // follow.
        asynStatus status = readOctet(pasynUser, buffer, sizeof(buffer), &nRead, &eomReason);
        /* A parameter value comes back whole (ASYN_EOM_END) on every read and would never run
         * dry, so it ends the flush like an empty or failed read. */
        if (nRead == 0 || (eomReason & ASYN_EOM_END) ||
            (status != asynSuccess && status != asynTimeout))
            break;
    }
    pasynUser->timeout = savedTimeout;
    return asynSuccess;
}

// No setter in this class stores a pointer, so the base refuses both directions. A driver that
// serves pointers overrides this method and writeGenericPointer.
asynStatus asynPortDriver::readGenericPointer(asynUser *pasynUser, void *)
{
    epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize,
                  "%s:readGenericPointer not implemented", driverName);
    return asynError;
}

asynStatus asynPortDriver::writeGenericPointer(asynUser *pasynUser, void *)
{
    epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize,
                  "%s:writeGenericPointer not implemented", driverName);
    return asynError;
}

/* Stamps a client's asynUser with the parameter's status and alarm fields and the port time. */
static void stampClient(asynPortDriver *pDriver, asynUser *pasynUser, int list, int reason)
{
    // asynSuccess stands if the parameter cannot be found. The status travels in auxStatus because
    // the callbacks have no status argument of their own.
    asynStatus status = asynSuccess;
    pDriver->getParamStatus(list, reason, &status);
    pasynUser->auxStatus = status;
    pDriver->getParamAlarmStatus(list, reason, &pasynUser->alarmStatus);
    pDriver->getParamAlarmSeverity(list, reason, &pasynUser->alarmSeverity);
    pDriver->getTimeStamp(&pasynUser->timestamp);
}

// Delivers a pointer straight to the clients of one reason and address, without storing it in a
// parameter. The callbacks run in the calling thread while the client lists are locked. The
// pointer is passed on as it is, so it has to stay valid at least until this returns.
asynStatus asynPortDriver::doCallbacksGenericPointer(void *pointer, int reason, int addr)
{
    std::lock_guard<std::mutex> guard(pInterrupts->lock);
    for (auto &client : pInterrupts->genericPointerClients) {
        // A client registered with address -1 was filed under 0, so passing -1 as addr matches
        // nobody.
        if (client.pasynUser->reason != reason || client.addr != addr)
            continue;
        stampClient(this, client.pasynUser, addr, reason);
        client.callback(client.userPvt, client.pasynUser, pointer);
    }
    return asynSuccess;
}

// Searches the list of the asynUser's own address, so the same name must exist in the list of each
// address that clients use. A null drvInfo is looked up as an empty name. On failure the asynUser
// keeps its previous reason.
asynStatus asynPortDriver::drvUserCreate(asynUser *pasynUser, const char *drvInfo, const char **,
                                         size_t *)
{
    static const char *functionName = "drvUserCreate";
    int addr, index;
    asynStatus status = getAddress(pasynUser, &addr);
    if (status != asynSuccess)
        return status;
    status = findParam(addr, drvInfo ? drvInfo : "", &index);
    if (status != asynSuccess) {
        asynPrint(pasynUser, ASYN_TRACE_ERROR, "%s:%s: addr=%d, cannot find parameter %s\n",
                  driverName, functionName, addr, drvInfo ? drvInfo : "(null)");
        epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize,
                      "%s:%s: port %s addr %d has no parameter %s", driverName, functionName,
                      portName, addr, drvInfo ? drvInfo : "(null)");
        return status;
    }
    // This index is what parseAsynUser and the callback matching go by from now on, so a client
    // must not change it while it is registered.
    pasynUser->reason = index;
    asynPrint(pasynUser, ASYN_TRACE_FLOW, "%s:%s: drvInfo=%s, index=%d\n", driverName,
              functionName, drvInfo, index);
    return asynSuccess;
}

// The base has no user type to name. Either output may be null and is then skipped.
asynStatus asynPortDriver::drvUserGetType(asynUser *, const char **pptypeName, size_t *psize)
{
    if (pptypeName)
        *pptypeName = nullptr;
    if (psize)
        *psize = 0;
    return asynSuccess;
}

// drvUserCreate allocates nothing for the asynUser, so there is nothing to release.
asynStatus asynPortDriver::drvUserDestroy(asynUser *)
{
    return asynSuccess;
}

// A template because each client list has its own callback type. The function pointer becomes a
// void * only so that %p can print it.
template <typename Clients>
static void reportClients(FILE *fp, const char *interfaceName, const Clients &clients)
{
    for (const auto &client : clients)
        fprintf(fp, "    %s callback client address=%p, addr=%d, reason=%d, userPvt=%p\n",
                interfaceName, reinterpret_cast<void *>(client.callback), client.addr,
                client.pasynUser->reason, client.userPvt);
}

// Each level adds to the one below it: 0 gives the name, 1 the time and parameter list 0, 2 the
// lists of the other addresses, and 3 the callback clients.
void asynPortDriver::report(FILE *fp, int details)
{
    fprintf(fp, "Port: %s\n", portName);
    if (details >= 1) {
        epicsTimeStamp now;
        char timeText[40];
        getTimeStamp(&now);
        // %03f is an EPICS extension that prints three fractional digits, so the text has 23
        // characters and fits the buffer.
        epicsTimeToStrftime(timeText, sizeof(timeText), "%Y/%m/%d %H:%M:%S.%03f", &now);
        fprintf(fp, "  Timestamp: %s\n", timeText);
        /* The base class's end-of-string texts, which stay empty here: nothing sets them. */
        if (interfaceMask & asynOctetMask)
            fprintf(fp, "  Input EOS[0]: \n  Output EOS[0]: \n");
        reportParams(fp, details);
    }
    if (details >= 3) {
        // Keeps clients from being removed while their entries and asynUsers are read.
        std::lock_guard<std::mutex> guard(pInterrupts->lock);
        reportClients(fp, "Int32", pInterrupts->int32Clients);
        reportClients(fp, "Float64", pInterrupts->float64Clients);
        reportClients(fp, "Octet", pInterrupts->octetClients);
        reportClients(fp, "GenericPointer", pInterrupts->genericPointerClients);
    }
}

void asynPortDriver::reportParams(FILE *fp, int details)
{
    int lists = details >= 2 ? maxAddr : 1;
    for (int list = 0; list < lists; list++) {
        fprintf(fp, "Parameter list %d\n", list);
        paramList *pList = params[list];
        fprintf(fp, "Number of parameters is: %d\n", pList->count());
        for (int index = 0; index < pList->count(); index++)
            reportParam(fp, index, *pList->get(index));
    }
}

// Marks the asynUser's port or address as connected; the base has no device to open. The address
// is only range-checked here, since exceptionConnect works from the asynUser itself and a
// port-wide -1 stays port-wide. An override must call exceptionConnect as well, or the manager
// goes on treating the port as disconnected.
asynStatus asynPortDriver::connect(asynUser *pasynUser)
{
    static const char *functionName = "connect";
    int addr;
    asynStatus status = getAddress(pasynUser, &addr);
    if (status != asynSuccess)
        return status;
    pasynManager->exceptionConnect(pasynUser);
    asynPrint(pasynUser, ASYN_TRACE_FLOW, "%s:%s:, pasynUser=%p\n", driverName, functionName,
              static_cast<void *>(pasynUser));
    return asynSuccess;
}

// When this disconnects an auto-connect port as a whole, the manager queues a reconnect, which
// asynManagerRequestDone runs after the request. The port therefore does not stay down for long by
// this call alone.
asynStatus asynPortDriver::disconnect(asynUser *pasynUser)
{
    static const char *functionName = "disconnect";
    int addr;
    asynStatus status = getAddress(pasynUser, &addr);
    if (status != asynSuccess)
        return status;
    pasynManager->exceptionDisconnect(pasynUser);
    asynPrint(pasynUser, ASYN_TRACE_FLOW, "%s:%s:, pasynUser=%p\n", driverName, functionName,
              static_cast<void *>(pasynUser));
    return asynSuccess;
}

// Valid lists are 0 to maxAddr - 1. Unlike getAddress, this does not turn -1 into 0. functionName
// is the public method to name in the trace.
asynStatus asynPortDriver::checkList(int list, const char *functionName)
{
    if (list >= 0 && list < maxAddr)
        return asynSuccess;
    asynPrint(pasynUserSelf, ASYN_TRACE_ERROR, "%s:%s: port=%s invalid list %d\n", driverName,
              functionName, portName, list);
    return asynError;
}

// Adds the parameter to the list of each address and returns the index from the last one. The
// lists have to be filled alike, or one index would mean different parameters at different
// addresses. A failure stops the loop: with three lists and the name already in list 1, list 0
// keeps the new parameter and list 2 is not tried.
asynStatus asynPortDriver::createParam(const char *name, asynParamType type, int *index)
{
    for (int list = 0; list < maxAddr; list++) {
        asynStatus status = createParam(list, name, type, index);
        if (status != asynSuccess)
            return status;
    }
    return asynSuccess;
}

asynStatus asynPortDriver::createParam(int list, const char *name, asynParamType type, int *index)
{
    static const char *functionName = "createParam";
    if (checkList(list, functionName) != asynSuccess)
        return asynError;
    // A duplicate name reaches the caller as plain asynError; the more exact code is used only to
    // choose the trace.
    if (params[list]->create(name, type, index) == asynParamAlreadyExists) {
        asynPrint(pasynUserSelf, ASYN_TRACE_ERROR,
                  "%s:%s: port=%s error adding parameter %s to list %d, parameter already exists.\n",
                  driverName, functionName, portName, name, list);
        return asynError;
    }
    return asynSuccess;
}

// Without a list argument, the getters and setters work on list 0, which is the only list of a
// single-address port. createParam differs in that it fills all lists.
asynStatus asynPortDriver::getNumParams(int *numParams)
{
    return getNumParams(0, numParams);
}

asynStatus asynPortDriver::getNumParams(int list, int *numParams)
{
    if (checkList(list, "getNumParams") != asynSuccess)
        return asynError;
    *numParams = params[list]->count();
    return asynSuccess;
}

asynStatus asynPortDriver::findParam(const char *name, int *index)
{
    return findParam(0, name, index);
}

asynStatus asynPortDriver::findParam(int list, const char *name, int *index)
{
    if (checkList(list, "findParam") != asynSuccess)
        return asynError;
    return params[list]->find(name, index);
}

asynStatus asynPortDriver::getParamName(int index, const char **name)
{
    return getParamName(0, index, name);
}

asynStatus asynPortDriver::getParamName(int list, int index, const char **name)
{
    if (checkList(list, "getParamName") != asynSuccess)
        return asynError;
    // An index the list does not have gives null, which becomes asynParamBadIndex. The name handed
    // out points into the parameter's own string, so the caller must not free it or use it after
    // the driver is gone.
    paramVal *pVal = params[list]->get(index);
    if (!pVal)
        return asynParamBadIndex;
    *name = pVal->name.c_str();
    return asynSuccess;
}

asynStatus asynPortDriver::getParamType(int index, asynParamType *type)
{
    return getParamType(0, index, type);
}

asynStatus asynPortDriver::getParamType(int list, int index, asynParamType *type)
{
    if (checkList(list, "getParamType") != asynSuccess)
        return asynError;
    paramVal *pVal = params[list]->get(index);
    if (!pVal)
        return asynParamBadIndex;
    *type = pVal->type;
    return asynSuccess;
}

// Shared look-up for the value and field accessors. A bad list leaves ppVal untouched, so callers
// start it at null; a bad index sets it to null.
asynStatus asynPortDriver::lookupParam(int list, int index, paramVal **ppVal, const char *functionName)
{
    if (checkList(list, functionName) != asynSuccess)
        return asynError;
    *ppVal = params[list]->get(index);
    return *ppVal ? asynSuccess : asynParamBadIndex;
}

/* Marks the parameter defined, and changed when it was undefined or its value differs. */
asynStatus asynPortDriver::setParamValue(int list, int index, asynParamType type,
                                         const char *functionName,
                                         bool (*assign)(paramVal &val, const void *value),
                                         const void *value)
{
    paramVal *pVal = nullptr;
    asynStatus status = lookupParam(list, index, &pVal, functionName);
    // The type has to match exactly, as nothing is converted: setIntegerParam on a Float64
    // parameter gives asynParamWrongType and leaves the value as it was.
    if (status == asynSuccess && pVal->type != type)
        status = asynParamWrongType;
    if (status != asynSuccess) {
        reportSetParamErrors(status, index, list, functionName);
        return status;
    }
    // assign stores the new value and tells whether it differs from the old one. A parameter still
    // undefined counts as changed even if the two are equal, so that the first set reaches the
    // clients.
    bool differs = assign(*pVal, value);
    if (differs || !pVal->defined)
        params[list]->markChanged(index);
    // Comes after the test above, which needs the old flag.
    pVal->defined = true;
    return asynSuccess;
}

/* A value that was never set answers asynParamUndefined; a defined one its stored status. */
asynStatus asynPortDriver::getParamValue(int list, int index, asynParamType type,
                                         const char *functionName, paramVal **ppVal)
{
    asynStatus status = lookupParam(list, index, ppVal, functionName);
    // Runs before the check for a defined value, so a getter of the wrong type answers
    // asynParamWrongType even when nothing was ever set.
    if (status == asynSuccess && (*ppVal)->type != type)
        status = asynParamWrongType;
    if (status == asynSuccess && !(*ppVal)->defined)
        status = asynParamUndefined;
    if (status != asynSuccess) {
        reportGetParamErrors(status, index, list, functionName);
        return status;
    }
    // The stored status can be an error although a value is present. The typed getters therefore
    // test defined and type themselves and do not rely on this status alone.
    return static_cast<asynStatus>((*ppVal)->status.load());
}

/* A status or alarm field that changes marks its parameter changed, as a value does. */
asynStatus asynPortDriver::setParamField(int list, int index, std::atomic<int> paramVal::*field,
                                         int value, const char *functionName)
{
    paramVal *pVal = nullptr;
    asynStatus status = lookupParam(list, index, &pVal, functionName);
    if (status != asynSuccess)
        return status;
    // exchange stores the new field and yields the old one in a single atomic step, so two threads
    // cannot both miss a change. Setting 0 over 0 marks nothing.
    if ((pVal->*field).exchange(value) != value)
        params[list]->markChanged(index);
    return asynSuccess;
}

asynStatus asynPortDriver::getParamField(int list, int index, std::atomic<int> paramVal::*field,
                                         int *value, const char *functionName)
{
    paramVal *pVal = nullptr;
    asynStatus status = lookupParam(list, index, &pVal, functionName);
    if (status != asynSuccess)
        return status;
    *value = pVal->*field;
    return asynSuccess;
}

asynStatus asynPortDriver::setParamStatus(int index, asynStatus status)
{
    return setParamStatus(0, index, status);
}

// The member pointer selects the field, which lets the status and both alarm fields share one
// path. This also works on a parameter whose value was never set.
asynStatus asynPortDriver::setParamStatus(int list, int index, asynStatus status)
{
    return setParamField(list, index, &paramVal::status, status, "setParamStatus");
}

asynStatus asynPortDriver::getParamStatus(int index, asynStatus *status)
{
    return getParamStatus(0, index, status);
}

asynStatus asynPortDriver::getParamStatus(int list, int index, asynStatus *paramStatus)
{
    // Bridges the integer field and the caller's enum. paramStatus is written only when the list
    // and index are valid.
    int value = asynSuccess;
    asynStatus status = getParamField(list, index, &paramVal::status, &value, "getParamStatus");
    if (status == asynSuccess)
        *paramStatus = static_cast<asynStatus>(value);
    return status;
}

asynStatus asynPortDriver::setParamAlarmStatus(int index, int status)
{
    return setParamAlarmStatus(0, index, status);
}

asynStatus asynPortDriver::setParamAlarmStatus(int list, int index, int alarmStatus)
{
    return setParamField(list, index, &paramVal::alarmStatus, alarmStatus, "setParamAlarmStatus");
}

asynStatus asynPortDriver::getParamAlarmStatus(int index, int *status)
{
    return getParamAlarmStatus(0, index, status);
}

asynStatus asynPortDriver::getParamAlarmStatus(int list, int index, int *alarmStatus)
{
    return getParamField(list, index, &paramVal::alarmStatus, alarmStatus, "getParamAlarmStatus");
}

asynStatus asynPortDriver::setParamAlarmSeverity(int index, int severity)
{
    return setParamAlarmSeverity(0, index, severity);
}

asynStatus asynPortDriver::setParamAlarmSeverity(int list, int index, int severity)
{
    return setParamField(list, index, &paramVal::alarmSeverity, severity, "setParamAlarmSeverity");
}

asynStatus asynPortDriver::getParamAlarmSeverity(int index, int *severity)
{
    return getParamAlarmSeverity(0, index, severity);
}

asynStatus asynPortDriver::getParamAlarmSeverity(int list, int index, int *severity)
{
    return getParamField(list, index, &paramVal::alarmSeverity, severity, "getParamAlarmSeverity");
}

/* The trace of a refused parameter access; an undefined value is only a flow event. */
static void reportParamError(asynUser *pasynUserSelf, asynStatus status, int index, int list,
                             const char *portName, const char *functionName, bool getting)
{
    // Stays null for a status not handled below, and then nothing is traced.
    const char *reason = nullptr;
    int traceMask = ASYN_TRACE_ERROR;
    if (status == asynParamBadIndex)
        reason = "bad index";
    else if (status == asynParamWrongType)
        reason = "wrong type";
    else if (status == asynError)
        reason = "invalid list";
    else if (status == asynParamUndefined && getting) {
        reason = "value undefined";
        traceMask = ASYN_TRACE_FLOW;
    }
    if (reason)
        asynPrint(pasynUserSelf, traceMask, "%s:%s: port=%s error %s parameter %d in list %d, %s\n",
                  driverName, functionName, portName, getting ? "getting" : "setting", index, list,
                  reason);
}

void asynPortDriver::reportSetParamErrors(asynStatus status, int index, int list,
                                          const char *functionName)
{
    reportParamError(pasynUserSelf, status, index, list, portName, functionName, false);
}

void asynPortDriver::reportGetParamErrors(asynStatus status, int index, int list,
                                          const char *functionName)
{
    reportParamError(pasynUserSelf, status, index, list, portName, functionName, true);
}

asynStatus asynPortDriver::setIntegerParam(int index, int value)
{
    return setIntegerParam(0, index, value);
}

asynStatus asynPortDriver::setIntegerParam(int list, int index, int value)
{
    // The lambda captures nothing, so it converts to the plain function pointer that setParamValue
    // takes. The value travels as a const void * and must be cast back to the very type whose
    // address is passed at the end of the call.
    return setParamValue(list, index, asynParamInt32, "setIntegerParam",
                         [](paramVal &val, const void *pValue) {
                             int newValue = *static_cast<const int *>(pValue);
                             bool differs = val.ival != newValue;
                             val.ival = newValue;
                             return differs;
                         }, &value);
}

asynStatus asynPortDriver::setDoubleParam(int index, double value)
{
    return setDoubleParam(0, index, value);
}

asynStatus asynPortDriver::setDoubleParam(int list, int index, double value)
{
    return setParamValue(list, index, asynParamFloat64, "setDoubleParam",
                         [](paramVal &val, const void *pValue) {
                             double newValue = *static_cast<const double *>(pValue);
                             // NaN is unequal to everything, itself included, so setting NaN marks
                             // the parameter changed each time. 0.0 and -0.0 compare equal, so
                             // going from one to the other marks nothing.
                             bool differs = val.dval != newValue;
                             val.dval = newValue;
                             return differs;
                         }, &value);
}

asynStatus asynPortDriver::setStringParam(int index, const char *value)
{
    // A null pointer is stored as an empty string and not refused.
    return setStringParam(0, index, std::string(value ? value : ""));
}

asynStatus asynPortDriver::setStringParam(int list, int index, const char *value)
{
    return setStringParam(list, index, std::string(value ? value : ""));
}

asynStatus asynPortDriver::setStringParam(int index, const std::string &value)
{
    return setStringParam(0, index, value);
}

asynStatus asynPortDriver::setStringParam(int list, int index, const std::string &value)
{
    return setParamValue(list, index, asynParamOctet, "setStringParam",
                         [](paramVal &val, const void *pValue) {
                             // The reference is to the caller's string, which lives through the
                             // call; the assignment below makes the parameter's own copy.
                             const std::string &newValue = *static_cast<const std::string *>(pValue);
                             bool differs = val.sval != newValue;
                             val.sval = newValue;
                             return differs;
                         }, &value);
}

asynStatus asynPortDriver::getIntegerParam(int index, epicsInt32 *value)
{
    return getIntegerParam(0, index, value);
}

asynStatus asynPortDriver::getIntegerParam(int list, int index, epicsInt32 *value)
{
    *value = 0;
    paramVal *pVal = nullptr;
    asynStatus status = getParamValue(list, index, asynParamInt32, "getIntegerParam", &pVal);
    // A defined value is handed out even beside an error: 5 with a stored status of asynTimeout
    // gives 5 and asynTimeout. For a bad index, a wrong type or an undefined parameter the caller
    // gets 0 and the error.
    if (status == asynSuccess || (pVal && pVal->defined && pVal->type == asynParamInt32))
        *value = pVal->ival;
    return status;
}

asynStatus asynPortDriver::getDoubleParam(int index, double *value)
{
    return getDoubleParam(0, index, value);
}

asynStatus asynPortDriver::getDoubleParam(int list, int index, double *value)
{
    *value = 0.0;
    paramVal *pVal = nullptr;
    asynStatus status = getParamValue(list, index, asynParamFloat64, "getDoubleParam", &pVal);
    // Same rule as for integers: the stored number goes out together with its status, and 0.0
    // remains when there is no number to give.
    if (status == asynSuccess || (pVal && pVal->defined && pVal->type == asynParamFloat64))
        *value = pVal->dval;
    return status;
}

asynStatus asynPortDriver::getStringParam(int index, int maxChars, char *value)
{
    return getStringParam(0, index, maxChars, value);
}

asynStatus asynPortDriver::getStringParam(int list, int index, int maxChars, char *value)
{
    paramVal *pVal = nullptr;
    asynStatus status = getParamValue(list, index, asynParamOctet, "getStringParam", &pVal);
    bool defined = pVal && pVal->defined && pVal->type == asynParamOctet;
    // Without a defined string or without room the buffer keeps its old content, unlike the
    // numeric getters, which zero their output first. Callers must check before treating it as
    // text.
    if (defined && maxChars > 0) {
        // One byte is kept for the NUL: "hello" with maxChars 4 copies 3 bytes and gives "hel".
        // The test for maxChars above 0 keeps the subtraction from going negative.
        size_t n = pVal->sval.size() < static_cast<size_t>(maxChars - 1) ? pVal->sval.size()
                                                                       : static_cast<size_t>(maxChars - 1);
        memcpy(value, pVal->sval.data(), n);
        value[n] = '\0';
    }
    return status;
}

asynStatus asynPortDriver::getStringParam(int index, std::string &value)
{
    return getStringParam(0, index, value);
}

// Gives the whole string without a length limit. value keeps its old content when the parameter is
// undefined, missing or of another type.
asynStatus asynPortDriver::getStringParam(int list, int index, std::string &value)
{
    paramVal *pVal = nullptr;
    asynStatus status = getParamValue(list, index, asynParamOctet, "getStringParam", &pVal);
    if (pVal && pVal->defined && pVal->type == asynParamOctet)
        value = pVal->sval;
    return status;
}

// Covers address 0 only. A driver with several addresses calls the overload with an address for
// each list it has changed.
asynStatus asynPortDriver::callParamCallbacks()
{
    return callParamCallbacks(0, 0);
}

asynStatus asynPortDriver::callParamCallbacks(int addr)
{
    return callParamCallbacks(addr, addr);
}

// list says where the parameter lives and addr which clients to call; the two are equal unless a
// driver calls the two-argument callParamCallbacks with different numbers. value is the callable
// that passes the typed value on.
template <typename Clients, typename Value>
static void callClients(asynPortDriver *pDriver, Clients &clients, int list, int addr, int reason,
                        Value value)
{
    for (auto &client : clients) {
        if (client.pasynUser->reason != reason || client.addr != addr)
            continue;
        // The stamp comes first, because clients read status, alarm and time from their asynUser
        // inside the callback.
        stampClient(pDriver, client.pasynUser, list, reason);
        value(client);
    }
}

asynStatus asynPortDriver::callParamCallbacks(int list, int addr)
{
    if (checkList(list, "callParamCallbacks") != asynSuccess)
        return asynError;
    paramList *pList = params[list];
    // Held until the end of the round. The callbacks run in this thread, so a slow client delays
    // the port as well as anyone who wants to register or cancel.
    std::lock_guard<std::mutex> guard(pInterrupts->lock);
    for (int index : pList->changedParams()) {
        paramVal *pVal = pList->get(index);
        // A parameter can be marked by a status or alarm change before it has a value. Dropping
        // that mark does no lasting harm: the first set marks it again, and the stamp then carries
        // the stored fields.
        if (!pVal->defined)
            continue;
        switch (pVal->type) {
        case asynParamInt32:
            callClients(this, pInterrupts->int32Clients, list, addr, index, [&](auto &client) {
                client.callback(client.userPvt, client.pasynUser, pVal->ival);
            });
            break;
        case asynParamFloat64:
            callClients(this, pInterrupts->float64Clients, list, addr, index, [&](auto &client) {
                client.callback(client.userPvt, client.pasynUser, pVal->dval);
            });
            break;
        case asynParamOctet:
            callClients(this, pInterrupts->octetClients, list, addr, index, [&](auto &client) {
                // The callback type takes a plain char *, but the buffer belongs to the parameter
                // and clients must not write to it or keep it. The length includes the NUL, so
                // "abc" is sent as 4 bytes.
                client.callback(client.userPvt, client.pasynUser, const_cast<char *>(pVal->sval.c_str()),
                                pVal->sval.size() + 1, ASYN_EOM_END);
            });
            break;
        default:
            break;
        }
    }
    // The marks go only after the walk over them, so a second call without new changes sends
    // nothing.
    pList->clearChanged();
    return asynSuccess;
}

// Sets the port's stamp to the current time. Reads and callbacks copy the stamp as it stands and
// do not refresh it, so a driver calls this or setTimeStamp before callParamCallbacks when it has
// new data.
asynStatus asynPortDriver::updateTimeStamp()
{
    epicsTimeStamp now;
    epicsTimeGetCurrent(&now);
    return setTimeStamp(&now);
}

asynStatus asynPortDriver::updateTimeStamp(epicsTimeStamp *pTimeStamp)
{
    updateTimeStamp();
    return getTimeStamp(pTimeStamp);
}

asynStatus asynPortDriver::getTimeStamp(epicsTimeStamp *pTimeStamp)
{
    // A lock separate from the port lock, so that a thread not holding the port can read the
    // stamp, and so that seconds and nanoseconds are never seen half updated.
    std::lock_guard<std::mutex> guard(timeStampLock);
    *pTimeStamp = timeStamp;
    return asynSuccess;
}

asynStatus asynPortDriver::setTimeStamp(const epicsTimeStamp *pTimeStamp)
{
    std::lock_guard<std::mutex> guard(timeStampLock);
    timeStamp = *pTimeStamp;
    return asynSuccess;
}
