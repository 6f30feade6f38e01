/* The interrupt clients of one asynPortDriver port, per interface. */
#ifndef asynPortInterrupts_H
#define asynPortInterrupts_H

#include <list>
#include <mutex>

#include "asynInt32.h"
#include "asynFloat64.h"
#include "asynOctet.h"
#include "asynGenericPointer.h"

template <typename Callback>
struct asynInterruptClient {
    asynUser *pasynUser;
    int addr;
    Callback callback;
    void *userPvt;
};

/* Clients must not register or cancel from inside a callback: the list lock is held while
 * the callbacks run, as asyn holds its interrupt lock. */
class asynPortInterrupts {
public:
    std::mutex lock;
    std::list<asynInterruptClient<interruptCallbackInt32>> int32Clients;
    std::list<asynInterruptClient<interruptCallbackFloat64>> float64Clients;
    std::list<asynInterruptClient<interruptCallbackOctet>> octetClients;
    std::list<asynInterruptClient<interruptCallbackGenericPointer>> genericPointerClients;
};

#endif /* asynPortInterrupts_H */
