/* Registers libCom's own IOC shell commands (echo, cd, epicsEnvSet, epicsThreadSleep, ...). */
#ifndef INC_libComRegister_H
#define INC_libComRegister_H

#include "shareLib.h"

#ifdef __cplusplus
extern "C" {
#endif

epicsShareFunc void epicsShareAPI libComRegister(void);

#ifdef __cplusplus
}
#endif

#endif /* INC_libComRegister_H */
