/* libCom's error logger: messages to the console (stderr by default), queued from threads that
 * may not block and written out by errlog's own thread. */
#ifndef INC_errlog_H
#define INC_errlog_H

#include <stdarg.h>
#include <stdio.h>

#include "shareLib.h"
#include "compilerDependencies.h"

#ifdef __cplusplus
extern "C" {
#endif

epicsShareFunc int errlogPrintf(const char *pformat, ...) EPICS_PRINTF_STYLE(1, 2);
epicsShareFunc void errlogFlush(void);

#ifdef __cplusplus
}
#endif

#endif /* INC_errlog_H */
