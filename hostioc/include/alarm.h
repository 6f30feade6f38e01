/* Alarm severities and conditions shared by records and device support. */
#ifndef INC_alarm_H
#define INC_alarm_H

#include "shareLib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Numbers alarm severities and alarm conditions from zero, so that "no alarm" is 0 in both series
   and a plain test for non-zero detects an alarm. Upper-case macros give the enumerators a second
   spelling, and each series ends in a count that sizes its table of strings. */
#define NO_ALARM 0

typedef enum {
    epicsSevNone = NO_ALARM,
    epicsSevMinor,
    epicsSevMajor,
    epicsSevInvalid,
    /* Counts the severities, 4 here, and is not one itself; a new severity goes before it, with
       lastEpicsAlarmSev moved to match. */
    ALARM_NSEV
} epicsAlarmSeverity;

#define firstEpicsAlarmSev epicsSevNone
#define MINOR_ALARM epicsSevMinor
#define MAJOR_ALARM epicsSevMajor
#define INVALID_ALARM epicsSevInvalid
#define lastEpicsAlarmSev epicsSevInvalid

typedef enum {
    epicsAlarmNone = NO_ALARM,
    epicsAlarmRead,
    epicsAlarmWrite,
    epicsAlarmHiHi,
    epicsAlarmHigh,
    epicsAlarmLoLo,
    epicsAlarmLow,
    epicsAlarmState,
    epicsAlarmCos,
    epicsAlarmComm,
    epicsAlarmTimeout,
    epicsAlarmHwLimit,
    epicsAlarmCalc,
    epicsAlarmScan,
    epicsAlarmLink,
    epicsAlarmSoft,
    epicsAlarmBadSub,
    epicsAlarmUDF,
    epicsAlarmDisable,
    epicsAlarmSimm,
    epicsAlarmReadAccess,
    epicsAlarmWriteAccess,
    /* Evaluates to 22, one more than epicsAlarmWriteAccess (21), because the values run on without
       gaps. */
    ALARM_NSTATUS
} epicsAlarmCondition;

#define firstEpicsAlarmCond epicsAlarmNone
#define READ_ALARM epicsAlarmRead
#define WRITE_ALARM epicsAlarmWrite
#define HIHI_ALARM epicsAlarmHiHi
#define HIGH_ALARM epicsAlarmHigh
#define LOLO_ALARM epicsAlarmLoLo
#define LOW_ALARM epicsAlarmLow
#define STATE_ALARM epicsAlarmState
#define COS_ALARM epicsAlarmCos
#define COMM_ALARM epicsAlarmComm
#define TIMEOUT_ALARM epicsAlarmTimeout
#define HW_LIMIT_ALARM epicsAlarmHwLimit
#define CALC_ALARM epicsAlarmCalc
#define SCAN_ALARM epicsAlarmScan
#define LINK_ALARM epicsAlarmLink
#define SOFT_ALARM epicsAlarmSoft
#define BAD_SUB_ALARM epicsAlarmBadSub
#define UDF_ALARM epicsAlarmUDF
#define DISABLE_ALARM epicsAlarmDisable
#define SIMM_ALARM epicsAlarmSimm
#define READ_ACCESS_ALARM epicsAlarmReadAccess
#define WRITE_ACCESS_ALARM epicsAlarmWriteAccess
#define lastEpicsAlarmCond epicsAlarmWriteAccess

/* The tables are indexed by enumerator value, so their strings must keep the enumerators' order. */
epicsShareExtern const char *epicsAlarmSeverityStrings[ALARM_NSEV];
epicsShareExtern const char *epicsAlarmConditionStrings[ALARM_NSTATUS];

#ifdef __cplusplus
}
#endif

#endif /* INC_alarm_H */
