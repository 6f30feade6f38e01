/* asyn's core C interface for the host build: asynUser, status and trace masks, and the
 * subset of asynManager and asynTrace that the drivers here use. */
#ifndef INCasynDriverh
#define INCasynDriverh

#include <stdarg.h>
#include <stddef.h>

#include "epicsStdio.h"
#include "epicsTime.h"
#include "epicsVersion.h"
#include "compilerDependencies.h"
#include "shareLib.h"

#define ASYN_VERSION 4
#define ASYN_REVISION 39
#define ASYN_MODIFICATION 0

#ifdef __cplusplus
extern "C" {
#endif

/* In C++ the type is fixed to int, so that the parameter library's statuses beyond these
 * (paramErrors.h, up to asynParamUndefined 10) are valid values of it. */
#ifdef __cplusplus
typedef enum : int {
#else
typedef enum {
#endif
    asynSuccess, asynTimeout, asynOverflow, asynError, asynDisconnected, asynDisabled
} asynStatus;

typedef struct asynUser {
    char *errorMessage;
    int errorMessageSize;
    double timeout;
    void *userPvt;
    void *userData;
    void *drvUser;
    int reason;
    epicsTimeStamp timestamp;
    int auxStatus;
    int alarmStatus;
    int alarmSeverity;
} asynUser;

typedef struct asynInterface {
    const char *interfaceType;
    void *pinterface;
    void *drvPvt;
} asynInterface;

typedef void (*userCallback)(asynUser *pasynUser);

#define ASYN_MULTIDEVICE 0x0001
#define ASYN_CANBLOCK 0x0002

typedef struct asynManager {
    void (*report)(FILE *fp, int details, const char *portName);
    asynUser *(*createAsynUser)(userCallback process, userCallback timeout);
    asynStatus (*freeAsynUser)(asynUser *pasynUser);
    asynStatus (*connectDevice)(asynUser *pasynUser, const char *portName, int addr);
    asynStatus (*disconnect)(asynUser *pasynUser);
    asynInterface *(*findInterface)(asynUser *pasynUser, const char *interfaceType, int interposeOK);
    asynStatus (*getAddr)(asynUser *pasynUser, int *addr);
    asynStatus (*getPortName)(asynUser *pasynUser, const char **pportName);
    asynStatus (*registerPort)(const char *portName, int attributes, int autoConnect,
                               unsigned int priority, unsigned int stackSize);
    asynStatus (*registerInterface)(const char *portName, asynInterface *pasynInterface);
    asynStatus (*exceptionConnect)(asynUser *pasynUser);
    asynStatus (*exceptionDisconnect)(asynUser *pasynUser);
    asynStatus (*isConnected)(asynUser *pasynUser, int *yesNo);
} asynManager;
epicsShareExtern asynManager *pasynManager;

#define ASYN_TRACE_ERROR 0x0001
#define ASYN_TRACEIO_DEVICE 0x0002
#define ASYN_TRACEIO_FILTER 0x0004
#define ASYN_TRACEIO_DRIVER 0x0008
#define ASYN_TRACE_FLOW 0x0010
#define ASYN_TRACE_WARNING 0x0020

#define ASYN_TRACEIO_NODATA 0x0000
#define ASYN_TRACEIO_ASCII 0x0001
#define ASYN_TRACEIO_ESCAPE 0x0002
#define ASYN_TRACEIO_HEX 0x0004

#define ASYN_TRACEINFO_TIME 0x0001
#define ASYN_TRACEINFO_PORT 0x0002
#define ASYN_TRACEINFO_SOURCE 0x0004
#define ASYN_TRACEINFO_THREAD 0x0008

typedef struct asynTrace {
    asynStatus (*lock)(asynUser *pasynUser);
    asynStatus (*unlock)(asynUser *pasynUser);
    asynStatus (*setTraceMask)(asynUser *pasynUser, int mask);
    int (*getTraceMask)(asynUser *pasynUser);
    asynStatus (*setTraceIOMask)(asynUser *pasynUser, int mask);
    int (*getTraceIOMask)(asynUser *pasynUser);
    asynStatus (*setTraceInfoMask)(asynUser *pasynUser, int mask);
    int (*getTraceInfoMask)(asynUser *pasynUser);
    asynStatus (*setTraceFile)(asynUser *pasynUser, FILE *fp);
    FILE *(*getTraceFile)(asynUser *pasynUser);
    asynStatus (*setTraceIOTruncateSize)(asynUser *pasynUser, size_t size);
    size_t (*getTraceIOTruncateSize)(asynUser *pasynUser);
    int (*print)(asynUser *pasynUser, int reason, const char *pformat, ...) EPICS_PRINTF_STYLE(3, 4);
    int (*printSource)(asynUser *pasynUser, int reason, const char *fileName, int line,
                       const char *pformat, ...) EPICS_PRINTF_STYLE(5, 6);
    int (*vprint)(asynUser *pasynUser, int reason, const char *pformat, va_list pvar)
        EPICS_PRINTF_STYLE(3, 0);
    int (*vprintSource)(asynUser *pasynUser, int reason, const char *fileName, int line,
                        const char *pformat, va_list pvar) EPICS_PRINTF_STYLE(5, 0);
    int (*printIO)(asynUser *pasynUser, int reason, const char *buffer, size_t len,
                   const char *pformat, ...) EPICS_PRINTF_STYLE(5, 6);
    int (*printIOSource)(asynUser *pasynUser, int reason, const char *buffer, size_t len,
                         const char *fileName, int line, const char *pformat, ...)
        EPICS_PRINTF_STYLE(7, 8);
    int (*vprintIO)(asynUser *pasynUser, int reason, const char *buffer, size_t len,
                    const char *pformat, va_list pvar) EPICS_PRINTF_STYLE(5, 0);
    int (*vprintIOSource)(asynUser *pasynUser, int reason, const char *buffer, size_t len,
                          const char *fileName, int line, const char *pformat, va_list pvar)
        EPICS_PRINTF_STYLE(7, 0);
} asynTrace;
epicsShareExtern asynTrace *pasynTrace;

/* The arguments are evaluated only when the trace bit is on. */
#define asynPrint(pasynUser, reason, format...)                                            \
    ((pasynTrace->getTraceMask((pasynUser)) & (reason))                                    \
         ? pasynTrace->printSource((pasynUser), (reason), __FILE__, __LINE__, format)      \
         : 0)
#define asynPrintIO(pasynUser, reason, buffer, len, format...)                             \
    ((pasynTrace->getTraceMask((pasynUser)) & (reason))                                    \
         ? pasynTrace->printIOSource((pasynUser), (reason), (buffer), (len), __FILE__,     \
                                     __LINE__, format)                                     \
         : 0)

#ifdef __cplusplus
}
#endif

#endif /* INCasynDriverh */
