/* Binary input record (fields used by device support). */
#ifndef INC_biRecord_H
#define INC_biRecord_H

#include "dbCommon.h"

typedef struct biRecord {
    DBCOMMON_FIELDS
    epicsEnum16 val;
    DBLINK inp;
    char znam[26];
    char onam[26];
    epicsUInt32 rval;
    epicsUInt32 oraw;
    epicsUInt32 mask;
} biRecord;

#endif /* INC_biRecord_H */
