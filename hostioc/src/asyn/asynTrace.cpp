/* asynTrace for the host build: trace masks and trace files per port and per address, and the
 * trace lines with their time, port, source and thread prefix. */
#include <stdarg.h>
#include <stdio.h>

#include <functional>
#include <string>

#include "epicsString.h"
#include "epicsThread.h"
#include "epicsTime.h"
#include "errlog.h"
#include "asynManagerPrivate.h"

/* Lives until the process ends, as the port table does: drivers destroyed during exit still trace. */
std::recursive_mutex &asynTraceLock()
{
    static auto *lock = new std::recursive_mutex;
    return *lock;
}

namespace {

/* Settings of asynUsers that are not connected to a port. */
asynTraceState &globalTrace()
{
    static asynTraceState trace;
    return trace;
}

asynTraceState &userTrace(asynUser *pasynUser)
{
    // Resolves to the settings of the port or address the user is connected to, or to the global
    // ones for a null or unconnected user.
    asynDpc *pdpc = pasynUser ? asynManagerUserDpc(pasynUser, nullptr, nullptr) : nullptr;
    return pdpc ? pdpc->trace : globalTrace();
}

/* Settings made on a whole multi-device port reach each of its addresses. */
void forUserScope(asynUser *pasynUser, std::function<void(asynTraceState &trace)> apply)
{
    asynPortState *pport = nullptr;
    int addr = -1;
    asynDpc *pdpc = pasynUser ? asynManagerUserDpc(pasynUser, &pport, &addr) : nullptr;
    if (!pdpc) {
        apply(globalTrace());
        return;
    }
    apply(pdpc->trace);
    // Only a user connected to the port itself reaches the other addresses; one connected to a
    // single address changes just that address. The callback is a plain function pointer, so apply
    // travels through the void argument and must outlive the loop.
    if (pdpc == &pport->dpc)
        asynManagerForEachDevice(pport, [](asynDpc *pDevice, void *arg) {
            (*static_cast<std::function<void(asynTraceState &)> *>(arg))(pDevice->trace);
        }, &apply);
}

// Serves all the atomic settings; setting selects the member, and T must be exactly the member's
// value type for the deduction to work. These stores need no lock.
template <typename T>
asynStatus setSetting(asynUser *pasynUser, std::atomic<T> asynTraceState::*setting, T value)
{
    forUserScope(pasynUser, [&](asynTraceState &trace) { (trace.*setting) = value; });
    return asynSuccess;
}

asynStatus traceLock(asynUser *)
{
    // The caller must unlock from the same thread, once for each lock. The mutex is recursive so
    // that a thread holding it can still print trace lines, since emit takes it again.
    asynTraceLock().lock();
    return asynSuccess;
}

asynStatus traceUnlock(asynUser *)
{
    asynTraceLock().unlock();
    return asynSuccess;
}

asynStatus setTraceMask(asynUser *pasynUser, int mask)
{
    return setSetting(pasynUser, &asynTraceState::mask, mask);
}

int getTraceMask(asynUser *pasynUser)
{
    return userTrace(pasynUser).mask;
}

asynStatus setTraceIOMask(asynUser *pasynUser, int mask)
{
    return setSetting(pasynUser, &asynTraceState::ioMask, mask);
}

int getTraceIOMask(asynUser *pasynUser)
{
    return userTrace(pasynUser).ioMask;
}

asynStatus setTraceInfoMask(asynUser *pasynUser, int mask)
{
    return setSetting(pasynUser, &asynTraceState::infoMask, mask);
}

int getTraceInfoMask(asynUser *pasynUser)
{
    return userTrace(pasynUser).infoMask;
}

asynStatus setTraceFile(asynUser *pasynUser, FILE *fp)
{
    forUserScope(pasynUser, [fp](asynTraceState &trace) {
        // Both fields change under one lock so that emit cannot see a new fp with an old toStderr.
        // A null fp is a valid choice and sends the output to errlog.
        std::lock_guard<std::recursive_mutex> guard(asynTraceLock());
        trace.toStderr = false;
        trace.fp = fp;
    });
    return asynSuccess;
}

FILE *getTraceFile(asynUser *pasynUser)
{
    std::lock_guard<std::recursive_mutex> guard(asynTraceLock());
    asynTraceState &trace = userTrace(pasynUser);
    // Null means that the trace goes to errlog, not that the call failed.
    return trace.toStderr ? stderr : trace.fp;
}

asynStatus setTraceIOTruncateSize(asynUser *pasynUser, size_t size)
{
    return setSetting(pasynUser, &asynTraceState::ioTruncateSize, size);
}

size_t getTraceIOTruncateSize(asynUser *pasynUser)
{
    return userTrace(pasynUser).ioTruncateSize;
}

void appendVformat(std::string &text, const char *pformat, va_list pvar)
{
    // Formatting consumes a va_list, so the measuring pass works on a copy and the real pass uses
    // the original.
    va_list copy;
    va_copy(copy, pvar);
    int length = epicsVsnprintf(nullptr, 0, pformat, copy);
    va_end(copy);
    if (length <= 0)
        return;
    size_t start = text.size();
    // The extra byte is for the terminator, which the last resize removes again. Appending "x=7"
    // to "ab" grows the text to 6, writes at offset 2 and trims to 5.
    text.resize(start + length + 1);
    epicsVsnprintf(&text[start], length + 1, pformat, pvar);
    text.resize(start + length);
}

// Declared separately because GCC does not accept the format attribute in this place on a function
// definition.
void appendFormat(std::string &text, const char *pformat, ...) EPICS_PRINTF_STYLE(2, 3);
void appendFormat(std::string &text, const char *pformat, ...)
{
    va_list pvar;
    va_start(pvar, pformat);
    appendVformat(text, pformat, pvar);
    va_end(pvar);
}

// Adds the enabled parts in fixed order: time, port, source, thread. A user on address 0 of port
// P1 with reason 3 gives "[P1,0,3] "; the part is left out for an unconnected user, as the source
// is when file is null.
void appendPrefix(std::string &text, asynUser *pasynUser, int infoMask, const char *file, int line)
{
    if (infoMask & ASYN_TRACEINFO_TIME) {
        epicsTimeStamp now;
        char timeText[40];
        epicsTimeGetCurrent(&now);
        epicsTimeToStrftime(timeText, sizeof(timeText), "%Y/%m/%d %H:%M:%S.%03f", &now);
        appendFormat(text, "%s ", timeText);
    }
    asynPortState *pport = nullptr;
    int addr = -1;
    if ((infoMask & ASYN_TRACEINFO_PORT) && pasynUser && asynManagerUserDpc(pasynUser, &pport, &addr))
        appendFormat(text, "[%s,%d,%d] ", pport->name.c_str(), addr, pasynUser->reason);
    if ((infoMask & ASYN_TRACEINFO_SOURCE) && file)
        appendFormat(text, "[%s:%d] ", file, line);
    if (infoMask & ASYN_TRACEINFO_THREAD)
        appendFormat(text, "[%s] ", epicsThreadGetNameSelf());
}

void appendData(std::string &text, int ioMask, const char *buffer, size_t len)
{
    if (!buffer)
        return;
    // The forms are independent, so with several bits set the same data appears once per form,
    // each ended by a newline.
    if (ioMask & ASYN_TRACEIO_ASCII) {
        text.append(buffer, len);
        text += '\n';
    }
    if (ioMask & ASYN_TRACEIO_ESCAPE) {
        // One byte more than the escaped length holds the terminator; appending through c_str()
        // then leaves it out of the text.
        size_t escapedSize = epicsStrnEscapedFromRawSize(buffer, len) + 1;
        std::string escaped(escapedSize, '\0');
        epicsStrnEscapedFromRaw(&escaped[0], escapedSize, buffer, len);
        text.append(escaped.c_str());
        text += '\n';
    }
    if (ioMask & ASYN_TRACEIO_HEX) {
        // The cast stops sign extension where char is signed: byte 0xff prints as "ff", not
        // "ffffffff".
        for (size_t i = 0; i < len; i++)
            appendFormat(text, "%2.2x ", static_cast<unsigned char>(buffer[i]));
        text += '\n';
    }
}

int emit(asynTraceState &trace, const std::string &text)
{
    // Held across choosing the file, writing and flushing, so lines of different threads do not
    // mix. The text goes through "%s" because traced data may contain percent signs.
    std::lock_guard<std::recursive_mutex> guard(asynTraceLock());
    FILE *fp = trace.toStderr ? stderr : trace.fp;
    if (!fp)
        return errlogPrintf("%s", text.c_str());
    int nout = fprintf(fp, "%s", text.c_str());
    fflush(fp);
    return nout;
}

// All print functions end here. The mask is tested before any formatting, so a disabled reason
// costs little and returns 0.
int traceOut(asynUser *pasynUser, int reason, const char *buffer, size_t len, const char *file,
             int line, const char *pformat, va_list pvar)
{
    asynTraceState &trace = userTrace(pasynUser);
    if (!(trace.mask & reason))
        return 0;
    std::string text;
    appendPrefix(text, pasynUser, trace.infoMask, file, line);
    appendVformat(text, pformat, pvar);
    // Limits the data, not the message: with a limit of 80, 200 bytes are cut to 80 while the
    // prefix and formatted text stay whole.
    size_t truncated = len < trace.ioTruncateSize ? len : trace.ioTruncateSize.load();
    appendData(text, trace.ioMask, buffer, truncated);
    return emit(trace, text);
}

int vprint(asynUser *pasynUser, int reason, const char *pformat, va_list pvar)
{
    return traceOut(pasynUser, reason, nullptr, 0, nullptr, 0, pformat, pvar);
}

int vprintSource(asynUser *pasynUser, int reason, const char *file, int line, const char *pformat,
                 va_list pvar)
{
    return traceOut(pasynUser, reason, nullptr, 0, file, line, pformat, pvar);
}

int vprintIO(asynUser *pasynUser, int reason, const char *buffer, size_t len, const char *pformat,
             va_list pvar)
{
    return traceOut(pasynUser, reason, buffer, len, nullptr, 0, pformat, pvar);
}

int vprintIOSource(asynUser *pasynUser, int reason, const char *buffer, size_t len, const char *file,
                   int line, const char *pformat, va_list pvar)
{
    return traceOut(pasynUser, reason, buffer, len, file, line, pformat, pvar);
}

// The variadic functions only wrap their arguments in a va_list and forward to the matching v
// function.
int print(asynUser *pasynUser, int reason, const char *pformat, ...)
{
    va_list pvar;
    va_start(pvar, pformat);
    int nout = vprint(pasynUser, reason, pformat, pvar);
    va_end(pvar);
    return nout;
}

int printSource(asynUser *pasynUser, int reason, const char *file, int line, const char *pformat, ...)
{
    va_list pvar;
    va_start(pvar, pformat);
    int nout = vprintSource(pasynUser, reason, file, line, pformat, pvar);
    va_end(pvar);
    return nout;
}

int printIO(asynUser *pasynUser, int reason, const char *buffer, size_t len, const char *pformat, ...)
{
    va_list pvar;
    va_start(pvar, pformat);
    int nout = vprintIO(pasynUser, reason, buffer, len, pformat, pvar);
    va_end(pvar);
    return nout;
}

int printIOSource(asynUser *pasynUser, int reason, const char *buffer, size_t len, const char *file,
                  int line, const char *pformat, ...)
{
    va_list pvar;
    va_start(pvar, pformat);
    int nout = vprintIOSource(pasynUser, reason, buffer, len, file, line, pformat, pvar);
    va_end(pvar);
    return nout;
}

// Filled by position, so the order must match the members of asynTrace. Several neighbours have
// the same signature, such as the three mask setters, and swapping them would still compile.
asynTrace trace = {
    traceLock, traceUnlock, setTraceMask, getTraceMask, setTraceIOMask, getTraceIOMask,
    setTraceInfoMask, getTraceInfoMask, setTraceFile, getTraceFile, setTraceIOTruncateSize,
    getTraceIOTruncateSize, print, printSource, vprint, vprintSource, printIO, printIOSource,
    vprintIO, vprintIOSource,
};

} // namespace

// The table itself is local to this file; other code reaches it through this pointer.
asynTrace *pasynTrace = &trace;
