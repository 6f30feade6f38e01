/* Binary output record (fields used by device support). */
#ifndef INC_boRecord_H
#define INC_boRecord_H

#include "dbCommon.h"

typedef struct boRecord {
    DBCOMMON_FIELDS
    epicsEnum16 val;
    DBLINK out;
    char znam[26];
    char onam[26];
    epicsUInt32 rval;
    epicsUInt32 oraw;
    epicsUInt32 mask;
    epicsUInt32 rbv;
    epicsUInt32 orbv;
} boRecord;

#endif /* INC_boRecord_H */
