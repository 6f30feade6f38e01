/* Multi-bit binary output record (fields used by device support). */
#ifndef INC_mbboRecord_H
#define INC_mbboRecord_H

#include "dbCommon.h"
#include "recFieldRuns.h"

/* Two macros are run over the shared list of sixteen states, which lays out all the values in one
   run (zrvl to ffvl) and then all the strings in another (zrst to ffst). */
#define MBBO_STATE_VALUE(s) epicsUInt32 s##vl;
#define MBBO_STATE_STRING(s) char s##st[26];

typedef struct mbboRecord {
    DBCOMMON_FIELDS
    epicsEnum16 val;
    epicsUInt16 nobt;
    DBLINK out;
    REC_FIELDS_STATES(MBBO_STATE_VALUE)
    REC_FIELDS_STATES(MBBO_STATE_STRING)
    epicsUInt32 rval;
    epicsUInt32 oraw;
    epicsUInt32 rbv;
    epicsUInt32 orbv;
    epicsUInt32 mask;
    epicsInt16 sdef;
    epicsUInt16 shft;
} mbboRecord;

#undef MBBO_STATE_VALUE
#undef MBBO_STATE_STRING

#endif /* INC_mbboRecord_H */
