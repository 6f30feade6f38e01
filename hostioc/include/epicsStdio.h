/* libCom's redirectable standard streams. Including this header turns stdin, stdout, stderr,
 * printf, puts and putchar into the per-thread redirectable versions, as in EPICS base. */
#ifndef INC_epicsStdio_H
#define INC_epicsStdio_H

#include <stdarg.h>
#include <stdio.h>

#include "shareLib.h"
#include "compilerDependencies.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef epicsStdioStdStreams
#undef stdin
/* Macros turn the standard names into calls that look up the calling thread's own stream, so
   ordinary output code follows a redirection without being changed. epicsSetThreadStdout sets that
   stream, and epicsGetStdout and the epicsStdout output functions then use it. Defining
   epicsStdioStdStreams or epicsStdioStdPrintfEtc before the include keeps the system's names. */
#define stdin epicsGetStdin()
#undef stdout
#define stdout epicsGetStdout()
#undef stderr
#define stderr epicsGetStderr()
#endif

#ifndef epicsStdioStdPrintfEtc
#undef printf
/* Without parameters the macro replaces the bare word wherever it appears later, so std::printf
   becomes std::epicsStdoutPrintf; the using declarations in namespace std make that name resolve. */
#define printf epicsStdoutPrintf
#undef puts
#define puts epicsStdoutPuts
#undef putchar
#define putchar epicsStdoutPutchar
#endif

epicsShareFunc int epicsShareAPI epicsSnprintf(char *str, size_t size, const char *format, ...)
    EPICS_PRINTF_STYLE(3, 4);
epicsShareFunc int epicsShareAPI epicsVsnprintf(char *str, size_t size, const char *format, va_list ap);

epicsShareFunc FILE *epicsShareAPI epicsGetStdin(void);
epicsShareFunc FILE *epicsShareAPI epicsGetStdout(void);
epicsShareFunc FILE *epicsShareAPI epicsGetStderr(void);
epicsShareFunc void epicsShareAPI epicsSetThreadStdout(FILE *);

epicsShareFunc int epicsShareAPI epicsStdoutPrintf(const char *pformat, ...) EPICS_PRINTF_STYLE(1, 2);
epicsShareFunc int epicsShareAPI epicsStdoutPuts(const char *str);
epicsShareFunc int epicsShareAPI epicsStdoutPutchar(int c);

#ifdef __cplusplus
}

namespace std {
using ::epicsGetStdin;
using ::epicsGetStdout;
using ::epicsGetStderr;
using ::epicsStdoutPrintf;
using ::epicsStdoutPuts;
using ::epicsStdoutPutchar;
}
#endif /* __cplusplus */

#endif /* INC_epicsStdio_H */
