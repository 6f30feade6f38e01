/* libCom's error logger: console copy (stderr by default), listeners, background flushing. */
#ifndef INC_errlog_H
#define INC_errlog_H

#include <stdarg.h>
#include <stdio.h>

#include "shareLib.h"
#include "compilerDependencies.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*errlogListener)(void *pPrivate, const char *message);

typedef enum { errlogInfo, errlogMinor, errlogMajor, errlogFatal } errlogSevEnum;

epicsShareFunc int errlogPrintf(const char *pformat, ...) EPICS_PRINTF_STYLE(1, 2);
epicsShareFunc int errlogVprintf(const char *pformat, va_list pvar);
epicsShareFunc int errlogSevPrintf(const errlogSevEnum severity, const char *pformat, ...)
    EPICS_PRINTF_STYLE(2, 3);

epicsShareFunc void errlogAddListener(errlogListener listener, void *pPrivate);
epicsShareFunc int errlogRemoveListeners(errlogListener listener, void *pPrivate);
epicsShareFunc void errlogSetConsole(FILE *stream);

epicsShareFunc int errlogInit(int bufsize);
epicsShareFunc void errlogFlush(void);

#define epicsPrintf errlogPrintf
#define epicsVprintf errlogVprintf

#ifdef __cplusplus
}
#endif

#endif /* INC_errlog_H */
