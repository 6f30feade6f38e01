/* libCom's recursive mutex: the C API and the C++ class. */
#ifndef INC_epicsMutex_H
#define INC_epicsMutex_H

#include "shareLib.h"
#include "epicsAssert.h"

/* Offers one recursive lock in two forms: an opaque handle for C, and a C++ class that holds such
   a handle. A thread that locks several times must unlock as many times before another thread can
   get in. */
typedef struct epicsMutexParm *epicsMutexId;

typedef enum {
    epicsMutexLockOK = 0,
    epicsMutexLockTimeout = 1,
    epicsMutexLockError = 2
} epicsMutexLockStatus;

#ifdef __cplusplus
extern "C" {
#endif

/* Has to be a macro so that the file and line are those of the code creating the mutex. */
#define epicsMutexMustCreate() epicsMutexOsiMustCreate(__FILE__, __LINE__)
epicsShareFunc epicsMutexId epicsShareAPI epicsMutexOsiMustCreate(const char *pFileName, int lineno);

epicsShareFunc void epicsShareAPI epicsMutexDestroy(epicsMutexId id);
epicsShareFunc void epicsShareAPI epicsMutexUnlock(epicsMutexId id);
epicsShareFunc epicsMutexLockStatus epicsShareAPI epicsMutexLock(epicsMutexId id);
epicsShareFunc epicsMutexLockStatus epicsShareAPI epicsMutexTryLock(epicsMutexId id);

/* The braces keep status local, so the macro can appear more than once in a function. */
#define epicsMutexMustLock(ID)                                  \
    {                                                           \
        epicsMutexLockStatus status = epicsMutexLock(ID);       \
        assert(status == epicsMutexLockOK);                     \
    }

#ifdef __cplusplus
}

class epicsShareClass epicsMutex {
public:
    /* The defaults are evaluated where the constructor is called, so they too name the creating
       code. */
    epicsMutex(const char *pFileName = __builtin_FILE(), int lineno = __builtin_LINE());
    ~epicsMutex();
    void lock();
    void unlock();
    bool tryLock();

private:
    epicsMutexId id;
    epicsMutex(const epicsMutex &);
    epicsMutex &operator=(const epicsMutex &);
};
#endif /* __cplusplus */

#endif /* INC_epicsMutex_H */
