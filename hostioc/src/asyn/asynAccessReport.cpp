/* The error message or driver trace line of one parameter access. */
#include <stdarg.h>

#include <string>

#include "asynAccessReport.h"

// Formats the detail of one access once and puts it in errorMessage on failure or in the driver
// trace on success; a success with that trace off returns before any formatting.
void asynReportAccess(asynUser *pasynUser, asynStatus status, const char *driverName,
                      const char *functionName, const char *format, ...)
{
    if (status == asynSuccess && !(pasynTrace->getTraceMask(pasynUser) & ASYN_TRACEIO_DRIVER))
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring uses up a va_list, so it works on a copy and args stays fresh for the real pass.
    va_copy(copy, args);
    int length = epicsVsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // The extra byte is for the NUL: 12 characters need 13.
    std::string detail(length > 0 ? length + 1 : 1, '\0');
    epicsVsnprintf(&detail[0], detail.size(), format, args);
    va_end(args);
    if (status != asynSuccess)
        epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize, "%s:%s: status=%d, %s",
                      driverName, functionName, status, detail.c_str());
    else
        asynPrint(pasynUser, ASYN_TRACEIO_DRIVER, "%s:%s: %s\n", driverName, functionName,
                  detail.c_str());
}
