// dbCore's function registry: libCom's generic registry under a private id, with a
// fall-back to the process's global symbols.
#include "registryFunction.h"

#include "epicsString.h"
#include "registry.h"

namespace {
char registryID;

void *asData(REGISTRYFUNCTION func)
{
    return reinterpret_cast<void *>(func);
}
} // namespace

int registryFunctionAdd(const char *name, REGISTRYFUNCTION func)
{
    return registryAdd(&registryID, name, asData(func));
}

REGISTRYFUNCTION registryFunctionFind(const char *name)
{
    REGISTRYFUNCTION func = reinterpret_cast<REGISTRYFUNCTION>(registryFind(&registryID, name));
    if (func)
        return func;
    func = reinterpret_cast<REGISTRYFUNCTION>(registryFind(nullptr, name));
    if (func) {
        // The registry keeps the name pointer, and the caller's may not outlive the cache entry.
        registryAdd(&registryID, epicsStrDup(name), asData(func));
    }
    return func;
}
