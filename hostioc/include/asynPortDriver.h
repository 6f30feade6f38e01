/* asynPortDriver for the host build: the base class of asyn port drivers, with its parameter
 * library, interrupt callbacks and port lock, for the Int32, Float64, Octet and GenericPointer
 * interfaces. */
#ifndef asynPortDriver_H
#define asynPortDriver_H

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "epicsTypes.h"
#include "epicsMutex.h"
#include "epicsThread.h"
#include "asynDriver.h"
#include "asynCommon.h"
#include "asynDrvUser.h"
#include "asynInt32.h"
#include "asynFloat64.h"
#include "asynOctet.h"
#include "asynGenericPointer.h"
#include "asynParamType.h"
#include "paramErrors.h"

/* Declares the base class from which a port driver derives, overriding the virtual methods for the
   interfaces it serves. Clients reach a parameter through the reason in their asynUser, while the
   driver addresses it by list and index. Setters store values in the parameter library, and
   callParamCallbacks then publishes the changes to subscribed clients. The masks are single bits,
   ORed together for the constructor's interfaceMask and interruptMask: Int32 with Float64 is 0x08
   | 0x20 = 0x28. */
#define asynCommonMask 0x00000001
#define asynDrvUserMask 0x00000002
#define asynOptionMask 0x00000004
#define asynInt32Mask 0x00000008
#define asynUInt32DigitalMask 0x00000010
#define asynFloat64Mask 0x00000020
#define asynOctetMask 0x00000040
#define asynInt8ArrayMask 0x00000080
#define asynInt16ArrayMask 0x00000100
#define asynInt32ArrayMask 0x00000200
#define asynFloat32ArrayMask 0x00000400
#define asynFloat64ArrayMask 0x00000800
#define asynGenericPointerMask 0x00001000
#define asynEnumMask 0x00002000
#define asynInt64Mask 0x00004000
#define asynInt64ArrayMask 0x00008000

/* Forward declarations suffice because the class holds only pointers to these types and pointers
   to paramVal's members, so their layout can change without touching drivers. */
class paramList;
struct paramVal;
class asynPortInterrupts;

/* The result is untyped, so the caller must cast it back; a cast from void * makes no adjustment
   between base and derived addresses. */
epicsShareFunc void *findAsynPortDriver(const char *portName);

/* The std::mutex member makes the class non-copyable, which keeps its raw pointers and mutex
   handle from being duplicated. */
class epicsShareClass asynPortDriver {
public:
    asynPortDriver(const char *portName, int maxAddr, int interfaceMask, int interruptMask,
                   int asynFlags, int autoConnect, int priority, int stackSize);
    /* Everything after the name is an int, so only the argument count tells the constructors
       apart: nine arguments land here, and dropping paramTableSize selects the one above. */
    EPICS_DEPRECATED asynPortDriver(const char *portName, int maxAddr, int paramTableSize,
                                    int interfaceMask, int interruptMask, int asynFlags,
                                    int autoConnect, int priority, int stackSize);
    virtual ~asynPortDriver();

    /* asyn holds this lock around its calls into the driver's read and write methods; a driver's
       own threads must take it before they touch parameters. */
    virtual asynStatus lock();
    virtual asynStatus unlock();
    virtual asynStatus getAddress(asynUser *pasynUser, int *address);
    virtual asynStatus parseAsynUser(asynUser *pasynUser, int *reason, int *address,
                                     const char **parameterName);

    /* In asyn the default reads and writes work on the parameter library alone, so a driver
       overrides those that must reach hardware and passes other reasons on to the base method. */
    virtual asynStatus readInt32(asynUser *pasynUser, epicsInt32 *value);
    virtual asynStatus writeInt32(asynUser *pasynUser, epicsInt32 value);
    virtual asynStatus getBounds(asynUser *pasynUser, epicsInt32 *low, epicsInt32 *high);
    virtual asynStatus readFloat64(asynUser *pasynUser, epicsFloat64 *value);
    virtual asynStatus writeFloat64(asynUser *pasynUser, epicsFloat64 value);
    virtual asynStatus readOctet(asynUser *pasynUser, char *value, size_t maxChars,
                                 size_t *nActual, int *eomReason);
    /* An override must set nActual to the number of characters accepted, since callers judge a
       complete write by it. */
    virtual asynStatus writeOctet(asynUser *pasynUser, const char *value, size_t maxChars,
                                  size_t *nActual);
    virtual asynStatus flushOctet(asynUser *pasynUser);
    virtual asynStatus readGenericPointer(asynUser *pasynUser, void *pointer);
    virtual asynStatus writeGenericPointer(asynUser *pasynUser, void *pointer);
    /* Takes the pointer directly because the parameter library has no pointer setter here;
       callParamCallbacks therefore does not replace this call. */
    virtual asynStatus doCallbacksGenericPointer(void *pointer, int reason, int addr);

    /* Resolves the drvInfo string to a parameter index and leaves it in pasynUser->reason, which
       later reads and writes use. */
    virtual asynStatus drvUserCreate(asynUser *pasynUser, const char *drvInfo,
                                     const char **pptypeName, size_t *psize);
    virtual asynStatus drvUserGetType(asynUser *pasynUser, const char **pptypeName, size_t *psize);
    virtual asynStatus drvUserDestroy(asynUser *pasynUser);
    virtual void report(FILE *fp, int details);
    virtual asynStatus connect(asynUser *pasynUser);
    virtual asynStatus disconnect(asynUser *pasynUser);

    virtual asynStatus createParam(const char *name, asynParamType type, int *index);
    /* The overloads without a list work on list 0. A parameter needed at several addresses has to
       exist in each of their lists. */
    virtual asynStatus createParam(int list, const char *name, asynParamType type, int *index);
    virtual asynStatus getNumParams(int *numParams);
    virtual asynStatus getNumParams(int list, int *numParams);
    virtual asynStatus findParam(const char *name, int *index);
    virtual asynStatus findParam(int list, const char *name, int *index);
    virtual asynStatus getParamName(int index, const char **name);
    virtual asynStatus getParamName(int list, int index, const char **name);
    virtual asynStatus getParamType(int index, asynParamType *type);
    virtual asynStatus getParamType(int list, int index, asynParamType *type);
    /* Status is kept apart from the value, so a parameter can be marked as failed while its last
       value stays in place. */
    virtual asynStatus setParamStatus(int index, asynStatus status);
    virtual asynStatus setParamStatus(int list, int index, asynStatus status);
    virtual asynStatus getParamStatus(int index, asynStatus *status);
    virtual asynStatus getParamStatus(int list, int index, asynStatus *status);
    virtual asynStatus setParamAlarmStatus(int index, int status);
    virtual asynStatus setParamAlarmStatus(int list, int index, int status);
    virtual asynStatus getParamAlarmStatus(int index, int *status);
    virtual asynStatus getParamAlarmStatus(int list, int index, int *status);
    virtual asynStatus setParamAlarmSeverity(int index, int severity);
    virtual asynStatus setParamAlarmSeverity(int list, int index, int severity);
    virtual asynStatus getParamAlarmSeverity(int index, int *severity);
    virtual asynStatus getParamAlarmSeverity(int list, int index, int *severity);
    virtual void reportSetParamErrors(asynStatus status, int index, int list,
                                      const char *functionName);
    virtual void reportGetParamErrors(asynStatus status, int index, int list,
                                      const char *functionName);

    virtual asynStatus setIntegerParam(int index, int value);
    /* Only the argument count separates these overloads: setIntegerParam(3, 7) sets parameter 3 of
       list 0 to 7, while setIntegerParam(1, 3, 7) does so in list 1. Overriding one overload in a
       derived class hides the other unless a using declaration brings it back. */
    virtual asynStatus setIntegerParam(int list, int index, int value);
    virtual asynStatus setDoubleParam(int index, double value);
    virtual asynStatus setDoubleParam(int list, int index, double value);
    virtual asynStatus setStringParam(int index, const char *value);
    virtual asynStatus setStringParam(int list, int index, const char *value);
    virtual asynStatus setStringParam(int index, const std::string &value);
    virtual asynStatus setStringParam(int list, int index, const std::string &value);
    /* Check the returned status before using the value: a parameter that was never set yields
       asynParamUndefined. */
    virtual asynStatus getIntegerParam(int index, epicsInt32 *value);
    virtual asynStatus getIntegerParam(int list, int index, epicsInt32 *value);
    virtual asynStatus getDoubleParam(int index, double *value);
    virtual asynStatus getDoubleParam(int list, int index, double *value);
    virtual asynStatus getStringParam(int index, int maxChars, char *value);
    virtual asynStatus getStringParam(int list, int index, int maxChars, char *value);
    virtual asynStatus getStringParam(int index, std::string &value);
    virtual asynStatus getStringParam(int list, int index, std::string &value);
    virtual asynStatus callParamCallbacks();
    /* The single argument serves as both list and address, so changes made in list 2 need
       callParamCallbacks(2); the call without arguments covers list 0 only. */
    virtual asynStatus callParamCallbacks(int addr);
    virtual asynStatus callParamCallbacks(int list, int addr);
    virtual asynStatus updateTimeStamp();
    virtual asynStatus updateTimeStamp(epicsTimeStamp *pTimeStamp);
    virtual asynStatus getTimeStamp(epicsTimeStamp *pTimeStamp);
    virtual asynStatus setTimeStamp(const epicsTimeStamp *pTimeStamp);
    virtual void reportParams(FILE *fp, int details);

    char *portName;
    int maxAddr;

protected:
    /* Takes the same eight arguments as the current constructor, so both constructors can share
       one setup. */
    void initialize(const char *portName, int maxAddr, int interfaceMask, int interruptMask,
                    int asynFlags, int autoConnect, int priority, int stackSize);
    asynUser *pasynUserSelf;

private:
    asynStatus checkList(int list, const char *functionName);
    asynStatus lookupParam(int list, int index, paramVal **ppVal, const char *functionName);
    /* One routine serves every value type: assign receives the entry and an untyped value, which
       must point to exactly the type that assign expects. */
    asynStatus setParamValue(int list, int index, asynParamType type, const char *functionName,
                             bool (*assign)(paramVal &val, const void *value), const void *value);
    asynStatus getParamValue(int list, int index, asynParamType type, const char *functionName,
                             paramVal **ppVal);
    /* The pointer to member selects which atomic int of the entry to set, so status, alarm status
       and severity need no separate routines. */
    asynStatus setParamField(int list, int index, std::atomic<int> paramVal::*field, int value,
                             const char *functionName);
    asynStatus getParamField(int list, int index, std::atomic<int> paramVal::*field, int *value,
                             const char *functionName);
    void registerInterfaces(int interfaceMask);

    std::vector<paramList *> params;
    asynPortInterrupts *pInterrupts;
    /* An EPICS mutex is recursive, so a method called with the port locked may lock it again on
       the same thread. */
    epicsMutexId mutexId;
    /* The array callbacks read the port time stamp without the port lock. */
    std::mutex timeStampLock;
    /* Seconds and nanoseconds must be copied together under timeStampLock, or a reader could pair
       the seconds of one stamp with the nanoseconds of another. */
    epicsTimeStamp timeStamp = {0, 0};
    int interfaceMask;
    int interruptMask;

    friend class asynPortDriverAccess;
};

#endif /* asynPortDriver_H */
