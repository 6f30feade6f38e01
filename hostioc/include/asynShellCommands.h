/* asyn's IOC shell commands that the host build offers, callable from C and C++ as well. */
#ifndef asynShellCommands_H
#define asynShellCommands_H

#include "shareLib.h"

#ifdef __cplusplus
extern "C" {
#endif

epicsShareFunc int asynReport(int level, const char *portName);
epicsShareFunc int asynSetTraceMask(const char *portName, int addr, const char *mask);
epicsShareFunc int asynSetTraceIOMask(const char *portName, int addr, const char *mask);
epicsShareFunc int asynOctetConnect(const char *entry, const char *port, int addr, int timeout,
                                    int buffer_len, const char *drvInfo);
epicsShareFunc int asynOctetRead(const char *entry, int nread);
epicsShareFunc int asynOctetWrite(const char *entry, const char *output);
epicsShareFunc int asynOctetWriteRead(const char *entry, const char *output, int nread);
epicsShareFunc int asynOctetFlush(const char *entry);

#ifdef __cplusplus
}
#endif

#endif /* asynShellCommands_H */
