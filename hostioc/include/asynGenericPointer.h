/* asynGenericPointer: passes a pointer to driver-defined data, and pointer callbacks. */
#ifndef asynGenericPointerH
#define asynGenericPointerH

#include "asynDriver.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Lets a client and a driver hand each other an untyped pointer by read, write or callback. The
   compiler cannot check what it points to, so both ends must agree on the type beforehand. */
typedef void (*interruptCallbackGenericPointer)(void *userPvt, asynUser *pasynUser, void *pointer);

typedef struct asynGenericPointerInterrupt {
    asynUser *pasynUser;
    int addr;
    interruptCallbackGenericPointer callback;
    void *userPvt;
} asynGenericPointerInterrupt;

#define asynGenericPointerType "asynGenericPointer"
typedef struct asynGenericPointer {
    asynStatus (*write)(void *drvPvt, asynUser *pasynUser, void *pointer);
    /* The argument is void * and not void **, so a driver can fill the caller's object but cannot
       return a new address in it. */
    asynStatus (*read)(void *drvPvt, asynUser *pasynUser, void *pointer);
    asynStatus (*registerInterruptUser)(void *drvPvt, asynUser *pasynUser,
                                        interruptCallbackGenericPointer callback, void *userPvt,
                                        void **registrarPvt);
    asynStatus (*cancelInterruptUser)(void *drvPvt, asynUser *pasynUser, void *registrarPvt);
} asynGenericPointer;

#ifdef __cplusplus
}
#endif

#endif /* asynGenericPointerH */
