/* Long input record (fields used by device support). */
#ifndef INC_longinRecord_H
#define INC_longinRecord_H

#include "dbCommon.h"

typedef struct longinRecord {
    DBCOMMON_FIELDS
    epicsInt32 val;
    DBLINK inp;
} longinRecord;

#endif /* INC_longinRecord_H */
