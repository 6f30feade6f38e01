/* EPICS time stamps (epoch 1990-01-01 UTC) and their C API in libCom. */
#ifndef INC_epicsTime_H
#define INC_epicsTime_H

#include <stddef.h>

#include "shareLib.h"
#include "epicsTypes.h"

/* Time stamps count seconds and nanoseconds from 1990, and this constant shifts them to the POSIX
   epoch of 1970: 20 years with 5 leap days are 7305 days, times 86400 seconds. */
#define POSIX_TIME_AT_EPICS_EPOCH 631152000u

#define epicsTimeOK 0

typedef struct epicsTimeStamp {
    epicsUInt32 secPastEpoch;
    epicsUInt32 nsec;
} epicsTimeStamp;

#ifdef __cplusplus
extern "C" {
#endif

epicsShareFunc int epicsShareAPI epicsTimeGetCurrent(epicsTimeStamp *pDest);
epicsShareFunc size_t epicsShareAPI epicsTimeToStrftime(char *pBuff, size_t bufLength, const char *pFormat,
                                                        const epicsTimeStamp *pTS);
/* Left minus right, so the result is negative when the left stamp is the earlier one. */
epicsShareFunc double epicsShareAPI epicsTimeDiffInSeconds(const epicsTimeStamp *pLeft,
                                                           const epicsTimeStamp *pRight);

#ifdef __cplusplus
}
#endif

#endif /* INC_epicsTime_H */
