/* The parameter library's own status values, following asynStatus. */
#ifndef paramErrorsH
#define paramErrorsH

#include "asynDriver.h"

#define asynParamAlreadyExists (asynStatus)(asynDisabled + 1)
#define asynParamNotFound (asynStatus)(asynDisabled + 2)
#define asynParamWrongType (asynStatus)(asynDisabled + 3)
#define asynParamBadIndex (asynStatus)(asynDisabled + 4)
#define asynParamUndefined (asynStatus)(asynDisabled + 5)

#endif /* paramErrorsH */
