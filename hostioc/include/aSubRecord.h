/* Array subroutine record: inputs A..U and outputs VALA..VALU as typed arrays, and the routine named by SNAM. */
#ifndef INC_aSubRecord_H
#define INC_aSubRecord_H

#include "dbCommon.h"
#include "recFieldRuns.h"

/* Declared ahead so that the routine type below can take a pointer to the record before its fields
   are known. */
struct aSubRecord;
typedef long (*GENFUNCPTR)(struct aSubRecord *);

/* Each of these macros makes one member for one letter by pasting it to a prefix: with b, this one
   gives DBLINK inpb. */
#define ASUB_INPUT_LINK(x) DBLINK inp##x;
/* Untyped because the element type is chosen per record at run time; the matching ft member tells
   how to read it. */
#define ASUB_INPUT_VALUE(x) void *x;
#define ASUB_INPUT_TYPE(x) epicsEnum16 ft##x;
#define ASUB_INPUT_MAX(x) epicsUInt32 no##x;
/* "not" is an operator name in C++. */
#ifdef __cplusplus
#define ASUB_FIELD_NOT not_
#else
#define ASUB_FIELD_NOT not
#endif
/* Elements in use, as against the no member, which gives the most the array can hold. */
#define ASUB_INPUT_USED(x) epicsUInt32 ne##x;
#define ASUB_OUTPUT_LINK(x) DBLINK out##x;
#define ASUB_OUTPUT_VALUE(x) void *val##x;
#define ASUB_OUTPUT_OLD(x) void *ovl##x;
#define ASUB_OUTPUT_TYPE(x) epicsEnum16 ftv##x;
#define ASUB_OUTPUT_MAX(x) epicsUInt32 nov##x;
#define ASUB_OUTPUT_USED(x) epicsUInt32 nev##x;
#define ASUB_OUTPUT_OLD_USED(x) epicsUInt32 onv##x;

typedef struct aSubRecord {
    DBCOMMON_FIELDS
    epicsInt32 val;
    epicsInt32 oval;
    char inam[41];
    /* Room for 40 characters and the terminating null. */
    char snam[41];
    char onam[41];
    GENFUNCPTR sadr;
    epicsEnum16 brsv;
    REC_FIELDS_A_TO_U(ASUB_INPUT_LINK)
    REC_FIELDS_A_TO_U(ASUB_INPUT_VALUE)
    REC_FIELDS_A_TO_U(ASUB_INPUT_TYPE)
    REC_FIELDS_A_TO_L(ASUB_INPUT_MAX)
    epicsUInt32 nom, non, noo, nop, noq, nor, nos;
    /* Written out by hand because this one member needs a different name in C++. Its type and
       place are the same in both languages, so C and C++ code agree on the record's layout. */
    epicsUInt32 ASUB_FIELD_NOT;
    epicsUInt32 nou;
    REC_FIELDS_A_TO_U(ASUB_INPUT_USED)
    REC_FIELDS_A_TO_U(ASUB_OUTPUT_LINK)
    REC_FIELDS_A_TO_U(ASUB_OUTPUT_VALUE)
    REC_FIELDS_A_TO_U(ASUB_OUTPUT_OLD)
    REC_FIELDS_A_TO_U(ASUB_OUTPUT_TYPE)
    REC_FIELDS_A_TO_U(ASUB_OUTPUT_MAX)
    REC_FIELDS_A_TO_U(ASUB_OUTPUT_USED)
    REC_FIELDS_A_TO_U(ASUB_OUTPUT_OLD_USED)
} aSubRecord;

#undef ASUB_INPUT_LINK
#undef ASUB_INPUT_VALUE
#undef ASUB_INPUT_TYPE
#undef ASUB_INPUT_MAX
#undef ASUB_FIELD_NOT
#undef ASUB_INPUT_USED
#undef ASUB_OUTPUT_LINK
#undef ASUB_OUTPUT_VALUE
#undef ASUB_OUTPUT_OLD
#undef ASUB_OUTPUT_TYPE
#undef ASUB_OUTPUT_MAX
#undef ASUB_OUTPUT_USED
#undef ASUB_OUTPUT_OLD_USED

#endif /* INC_aSubRecord_H */
