/* The host IOC's device-support lookup: tables registered by record type and DTYP name,
 * as dbCore keeps them from the database definition's device lines. */
#ifndef INC_hostDevSup_H
#define INC_hostDevSup_H

#include "devSup.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct hostDevSup {
    dset *pdset;
    int linkType;
} hostDevSup;

/* Returns 1 when added (or already there with the same table), 0 when another table has the name. */
int hostDevSupAdd(const char *recordType, const char *choice, dset *pdset, int linkType);
/* NULL when no table of that record type has that DTYP name. */
const hostDevSup *hostDevSupFind(const char *recordType, const char *choice);

#ifdef __cplusplus
}
#endif

#endif /* INC_hostDevSup_H */
