/* libCom's exit hooks: run in reverse order of registration by epicsExit and at process exit. */
#ifndef INC_epicsExit_H
#define INC_epicsExit_H

#include "shareLib.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*epicsExitFunc)(void *arg);

epicsShareFunc void epicsExit(int status);
epicsShareFunc void epicsExitCallAtExits(void);
epicsShareFunc int epicsAtExit3(epicsExitFunc func, void *arg, const char *name);
#define epicsAtExit(F, A) epicsAtExit3(F, A, #F)

#ifdef __cplusplus
}
#endif

#endif /* INC_epicsExit_H */
