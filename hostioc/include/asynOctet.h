/* asynOctet: byte-string reads and writes, input flush and string callbacks. */
#ifndef asynOctetH
#define asynOctetH

#include "asynDriver.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Carries byte strings with explicit lengths between a client and a port, so data may contain zero
   bytes. The end-of-message reasons are separate bits that can be combined: a read that fills its
   buffer just as the terminator arrives can report 0x0003, count and terminator together. */
#define ASYN_EOM_CNT 0x0001
#define ASYN_EOM_EOS 0x0002
#define ASYN_EOM_END 0x0004

typedef void (*interruptCallbackOctet)(void *userPvt, asynUser *pasynUser, char *data,
                                       size_t numchars, int eomReason);

typedef struct asynOctetInterrupt {
    asynUser *pasynUser;
    int addr;
    interruptCallbackOctet callback;
    void *userPvt;
} asynOctetInterrupt;

#define asynOctetType "asynOctet"
typedef struct asynOctet {
    asynStatus (*write)(void *drvPvt, asynUser *pasynUser, const char *data, size_t numchars,
                        size_t *nbytesTransfered);
    /* The caller should take the length from nbytesTransfered, since fewer than maxchars bytes may
       arrive, and test eomReason with a bitwise and. */
    asynStatus (*read)(void *drvPvt, asynUser *pasynUser, char *data, size_t maxchars,
                       size_t *nbytesTransfered, int *eomReason);
    asynStatus (*flush)(void *drvPvt, asynUser *pasynUser);
    asynStatus (*registerInterruptUser)(void *drvPvt, asynUser *pasynUser,
                                        interruptCallbackOctet callback, void *userPvt,
                                        void **registrarPvt);
    asynStatus (*cancelInterruptUser)(void *drvPvt, asynUser *pasynUser, void *registrarPvt);
} asynOctet;

#ifdef __cplusplus
}
#endif

#endif /* asynOctetH */
