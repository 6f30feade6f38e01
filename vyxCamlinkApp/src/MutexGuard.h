/* Holds an EPICS mutex for one scope, so that every early return releases it. */
#ifndef INC_MutexGuard_h
#define INC_MutexGuard_h

#include <epicsMutex.h>

class MutexGuard
{
public:
    explicit MutexGuard(epicsMutexId lock) : m_lock(lock) { epicsMutexLock(m_lock); }
    ~MutexGuard() { epicsMutexUnlock(m_lock); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    epicsMutexId m_lock;
};

#endif
