/* Analog output record (fields used by device support). */
#ifndef INC_aoRecord_H
#define INC_aoRecord_H

#include "dbCommon.h"
#include "recFieldRuns.h"

typedef struct aoRecord {
    DBCOMMON_FIELDS
    epicsFloat64 val;
    DBLINK out;
    epicsInt16 prec;
    REC_FIELDS_ANALOG_CONVERSION
    epicsFloat64 oval;
    epicsInt32 rval;
    epicsInt32 oraw;
    epicsInt32 rbv;
    epicsInt32 orbv;
} aoRecord;

#endif /* INC_aoRecord_H */
