/* libCom's threads (C API): priorities, stack sizes, sleeping, names, blocking. */
#ifndef INC_epicsThread_H
#define INC_epicsThread_H

#include "shareLib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Gives threads a portable priority scale from 0 to 99, where a larger number is more urgent,
   together with stack size classes and calls that act on the calling thread. */
#define epicsThreadPriorityMax 99
#define epicsThreadPriorityMin 0
#define epicsThreadPriorityLow 10
#define epicsThreadPriorityMedium 50
#define epicsThreadPriorityHigh 90
#define epicsThreadPriorityCAServerLow 20
#define epicsThreadPriorityCAServerHigh 40
#define epicsThreadPriorityScanLow 60
#define epicsThreadPriorityScanHigh 70
#define epicsThreadPriorityIocsh 91
/* Equal to the shell's priority, which leaves 92 to 99 above it. */
#define epicsThreadPriorityBaseMax 91

typedef enum {
    /* These are class numbers, not sizes: epicsThreadGetStackSize turns one into the value a
       thread is created with. */
    epicsThreadStackSmall = 0,
    epicsThreadStackMedium = 1,
    epicsThreadStackBig = 2
} epicsThreadStackSizeClass;

epicsShareFunc unsigned int epicsShareAPI epicsThreadGetStackSize(epicsThreadStackSizeClass size);
epicsShareFunc void epicsShareAPI epicsThreadSleep(double seconds);
epicsShareFunc const char *epicsShareAPI epicsThreadGetNameSelf(void);
epicsShareFunc void epicsShareAPI epicsThreadSetOkToBlock(int isOkToBlock);

#ifdef __cplusplus
}

#include "epicsMutex.h"
#endif /* __cplusplus */

#endif /* INC_epicsThread_H */
