/* libCom's IOC shell: command and variable registration, script and line execution. */
#ifndef INC_iocsh_H
#define INC_iocsh_H

#include <stdio.h>

#include "shareLib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Commands and variables are described by small tables and registered by pointer. To run a line,
   the shell finds the command by name, converts each word as the matching iocshArgType says, and
   passes the results to the registered function as an array of iocshArgBuf. */
typedef enum {
    iocshArgInt = 0,
    iocshArgDouble = 1,
    iocshArgString = 2,
    iocshArgPdbbase = 3,
    iocshArgArgv = 4,
    iocshArgPersistentString = 5
} iocshArgType;

/* Carries no tag: the member to read follows from the type of the iocshArg at the same index. */
typedef union iocshArgBuf {
    int ival;
    double dval;
    char *sval;
    void *vval;
    struct {
        int ac;
        char **av;
    } aval;
} iocshArgBuf;

typedef struct iocshVarDef {
    const char *name;
    iocshArgType type;
    void *pval;
} iocshVarDef;

typedef struct iocshArg {
    const char *name;
    iocshArgType type;
} iocshArg;

typedef struct iocshFuncDef {
    const char *name;
    int nargs;
    const iocshArg *const *arg;
} iocshFuncDef;

typedef void (*iocshCallFunc)(const iocshArgBuf *argBuf);

typedef struct iocshCmdDef {
    const iocshFuncDef *pFuncDef;
    iocshCallFunc func;
} iocshCmdDef;

/* The definition is kept by pointer, so it and its argument tables must outlive the registration,
   usually as static data. */
epicsShareFunc void epicsShareAPI iocshRegister(const iocshFuncDef *piocshFuncDef, iocshCallFunc func);
epicsShareFunc void epicsShareAPI iocshRegisterVariable(const iocshVarDef *piocshVarDef);
epicsShareFunc const iocshVarDef *epicsShareAPI iocshFindVariable(const char *name);
epicsShareFunc int epicsShareAPI iocsh(const char *pathname);
epicsShareFunc int epicsShareAPI iocshCmd(const char *cmd);

epicsShareExtern struct dbBase **iocshPpdbbase;

#ifdef __cplusplus
}
#endif

#endif /* INC_iocsh_H */
