/* libCom's generic registry: names (stored by pointer) mapped to data, per registry id. */
#ifndef INC_registry_H
#define INC_registry_H

#include "shareLib.h"

#ifdef __cplusplus
extern "C" {
#endif

epicsShareFunc int epicsShareAPI registryAdd(void *registryID, const char *name, void *data);
epicsShareFunc void *epicsShareAPI registryFind(void *registryID, const char *name);

#ifdef __cplusplus
}
#endif

#endif /* INC_registry_H */
