/* Record support's global helpers used by device support. */
#ifndef INC_recGbl_H
#define INC_recGbl_H

#include "shareLib.h"
#include "epicsTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Raises the record's pending alarm when new_sevr is above it; returns TRUE if it did. */
epicsShareFunc int recGblSetSevr(void *precord, epicsEnum16 new_stat, epicsEnum16 new_sevr);

#ifdef __cplusplus
}
#endif

#endif /* INC_recGbl_H */
