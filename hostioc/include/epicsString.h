/* libCom's string helpers: duplication, escaping and unescaping, case-blind comparison. */
#ifndef INC_epicsString_H
#define INC_epicsString_H

#include <stddef.h>
#include <stdio.h>

#include "shareLib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Converts between raw bytes and text with C escapes, and also copies, compares and prints
   strings. The conversions take the input length separately from the output size, so the input
   need not end in a zero byte. */
epicsShareFunc int epicsStrnRawFromEscaped(char *outbuf, size_t outsize, const char *inbuf, size_t inlen);
epicsShareFunc int epicsStrnEscapedFromRaw(char *outbuf, size_t outsize, const char *inbuf, size_t inlen);
epicsShareFunc size_t epicsStrnEscapedFromRawSize(const char *buf, size_t len);
epicsShareFunc int epicsStrCaseCmp(const char *s1, const char *s2);
epicsShareFunc int epicsStrnCaseCmp(const char *s1, const char *s2, size_t len);
/* The copy is allocated on the heap and belongs to the caller, who must free it. */
epicsShareFunc char *epicsStrDup(const char *s);
epicsShareFunc int epicsStrPrintEscaped(FILE *fp, const char *s, size_t n);

#ifdef __cplusplus
}
#endif

#endif /* INC_epicsString_H */
