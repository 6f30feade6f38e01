/* Analog input record (fields used by device support and the conversion). */
#ifndef INC_aiRecord_H
#define INC_aiRecord_H

#include "dbCommon.h"
#include "recFieldRuns.h"

typedef struct aiRecord {
    DBCOMMON_FIELDS
    epicsFloat64 val;
    DBLINK inp;
    epicsInt16 prec;
    REC_FIELDS_ANALOG_CONVERSION
    epicsInt32 rval;
    epicsInt32 oraw;
} aiRecord;

#endif /* INC_aiRecord_H */
