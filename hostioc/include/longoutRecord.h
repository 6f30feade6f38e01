/* Long output record (fields used by device support). */
#ifndef INC_longoutRecord_H
#define INC_longoutRecord_H

#include "dbCommon.h"

typedef struct longoutRecord {
    DBCOMMON_FIELDS
    epicsInt32 val;
    DBLINK out;
} longoutRecord;

#endif /* INC_longoutRecord_H */
