/* Multi-bit binary input record (fields used by device support and the state mapping). */
#ifndef INC_mbbiRecord_H
#define INC_mbbiRecord_H

#include "dbCommon.h"
#include "recFieldRuns.h"

#define MBBI_STATE_VALUE(s) epicsUInt32 s##vl;
#define MBBI_STATE_STRING(s) char s##st[26];

typedef struct mbbiRecord {
    DBCOMMON_FIELDS
    epicsEnum16 val;
    epicsUInt16 nobt;
    DBLINK inp;
    REC_FIELDS_STATES(MBBI_STATE_VALUE)
    REC_FIELDS_STATES(MBBI_STATE_STRING)
    epicsUInt32 rval;
    epicsUInt32 oraw;
    epicsUInt32 mask;
    epicsInt16 sdef;
    epicsUInt16 shft;
} mbbiRecord;

#undef MBBI_STATE_VALUE
#undef MBBI_STATE_STRING

#endif /* INC_mbbiRecord_H */
