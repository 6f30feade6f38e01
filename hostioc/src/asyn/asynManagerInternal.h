/* What the host build's asynManager offers its own library beyond asyn's C interface. */
#ifndef asynManagerInternal_H
#define asynManagerInternal_H

#include "asynDriver.h"

/* A destroyed driver leaves its port registered (asyn never removes ports) without interfaces,
 * so that later look-ups fail instead of reaching freed memory. */
void asynManagerRemoveInterfaces(const char *portName);

/* What asyn's port thread does before it hands a request to the driver: connect an
 * auto-connect port or address that is not connected, and refuse the request otherwise. */
asynStatus asynManagerConnectForRequest(asynUser *pasynUser);

#endif /* asynManagerInternal_H */
