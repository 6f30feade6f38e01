/* Device-support entry table layout and its status codes. */
#ifndef INC_devSup_H
#define INC_devSup_H

#include "errMdef.h"

#ifdef __cplusplus
extern "C" {
typedef long (*DEVSUPFUN)(void *);
#else
typedef long (*DEVSUPFUN)();
#endif

/* A record type's table appends its own routines after these; number counts them all. */
typedef struct dset {
    long number;
    DEVSUPFUN report;
    DEVSUPFUN init;
    DEVSUPFUN init_record;
    DEVSUPFUN get_ioint_info;
} dset;

#define S_dev_noDSET (M_devSup | 3)
#define S_dev_missingSup (M_devSup | 5)
#define S_dev_badInpType (M_devSup | 7)
#define S_dev_badOutType (M_devSup | 9)
#define S_dev_badInitRet (M_devSup | 11)

#ifdef __cplusplus
}
#endif

#endif /* INC_devSup_H */
