/* libCom's fatal-error helpers: report, then suspend the calling thread. */
#ifndef INC_cantProceed_H
#define INC_cantProceed_H

#include <stddef.h>

#include "shareLib.h"
#include "compilerDependencies.h"

#ifdef __cplusplus
extern "C" {
#endif

epicsShareFunc void cantProceed(const char *errorMessage, ...) EPICS_PRINTF_STYLE(1, 2);

#ifdef __cplusplus
}
#endif

#endif /* INC_cantProceed_H */
