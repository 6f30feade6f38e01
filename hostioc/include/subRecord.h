/* Subroutine record: twelve double inputs A..L and the routine named by SNAM. */
#ifndef INC_subRecord_H
#define INC_subRecord_H

#include "dbCommon.h"
#include "recFieldRuns.h"

struct subRecord;
typedef long (*SUBFUNCPTR)(struct subRecord *);

#define SUB_INPUT_LINK(x) DBLINK inp##x;
#define SUB_INPUT_VALUE(x) epicsFloat64 x;

typedef struct subRecord {
    DBCOMMON_FIELDS
    epicsFloat64 val;
    char inam[40];
    char snam[40];
    SUBFUNCPTR sadr;
    REC_FIELDS_A_TO_L(SUB_INPUT_LINK)
    epicsEnum16 brsv;
    REC_FIELDS_A_TO_L(SUB_INPUT_VALUE)
} subRecord;

#undef SUB_INPUT_LINK
#undef SUB_INPUT_VALUE

#endif /* INC_subRecord_H */
