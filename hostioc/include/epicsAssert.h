/* EPICS assert: a failed check reports through errlog and suspends the calling thread. */
#ifndef INC_epicsAssert_H
#define INC_epicsAssert_H

#include "shareLib.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef epicsAssertAuthor
#define epicsAssertAuthor 0
#endif

#undef assert

#ifdef NDEBUG
#define assert(ignore) ((void)0)
#else
epicsShareFunc void epicsAssert(const char *pFile, const unsigned line, const char *pExp,
                                const char *pAuthorName);
#define assert(exp) ((exp) ? (void)0 : epicsAssert(__FILE__, __LINE__, #exp, epicsAssertAuthor))
#endif

#ifdef __cplusplus
}
#endif

#endif /* INC_epicsAssert_H */
