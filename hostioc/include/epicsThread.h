/* libCom's threads (C API): creation, priorities, stack sizes, sleeping, names. */
#ifndef INC_epicsThread_H
#define INC_epicsThread_H

#include "shareLib.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*EPICSTHREADFUNC)(void *parm);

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
#define epicsThreadPriorityBaseMax 91

typedef enum {
    epicsThreadStackSmall = 0,
    epicsThreadStackMedium = 1,
    epicsThreadStackBig = 2
} epicsThreadStackSizeClass;

typedef struct epicsThreadOSD *epicsThreadId;
typedef epicsThreadId epicsThreadOnceId;
#define EPICS_THREAD_ONCE_INIT 0

typedef struct epicsThreadOpts {
    unsigned int priority;
    unsigned int stackSize;
    unsigned int joinable;
} epicsThreadOpts;

#define EPICS_THREAD_OPTS_INIT { epicsThreadPriorityLow, epicsThreadStackMedium, 0 }

epicsShareFunc unsigned int epicsShareAPI epicsThreadGetStackSize(epicsThreadStackSizeClass size);
epicsShareFunc void epicsShareAPI epicsThreadOnce(epicsThreadOnceId *id, EPICSTHREADFUNC func, void *arg);

epicsShareFunc epicsThreadId epicsThreadCreateOpt(const char *name, EPICSTHREADFUNC funptr, void *parm,
                                                  const epicsThreadOpts *opts);
epicsShareFunc epicsThreadId epicsShareAPI epicsThreadCreate(const char *name, unsigned int priority,
                                                             unsigned int stackSize, EPICSTHREADFUNC funptr,
                                                             void *parm);
epicsShareFunc epicsThreadId epicsShareAPI epicsThreadMustCreate(const char *name, unsigned int priority,
                                                                 unsigned int stackSize, EPICSTHREADFUNC funptr,
                                                                 void *parm);
epicsShareFunc void epicsThreadMustJoin(epicsThreadId id);

epicsShareFunc void epicsShareAPI epicsThreadSuspendSelf(void);
epicsShareFunc void epicsShareAPI epicsThreadResume(epicsThreadId id);
epicsShareFunc void epicsShareAPI epicsThreadSleep(double seconds);
epicsShareFunc epicsThreadId epicsShareAPI epicsThreadGetIdSelf(void);
epicsShareFunc epicsThreadId epicsShareAPI epicsThreadGetId(const char *name);
epicsShareFunc const char *epicsShareAPI epicsThreadGetNameSelf(void);
epicsShareFunc int epicsShareAPI epicsThreadIsOkToBlock(void);
epicsShareFunc void epicsShareAPI epicsThreadSetOkToBlock(int isOkToBlock);

#ifdef __cplusplus
}

#include "epicsEvent.h"
#include "epicsMutex.h"
#endif /* __cplusplus */

#endif /* INC_epicsThread_H */
