// The test IOC's shell command, exit-hook command and variable, exported as a module does.
#include <cstdlib>
#include <cstring>

#include "epicsExit.h"
#include "epicsExport.h"
#include "epicsStdio.h"
#include "iocsh.h"

// Adds two commands to the IOC shell: one prints its arguments with the level variable, the other
// queues a hook that prints a name at exit. The registrar hands both to iocsh, so it must run
// before a script uses them.
int hostiocIocLevel = 1;

namespace {

void printHook(void *arg)
{
    char *name = static_cast<char *>(arg);
    printf("exit hook %s\n", name);
    free(name);
}

const iocshArg showArg0 = {"count", iocshArgInt};
const iocshArg showArg1 = {"gain", iocshArgDouble};
const iocshArg showArg2 = {"label", iocshArgString};
const iocshArg *const showArgs[] = {&showArg0, &showArg1, &showArg2};
// The count must match the length of the argument array.
const iocshFuncDef showFuncDef = {"hostiocIocShow", 3, showArgs};

void showCallFunc(const iocshArgBuf *args)
{
    // Omitted numbers arrive as 0 and an omitted string as null, which must not reach %s.
    printf("hostiocIocShow count=%d gain=%g label=%s level=%d\n", args[0].ival, args[1].dval,
           args[2].sval ? args[2].sval : "(null)", hostiocIocLevel);
}

const iocshArg atExitArg0 = {"name", iocshArgString};
const iocshArg *const atExitArgs[] = {&atExitArg0};
const iocshFuncDef atExitFuncDef = {"hostiocIocAtExit", 1, atExitArgs};

void atExitCallFunc(const iocshArgBuf *args)
{
    const char *name = args[0].sval ? args[0].sval : "";
    // The hook runs long after the shell has reused its argument buffer, so it gets its own copy
    // and frees it. Hooks run last in, first out.
    epicsAtExit3(printHook, strdup(name), name);
}

} // namespace

extern "C" {
static void hostiocIocRegister(void)
{
    iocshRegister(&showFuncDef, showCallFunc);
    iocshRegister(&atExitFuncDef, atExitCallFunc);
}
epicsExportRegistrar(hostiocIocRegister);
epicsExportAddress(int, hostiocIocLevel);
}
