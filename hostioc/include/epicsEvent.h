/* libCom's binary semaphore: the C API and the C++ class. */
#ifndef INC_epicsEvent_H
#define INC_epicsEvent_H

#include "shareLib.h"

/* Wakes a waiting thread through an event that is either empty or full. A successful wait empties
   it again, and triggering a full event adds nothing: three triggers before a wait release one
   wait, so a consumer should drain all pending work each time. */
typedef struct epicsEventOSD *epicsEventId;

typedef enum {
    epicsEventOK = 0,
    epicsEventWaitTimeout = 1,
    epicsEventError = 2
} epicsEventStatus;

typedef enum {
    epicsEventEmpty = 0,
    epicsEventFull = 1
} epicsEventInitialState;

#ifdef __cplusplus
extern "C" {
#endif

epicsShareFunc epicsEventId epicsEventCreate(epicsEventInitialState initialState);
epicsShareFunc epicsEventId epicsEventMustCreate(epicsEventInitialState initialState);
epicsShareFunc void epicsEventDestroy(epicsEventId id);
epicsShareFunc epicsEventStatus epicsEventTrigger(epicsEventId id);
/* The Must forms return no status and do not return to the caller on an error. */
epicsShareFunc void epicsEventMustTrigger(epicsEventId id);
#define epicsEventSignal(ID) epicsEventMustTrigger(ID)
epicsShareFunc epicsEventStatus epicsEventWait(epicsEventId id);
epicsShareFunc void epicsEventMustWait(epicsEventId id);
epicsShareFunc epicsEventStatus epicsEventWaitWithTimeout(epicsEventId id, double timeOut);
epicsShareFunc epicsEventStatus epicsEventTryWait(epicsEventId id);

#ifdef __cplusplus
}

class epicsShareClass epicsEvent {
public:
    epicsEvent(epicsEventInitialState initial = epicsEventEmpty);
    ~epicsEvent();
    void trigger();
    void signal() { this->trigger(); }
    void wait();
    /* Returns false when timeOut seconds pass without a trigger. */
    bool wait(double timeOut);
    bool tryWait();

private:
    /* Private, since two objects holding one id would both destroy it. */
    epicsEvent(const epicsEvent &);
    epicsEvent &operator=(const epicsEvent &);
    epicsEventId id;
};
#endif /* __cplusplus */

#endif /* INC_epicsEvent_H */
