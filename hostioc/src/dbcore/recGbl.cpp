// Record support's alarm helper: raises a record's pending alarm.
#include "recGbl.h"

#include "dbCommon.h"
#include "dbDefs.h"

int recGblSetSevr(void *precord, epicsEnum16 new_stat, epicsEnum16 new_sevr)
{
    dbCommon *prec = static_cast<dbCommon *>(precord);
    if (prec->nsev >= new_sevr)
        return FALSE;
    prec->nsta = new_stat;
    prec->nsev = new_sevr;
    return TRUE;
}
