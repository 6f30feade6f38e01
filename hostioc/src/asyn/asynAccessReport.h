/* How the standard drivers report one parameter access: the error message in the caller's
 * asynUser on failure, a driver trace line on success. */
#ifndef asynAccessReport_H
#define asynAccessReport_H

#include "asynDriver.h"

/* The detail (format and arguments) follows "<driver>:<function>: " and, on failure,
 * "status=<n>, ". */
void asynReportAccess(asynUser *pasynUser, asynStatus status, const char *driverName,
                      const char *functionName, const char *format, ...) EPICS_PRINTF_STYLE(5, 6);

#endif /* asynAccessReport_H */
