/* dbCore's function registry (subroutines named by sub and aSub records), over libCom's registry. */
#ifndef INC_registryFunction_H
#define INC_registryFunction_H

#include "shareLib.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*REGISTRYFUNCTION)(void);

epicsShareFunc int registryFunctionAdd(const char *name, REGISTRYFUNCTION func);
epicsShareFunc REGISTRYFUNCTION registryFunctionFind(const char *name);

#ifdef __cplusplus
}
#endif

#endif /* INC_registryFunction_H */
