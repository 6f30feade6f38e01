/* asyn's IOC shell commands: port report, trace masks, and synchronous octet I/O on named
 * entries, each request run on the calling thread as asyn's port thread would run it. */
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "epicsString.h"
#include "epicsExport.h"
#include "iocsh.h"
#include "asynDriver.h"
#include "asynDrvUser.h"
#include "asynOctet.h"
#include "asynShellCommands.h"
#include "asynManagerInternal.h"

namespace {

// Parses trace masks and runs octet reads, writes and flushes for the IOC shell, reporting to the
// console or through asynPrint. The two mask commands share setMask, which differs only in its
// name table and in the asynTrace function it calls. asynOctetConnect must come first for octet
// work: it stores an entry in a map under a chosen name, and the read, write, write-read and flush
// commands look it up there. Those commands then go through prepare, the driver's asynOctet calls
// and finish, sharing the entry's single buffer. asynRegister at the end makes the commands known
// to iocsh.
struct MaskName {
    const char *name;
    int value;
};

// Names are stored without their asyn prefix, because maskTokenValue strips the prefix before
// comparing.
const MaskName traceMaskNames[] = {
    {"ERROR", ASYN_TRACE_ERROR},   {"DEVICE", ASYN_TRACEIO_DEVICE}, {"FILTER", ASYN_TRACEIO_FILTER},
    {"DRIVER", ASYN_TRACEIO_DRIVER}, {"FLOW", ASYN_TRACE_FLOW},     {"WARNING", ASYN_TRACE_WARNING},
};

const MaskName traceIOMaskNames[] = {
    {"NODATA", ASYN_TRACEIO_NODATA}, {"ASCII", ASYN_TRACEIO_ASCII},
    {"ESCAPE", ASYN_TRACEIO_ESCAPE}, {"HEX", ASYN_TRACEIO_HEX},
};

/* One name or number of a mask string; false when it is neither. */
bool maskTokenValue(const std::string &token, const MaskName *names, size_t nNames, int *value)
{
    // strtol on an empty string stops at its terminator, so without this test an empty token would
    // pass as the number 0.
    if (token.empty())
        return false;
    char *end = nullptr;
    // Base 0 takes the radix from the text: "0x10" gives 16, "010" gives 8 and "10" gives 10.
    long number = strtol(token.c_str(), &end, 0);
    // The token counts as a number only when strtol consumed all of it; "9x" falls through to the
    // name search and fails there.
    if (*end == '\0') {
        *value = static_cast<int>(number);
        return true;
    }
    std::string name = token;
    // Either prefix is accepted with either table, so only the remainder decides the match:
    // "asyn_traceio_hex" becomes "hex" and matches HEX, ignoring case. A token that is nothing but
    // a prefix is left whole and matches no name.
    for (const char *prefix : {"ASYN_TRACEIO_", "ASYN_TRACE_"}) {
        size_t length = strlen(prefix);
        if (name.size() > length && epicsStrnCaseCmp(name.c_str(), prefix, length) == 0) {
            name = name.substr(length);
            break;
        }
    }
    for (size_t i = 0; i < nNames; i++) {
        if (epicsStrCaseCmp(name.c_str(), names[i].name) == 0) {
            *value = names[i].value;
            return true;
        }
    }
    return false;
}

/* A number, or names joined by "|" or "+". */
bool parseMask(const char *maskString, const MaskName *names, size_t nNames, int *mask)
{
    *mask = 0;
    // A null or empty string skips the loop and succeeds with mask 0, which clears the mask rather
    // than leaving it unchanged.
    const char *p = maskString ? maskString : "";
    while (*p) {
        while (*p == ' ' || *p == '\t')
            p++;
        const char *start = p;
        // The token runs to the next separator or, when there is none, to the end of the string.
        size_t length = strcspn(p, "|+");
        std::string token(start, length);
        // Trims trailing blanks, so "ERROR | FLOW" splits into "ERROR" and "FLOW". For an empty
        // token find_last_not_of returns npos, and adding 1 wraps to 0, which is a valid erase
        // position.
        token.erase(token.find_last_not_of(" \t") + 1);
        int value = 0;
        // Empty tokens fail here, so "ERROR||FLOW" is refused. The message prints from the bad
        // token to the end of the string, not the token alone.
        if (!maskTokenValue(token, names, nNames, &value)) {
            printf("Mask string invalid at \"%s\"\n", start);
            return false;
        }
        *mask |= value;
        // Steps over one separator. A single separator at the very end is accepted, since the loop
        // then finds the terminator: "ERROR|" equals "ERROR".
        p = start + length;
        if (*p)
            p++;
    }
    return true;
}

// setter points to a data member of asynTrace that itself holds a function pointer, which lets one
// body serve both masks. Returns 0 when the mask was handed to the setter and -1 when the port or
// the mask string was refused; the setter's own status is not looked at.
int setMask(const char *portName, int addr, const char *maskString, const MaskName *names,
            size_t nNames, asynStatus (*asynTrace::*setter)(asynUser *, int))
{
    asynUser *pasynUser = pasynManager->createAsynUser(0, 0);
    // With a null or empty port name no connection is made and addr is ignored; the setter then
    // receives an asynUser that belongs to no port.
    if (portName && *portName &&
        pasynManager->connectDevice(pasynUser, portName, addr) != asynSuccess) {
        // The message lives in the asynUser, so it has to be printed before the asynUser is freed.
        printf("%s\n", pasynUser->errorMessage);
        pasynManager->freeAsynUser(pasynUser);
        return -1;
    }
    int mask = 0;
    int result = -1;
    // The whole string is parsed before anything is applied, so one bad token leaves the current
    // mask untouched.
    if (parseMask(maskString, names, nNames, &mask)) {
        (pasynTrace->*setter)(pasynUser, mask);
        result = 0;
    }
    pasynManager->freeAsynUser(pasynUser);
    return result;
}

// Deleter that lets a unique_ptr give an asynUser back to the manager that created it.
struct AsynUserFree {
    void operator()(asynUser *pasynUser) const { pasynManager->freeAsynUser(pasynUser); }
};

// One named connection. user owns the asynUser and pasynUser is the same pointer for plain use, so
// it must not be freed separately. bufferLength is the usable size, while buffer holds one byte
// more for the terminator that escape translation writes. pOctet and drvPvt are looked up once at
// connect time and must be passed together.
struct OctetEntry {
    std::unique_ptr<asynUser, AsynUserFree> user;
    asynUser *pasynUser;
    asynOctet *pOctet;
    void *drvPvt;
    double timeout;
    size_t bufferLength;
    std::vector<char> buffer;
};

// The map is built on first use. No command removes an entry, and std::map does not move its
// nodes, so a pointer from findEntry stays valid while other entries are added.
std::map<std::string, OctetEntry> &octetEntries()
{
    static std::map<std::string, OctetEntry> entries;
    return entries;
}

OctetEntry *findEntry(const char *entry)
{
    // A null name is looked up as the empty string, matching how asynOctetConnect stores it.
    auto it = octetEntries().find(entry ? entry : "");
    if (it == octetEntries().end()) {
        printf("Entry not found\n");
        return nullptr;
    }
    return &it->second;
}

/* Applies the entry's time-out and makes sure its port can take the request. */
asynStatus prepare(OctetEntry *pEntry)
{
    // Set again before each request, so the entry's own value applies whatever the asynUser held
    // before.
    pEntry->pasynUser->timeout = pEntry->timeout;
    return asynManagerConnectForRequest(pEntry->pasynUser);
}

/* Ends a command's requests as asyn's port thread ends them; returns their status. */
asynStatus finish(OctetEntry *pEntry, asynStatus status)
{
    // Also called when prepare failed, so the callers have one ending for success and failure
    // alike. It must follow the last driver call of the command.
    asynManagerRequestDone(pEntry->pasynUser);
    return status;
}

// Reads into the start of the entry's buffer, replacing any output text still there. Both results
// are zeroed first, so the caller can print them even when prepare fails.
asynStatus readInto(OctetEntry *pEntry, int nread, size_t *ninp, int *eomReason)
{
    // A count that is zero, negative or too large means the full buffer: with a length of 160,
    // nread 0 and 500 both give 160, while 20 stays 20.
    size_t maxChars = (nread <= 0 || static_cast<size_t>(nread) > pEntry->bufferLength)
                          ? pEntry->bufferLength
                          : static_cast<size_t>(nread);
    *ninp = 0;
    *eomReason = 0;
    asynStatus status = prepare(pEntry);
    if (status != asynSuccess)
        return status;
    return pEntry->pOctet->read(pEntry->drvPvt, pEntry->pasynUser, pEntry->buffer.data(), maxChars,
                                ninp, eomReason);
}

void printRead(OctetEntry *pEntry, size_t ninp, int eomReason)
{
    printf("eomReason 0x%x\n", eomReason);
    // Prints by count and escapes unprintable bytes, so a reply may contain zero bytes and needs
    // no terminator.
    epicsStrPrintEscaped(stdout, pEntry->buffer.data(), ninp);
    printf("\n");
}

/* Translates the escapes of the output into the entry's buffer; -1 when it does not fit. */
int translateOutput(OctetEntry *pEntry, const char *output)
{
    size_t length = output ? strlen(output) : 0;
    // The limit applies to the text as typed, before translation. Escapes never grow when
    // translated, so what passes here also fits afterwards; "\r\n" typed as four characters needs
    // a length of 4 although it becomes two bytes.
    if (length > pEntry->bufferLength) {
        asynPrint(pEntry->pasynUser, ASYN_TRACE_ERROR, "Error writing, buffer too small\n");
        return -1;
    }
    // The full vector size is passed, including the spare byte, so an output of exactly
    // bufferLength characters keeps its last one. The returned count, not strlen, gives the length
    // to send, because an escape may yield a zero byte.
    return epicsStrnRawFromEscaped(pEntry->buffer.data(), pEntry->buffer.size(), output ? output : "",
                                   length);
}

/* The named entry with its output translated into the buffer; null when either fails. */
OctetEntry *entryWithOutput(const char *entry, const char *output, int *length)
{
    // Both failures are reported before any request has begun, so callers return at once without
    // calling finish.
    OctetEntry *pEntry = findEntry(entry);
    if (!pEntry)
        return nullptr;
    *length = translateOutput(pEntry, output);
    return *length < 0 ? nullptr : pEntry;
}

// Sends what translateOutput left in the buffer; length must be its non-negative result.
asynStatus writeFrom(OctetEntry *pEntry, int length, size_t *nout)
{
    *nout = 0;
    asynStatus status = prepare(pEntry);
    if (status != asynSuccess)
        return status;
    return pEntry->pOctet->write(pEntry->drvPvt, pEntry->pasynUser, pEntry->buffer.data(),
                                 static_cast<size_t>(length), nout);
}

/* asyn's synchronous I/O queues each request with a timeout callback, which takes a request
 * whose address is not connected: here such a request fails before it reaches the driver. */
void syncTimeout(asynUser *) {}

// Binds the asynUser to the port and finds the octet interface, which is required. The asynDrvUser
// interface is needed only when drvInfo is given. On false the asynUser still belongs to the
// caller.
bool connectEntry(asynUser *pasynUser, const char *port, int addr, const char *drvInfo,
                  asynInterface **ppOctet)
{
    if (pasynManager->connectDevice(pasynUser, port, addr) != asynSuccess)
        return false;
    *ppOctet = pasynManager->findInterface(pasynUser, asynOctetType, 1);
    if (!*ppOctet)
        return false;
    if (!drvInfo || !*drvInfo)
        return true;
    asynInterface *pDrvUser = pasynManager->findInterface(pasynUser, asynDrvUserType, 1);
    if (!pDrvUser)
        return false;
    // The driver interprets drvInfo and records the outcome in this asynUser, so the entry must
    // keep using the same one. The two null arguments decline the optional type name and size.
    return static_cast<asynDrvUser *>(pDrvUser->pinterface)
               ->create(pDrvUser->drvPvt, pasynUser, drvInfo, nullptr, nullptr) == asynSuccess;
}

} // namespace

int asynReport(int level, const char *portName)
{
    pasynManager->report(stdout, level, portName);
    return 0;
}

int asynSetTraceMask(const char *portName, int addr, const char *mask)
{
    return setMask(portName, addr, mask, traceMaskNames,
                   sizeof(traceMaskNames) / sizeof(traceMaskNames[0]), &asynTrace::setTraceMask);
}

int asynSetTraceIOMask(const char *portName, int addr, const char *mask)
{
    return setMask(portName, addr, mask, traceIOMaskNames,
                   sizeof(traceIOMaskNames) / sizeof(traceIOMaskNames[0]), &asynTrace::setTraceIOMask);
}

int asynOctetConnect(const char *entry, const char *port, int addr, int timeout, int buffer_len,
                     const char *drvInfo)
{
    std::string name = entry ? entry : "";
    // An existing name is refused and its entry stays as it was, so an entry cannot be redefined.
    if (octetEntries().count(name)) {
        printf("Entry already connected\n");
        return -1;
    }
    asynUser *pasynUser = pasynManager->createAsynUser(0, syncTimeout);
    asynInterface *pOctet = nullptr;
    if (!connectEntry(pasynUser, port, addr, drvInfo, &pOctet)) {
        printf("connect failed %s\n", pasynUser->errorMessage);
        // Ownership has not yet passed to an entry, so the failure path frees the asynUser itself.
        pasynManager->freeAsynUser(pasynUser);
        return -1;
    }
    // iocsh passes 0 for an omitted integer, so the non-positive test here and the one on timeout
    // supply the defaults of 160 bytes and 1 second.
    size_t bufferLength = buffer_len > 0 ? static_cast<size_t>(buffer_len) : 160;
    OctetEntry octetEntry = {std::unique_ptr<asynUser, AsynUserFree>(pasynUser), pasynUser,
                             static_cast<asynOctet *>(pOctet->pinterface), pOctet->drvPvt,
                             timeout > 0 ? static_cast<double>(timeout) : 1.0, bufferLength,
                             std::vector<char>(bufferLength + 1, '\0')};
    // The entry must be moved, since its unique_ptr cannot be copied; the raw pasynUser copied
    // with it still points to the same object.
    octetEntries().emplace(name, std::move(octetEntry));
    return 0;
}

// Returns the number of bytes read, or -1 on an unknown entry or a failed request.
int asynOctetRead(const char *entry, int nread)
{
    OctetEntry *pEntry = findEntry(entry);
    if (!pEntry)
        return -1;
    size_t ninp = 0;
    int eomReason = 0;
    // readInto is evaluated as an argument, so the read is over before finish ends the request.
    // The error text is read from the asynUser afterwards.
    if (finish(pEntry, readInto(pEntry, nread, &ninp, &eomReason)) != asynSuccess) {
        asynPrint(pEntry->pasynUser, ASYN_TRACE_ERROR, "Error reading, ninp=%lu error %s\n",
                  static_cast<unsigned long>(ninp), pEntry->pasynUser->errorMessage);
        return -1;
    }
    printRead(pEntry, ninp, eomReason);
    return static_cast<int>(ninp);
}

int asynOctetWrite(const char *entry, const char *output)
{
    int length = 0;
    OctetEntry *pEntry = entryWithOutput(entry, output, &length);
    if (!pEntry)
        return -1;
    size_t nout = 0;
    if (finish(pEntry, writeFrom(pEntry, length, &nout)) != asynSuccess) {
        asynPrint(pEntry->pasynUser, ASYN_TRACE_ERROR, "Error in asynOctetWrite, nout=%lu error %s\n",
                  static_cast<unsigned long>(nout), pEntry->pasynUser->errorMessage);
        return -1;
    }
    // This is the count the driver reported, after translation: "ab\n" typed as four characters
    // counts as 3 when fully sent.
    return static_cast<int>(nout);
}

// Flush, write and read run as one command with a single finish at the end. The first failure
// skips the remaining steps and its status is the one reported.
int asynOctetWriteRead(const char *entry, const char *output, int nread)
{
    int length = 0;
    OctetEntry *pEntry = entryWithOutput(entry, output, &length);
    if (!pEntry)
        return -1;
    size_t nout = 0;
    size_t ninp = 0;
    int eomReason = 0;
    asynStatus status = prepare(pEntry);
    // Flushing before the write discards input left from earlier traffic, so the read does not
    // pick up an old reply.
    if (status == asynSuccess)
        status = pEntry->pOctet->flush(pEntry->drvPvt, pEntry->pasynUser);
    if (status == asynSuccess)
        status = writeFrom(pEntry, length, &nout);
    // The reply overwrites the output in the shared buffer, so the read may start only after the
    // write has returned.
    if (status == asynSuccess)
        status = readInto(pEntry, nread, &ninp, &eomReason);
    if (finish(pEntry, status) != asynSuccess) {
        asynPrint(pEntry->pasynUser, ASYN_TRACE_ERROR, "Error in WriteRead, nout %lu ninp=%lu error %s\n",
                  static_cast<unsigned long>(nout), static_cast<unsigned long>(ninp),
                  pEntry->pasynUser->errorMessage);
        return -1;
    }
    printRead(pEntry, ninp, eomReason);
    return static_cast<int>(ninp);
}

int asynOctetFlush(const char *entry)
{
    OctetEntry *pEntry = findEntry(entry);
    if (!pEntry)
        return -1;
    asynStatus status = prepare(pEntry);
    if (status == asynSuccess)
        status = pEntry->pOctet->flush(pEntry->drvPvt, pEntry->pasynUser);
    if (finish(pEntry, status) != asynSuccess) {
        asynPrint(pEntry->pasynUser, ASYN_TRACE_ERROR, "Error in asynOctetFlush, error %s\n",
                  pEntry->pasynUser->errorMessage);
        return -1;
    }
    return 0;
}

// iocsh keeps the pointers it is given, so these definitions are static. In each definition the
// count must equal the length of the argument array, and the call function must read args in the
// same order and with the member matching the declared type.
static const iocshArg asynReportArg0 = {"level", iocshArgInt};
static const iocshArg asynReportArg1 = {"port", iocshArgString};
static const iocshArg *const asynReportArgs[] = {&asynReportArg0, &asynReportArg1};
static const iocshFuncDef asynReportDef = {"asynReport", 2, asynReportArgs};
static void asynReportCall(const iocshArgBuf *args)
{
    asynReport(args[0].ival, args[1].sval);
}

static const iocshArg asynSetTraceMaskArg0 = {"portName", iocshArgString};
static const iocshArg asynSetTraceMaskArg1 = {"addr", iocshArgInt};
static const iocshArg asynSetTraceMaskArg2 = {"mask", iocshArgString};
static const iocshArg *const asynSetTraceMaskArgs[] = {&asynSetTraceMaskArg0, &asynSetTraceMaskArg1,
                                                       &asynSetTraceMaskArg2};
static const iocshFuncDef asynSetTraceMaskDef = {"asynSetTraceMask", 3, asynSetTraceMaskArgs};
static void asynSetTraceMaskCall(const iocshArgBuf *args)
{
    asynSetTraceMask(args[0].sval, args[1].ival, args[2].sval);
}

// Takes the same three arguments as asynSetTraceMask and therefore shares its argument array; a
// change there affects both commands.
static const iocshFuncDef asynSetTraceIOMaskDef = {"asynSetTraceIOMask", 3, asynSetTraceMaskArgs};
static void asynSetTraceIOMaskCall(const iocshArgBuf *args)
{
    asynSetTraceIOMask(args[0].sval, args[1].ival, args[2].sval);
}

static const iocshArg asynOctetConnectArg0 = {"device name", iocshArgString};
static const iocshArg asynOctetConnectArg1 = {"asyn portName", iocshArgString};
static const iocshArg asynOctetConnectArg2 = {"asyn addr (default 0)", iocshArgInt};
static const iocshArg asynOctetConnectArg3 = {"timeout (default 1 sec)", iocshArgInt};
static const iocshArg asynOctetConnectArg4 = {"buffer length (default 160)", iocshArgInt};
static const iocshArg asynOctetConnectArg5 = {"drvInfo", iocshArgString};
static const iocshArg *const asynOctetConnectArgs[] = {&asynOctetConnectArg0, &asynOctetConnectArg1,
                                                       &asynOctetConnectArg2, &asynOctetConnectArg3,
                                                       &asynOctetConnectArg4, &asynOctetConnectArg5};
static const iocshFuncDef asynOctetConnectDef = {"asynOctetConnect", 6, asynOctetConnectArgs};
// The command's result is dropped here, as in the other call functions; the shell user sees only
// the printed messages.
static void asynOctetConnectCall(const iocshArgBuf *args)
{
    asynOctetConnect(args[0].sval, args[1].sval, args[2].ival, args[3].ival, args[4].ival, args[5].sval);
}

// These three descriptions are shared by the read, write, write-read and flush commands below.
static const iocshArg asynOctetDeviceArg = {"device name", iocshArgString};
static const iocshArg asynOctetOutputArg = {"output string", iocshArgString};
static const iocshArg asynOctetMaxBytesArg = {"max. bytes", iocshArgInt};

static const iocshArg *const asynOctetReadArgs[] = {&asynOctetDeviceArg, &asynOctetMaxBytesArg};
static const iocshFuncDef asynOctetReadDef = {"asynOctetRead", 2, asynOctetReadArgs};
static void asynOctetReadCall(const iocshArgBuf *args)
{
    asynOctetRead(args[0].sval, args[1].ival);
}

static const iocshArg *const asynOctetWriteArgs[] = {&asynOctetDeviceArg, &asynOctetOutputArg};
static const iocshFuncDef asynOctetWriteDef = {"asynOctetWrite", 2, asynOctetWriteArgs};
static void asynOctetWriteCall(const iocshArgBuf *args)
{
    asynOctetWrite(args[0].sval, args[1].sval);
}

static const iocshArg *const asynOctetWriteReadArgs[] = {&asynOctetDeviceArg, &asynOctetOutputArg,
                                                         &asynOctetMaxBytesArg};
static const iocshFuncDef asynOctetWriteReadDef = {"asynOctetWriteRead", 3, asynOctetWriteReadArgs};
static void asynOctetWriteReadCall(const iocshArgBuf *args)
{
    asynOctetWriteRead(args[0].sval, args[1].sval, args[2].ival);
}

static const iocshArg *const asynOctetFlushArgs[] = {&asynOctetDeviceArg};
static const iocshFuncDef asynOctetFlushDef = {"asynOctetFlush", 1, asynOctetFlushArgs};
static void asynOctetFlushCall(const iocshArgBuf *args)
{
    asynOctetFlush(args[0].sval);
}

// A new command needs its definition and call function paired here, or the shell will not know it.
static void asynRegister(void)
{
    iocshRegister(&asynReportDef, asynReportCall);
    iocshRegister(&asynSetTraceMaskDef, asynSetTraceMaskCall);
    iocshRegister(&asynSetTraceIOMaskDef, asynSetTraceIOMaskCall);
    iocshRegister(&asynOctetConnectDef, asynOctetConnectCall);
    iocshRegister(&asynOctetReadDef, asynOctetReadCall);
    iocshRegister(&asynOctetWriteDef, asynOctetWriteCall);
    iocshRegister(&asynOctetWriteReadDef, asynOctetWriteReadCall);
    iocshRegister(&asynOctetFlushDef, asynOctetFlushCall);
}

extern "C" {
// Exports the registrar under a C name so that the IOC can find it; it runs when a loaded database
// definition names asynRegister as a registrar.
epicsExportRegistrar(asynRegister);
}
