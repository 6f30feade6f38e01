/* asynInt32: 32-bit integer reads, writes and value callbacks. */
#ifndef asynInt32H
#define asynInt32H

#include "asynDriver.h"
#include "epicsTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Lets a client exchange 32-bit integers with a port driver by direct calls or callbacks, and ask
   for the range of the values. A registration lasts until its registrarPvt handle is passed to
   cancelInterruptUser. */
typedef void (*interruptCallbackInt32)(void *userPvt, asynUser *pasynUser, epicsInt32 data);

typedef struct asynInt32Interrupt {
    asynUser *pasynUser;
    int addr;
    interruptCallbackInt32 callback;
    void *userPvt;
} asynInt32Interrupt;

#define asynInt32Type "asynInt32"
typedef struct asynInt32 {
    asynStatus (*write)(void *drvPvt, asynUser *pasynUser, epicsInt32 value);
    asynStatus (*read)(void *drvPvt, asynUser *pasynUser, epicsInt32 *value);
    /* Both limits are outputs. A driver for a 12-bit converter could give 0 and 4095, from which a
       client can scale raw counts to engineering units. */
    asynStatus (*getBounds)(void *drvPvt, asynUser *pasynUser, epicsInt32 *low, epicsInt32 *high);
    asynStatus (*registerInterruptUser)(void *drvPvt, asynUser *pasynUser,
                                        interruptCallbackInt32 callback, void *userPvt,
                                        void **registrarPvt);
    asynStatus (*cancelInterruptUser)(void *drvPvt, asynUser *pasynUser, void *registrarPvt);
} asynInt32;

#ifdef __cplusplus
}
#endif

#endif /* asynInt32H */
