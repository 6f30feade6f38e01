/* Macros that export device tables, variables and registrars to the IOC's generated registration. */
#ifndef INC_epicsExport_H
#define INC_epicsExport_H

#define epicsExportSharedSymbols
#include "shareLib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Publishes objects and functions through pointer variables with predictable names, which the
   IOC's generated code refers to when it registers them. */
typedef void (*REGISTRAR)(void);

/* Pastes type and object into one name: dset and devX give pvar_dset_devX. The type must therefore
   be a single identifier. */
#define EPICS_EXPORT_POBJ(typ, obj) pvar_##typ##_##obj
#define EPICS_EXPORT_PFUNC(fun) EPICS_EXPORT_POBJ(func, fun)

#define epicsExportAddress(typ, obj)                  \
    epicsShareExtern typ *EPICS_EXPORT_POBJ(typ, obj); \
    epicsShareDef typ *EPICS_EXPORT_POBJ(typ, obj) = (typ *)(char *)&obj

#define epicsExportRegistrar(fun) \
    epicsShareDef REGISTRAR EPICS_EXPORT_PFUNC(fun) = (REGISTRAR)&fun

/* Wraps the registration in a static function and exports that, so the IOC adds the function by
   name when it runs its registrars. */
#define epicsRegisterFunction(fun)                                \
    static void register_func_##fun(void)                         \
    {                                                             \
        registryFunctionAdd(#fun, (REGISTRYFUNCTION)fun);         \
    }                                                             \
    epicsExportRegistrar(register_func_##fun)

#ifdef __cplusplus
}
#endif

#endif /* INC_epicsExport_H */
