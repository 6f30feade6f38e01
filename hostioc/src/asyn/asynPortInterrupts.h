/* The interrupt clients of one asynPortDriver port, per interface. */
#ifndef asynPortInterrupts_H
#define asynPortInterrupts_H

#include <list>
#include <mutex>

#include "asynInt32.h"
#include "asynFloat64.h"
#include "asynOctet.h"
#include "asynGenericPointer.h"

/* Clients must not register or cancel from inside a callback: the list lock is held while
 * the callbacks run, as asyn holds its interrupt lock. */
class asynPortInterrupts {
public:
    std::mutex lock;
    std::list<asynInt32Interrupt> int32Clients;
    std::list<asynFloat64Interrupt> float64Clients;
    std::list<asynOctetInterrupt> octetClients;
    std::list<asynGenericPointerInterrupt> genericPointerClients;
};

#endif /* asynPortInterrupts_H */
