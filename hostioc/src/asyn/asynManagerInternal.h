/* What the host build's asynManager offers its own library beyond asyn's C interface. */
#ifndef asynManagerInternal_H
#define asynManagerInternal_H

#include "asynDriver.h"

/* A destroyed driver leaves its port registered (asyn never removes ports) without interfaces,
 * so that later look-ups fail instead of reaching freed memory. */
void asynManagerRemoveInterfaces(const char *portName);

/* What asyn's port thread does before it hands a request to the driver: connect the port, then
 * the request's address, where auto-connect is on and they are not connected; asynDisconnected
 * when the port stays unconnected, or the address does and the request would not reach the
 * driver (a synchronous port, or an asynUser with a timeout callback). */
asynStatus asynManagerConnectForRequest(asynUser *pasynUser);

/* What asyn's port thread does after a request: the connect request that asyn queued when the
 * request disconnected an auto-connect port. Callers run it after every request, connect and
 * disconnect included. */
void asynManagerRequestDone(asynUser *pasynUser);

#endif /* asynManagerInternal_H */
