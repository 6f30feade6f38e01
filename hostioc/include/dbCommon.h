/* The fields every record starts with (the subset device support here touches, in dbCommon's order). */
#ifndef INC_dbCommon_H
#define INC_dbCommon_H

#include "epicsTypes.h"
#include "epicsTime.h"
#include "link.h"

struct dset;

/* Spelled out at the head of each record structure, so that a record reads as a dbCommon. */
#define DBCOMMON_FIELDS      \
    char name[61];           \
    char desc[41];           \
    epicsEnum16 scan;        \
    epicsEnum16 dtyp;        \
    epicsEnum16 stat;        \
    epicsEnum16 sevr;        \
    epicsEnum16 nsta;        \
    epicsEnum16 nsev;        \
    epicsUInt8 pact;         \
    struct dset *dset;       \
    void *dpvt;              \
    epicsUInt8 tpro;         \
    epicsUInt8 udf;          \
    epicsEnum16 udfs;        \
    epicsTimeStamp time;

typedef struct dbCommon {
    DBCOMMON_FIELDS
} dbCommon;

#endif /* INC_dbCommon_H */
