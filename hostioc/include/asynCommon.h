/* asynCommon: the report, connect and disconnect entry points every asyn port offers. */
#ifndef asynCommonH
#define asynCommonH

#include "asynDriver.h"

#ifdef __cplusplus
extern "C" {
#endif

#define asynCommonType "asynCommon"
typedef struct asynCommon {
    void (*report)(void *drvPvt, FILE *fp, int details);
    asynStatus (*connect)(void *drvPvt, asynUser *pasynUser);
    asynStatus (*disconnect)(void *drvPvt, asynUser *pasynUser);
} asynCommon;

#ifdef __cplusplus
}
#endif

#endif /* asynCommonH */
