/* dbCore's function registry (subroutines named by sub and aSub records), over libCom's registry. */
#ifndef INC_registryFunction_H
#define INC_registryFunction_H

#include "shareLib.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*REGISTRYFUNCTION)(void);

typedef struct registryFunctionRef {
    const char *name;
    REGISTRYFUNCTION addr;
} registryFunctionRef;

epicsShareFunc int registryFunctionAdd(const char *name, REGISTRYFUNCTION func);
epicsShareFunc REGISTRYFUNCTION registryFunctionFind(const char *name);
epicsShareFunc int registryFunctionRefAdd(registryFunctionRef ref[], int nfunctions);

#ifdef __cplusplus
}
#endif

#endif /* INC_registryFunction_H */
