/* asynFloat64: double reads, writes and value callbacks. */
#ifndef asynFloat64H
#define asynFloat64H

#include "asynDriver.h"
#include "epicsTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Lets a client exchange doubles with a port driver, by direct read and write calls or through
   callbacks. The handle that registerInterruptUser stores through registrarPvt must be kept,
   because cancelInterruptUser identifies the registration by it. */
typedef void (*interruptCallbackFloat64)(void *userPvt, asynUser *pasynUser, epicsFloat64 data);

typedef struct asynFloat64Interrupt {
    asynUser *pasynUser;
    int addr;
    interruptCallbackFloat64 callback;
    void *userPvt;
} asynFloat64Interrupt;

/* The name under which a port registers this table and a client looks it up. */
#define asynFloat64Type "asynFloat64"
typedef struct asynFloat64 {
    asynStatus (*write)(void *drvPvt, asynUser *pasynUser, epicsFloat64 value);
    asynStatus (*read)(void *drvPvt, asynUser *pasynUser, epicsFloat64 *value);
    asynStatus (*registerInterruptUser)(void *drvPvt, asynUser *pasynUser,
                                        interruptCallbackFloat64 callback, void *userPvt,
                                        void **registrarPvt);
    asynStatus (*cancelInterruptUser)(void *drvPvt, asynUser *pasynUser, void *registrarPvt);
} asynFloat64;

#ifdef __cplusplus
}
#endif

#endif /* asynFloat64H */
