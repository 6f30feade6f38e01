/* libCom's bounded message queue (C API). */
#ifndef INC_epicsMessageQueue_H
#define INC_epicsMessageQueue_H

#include "shareLib.h"

/* A bounded queue reached through an opaque handle: create fixes the number and size of messages,
   send and receive copy message bytes in and out, and destroy ends the handle's life. Each
   direction has three forms that differ in waiting: Try returns at once, the plain call waits
   without limit, and WithTimeout gives up after a number of seconds. */
typedef struct epicsMessageQueueOSD *epicsMessageQueueId;

#ifdef __cplusplus
extern "C" {
#endif

epicsShareFunc epicsMessageQueueId epicsShareAPI epicsMessageQueueCreate(unsigned int capacity,
                                                                         unsigned int maximumMessageSize);
epicsShareFunc void epicsShareAPI epicsMessageQueueDestroy(epicsMessageQueueId id);
/* Sends return 0 when the message was queued and a negative value when it was not, so the result
   must be checked before the message counts as delivered. */
epicsShareFunc int epicsShareAPI epicsMessageQueueTrySend(epicsMessageQueueId id, void *message,
                                                          unsigned int messageSize);
epicsShareFunc int epicsShareAPI epicsMessageQueueSend(epicsMessageQueueId id, void *message,
                                                       unsigned int messageSize);
epicsShareFunc int epicsShareAPI epicsMessageQueueSendWithTimeout(epicsMessageQueueId id, void *message,
                                                                  unsigned int messageSize, double timeout);
/* Returns the length of the message received, or a negative value when there was none. */
epicsShareFunc int epicsShareAPI epicsMessageQueueTryReceive(epicsMessageQueueId id, void *message,
                                                             unsigned int size);
epicsShareFunc int epicsShareAPI epicsMessageQueueReceive(epicsMessageQueueId id, void *message,
                                                          unsigned int size);
epicsShareFunc int epicsShareAPI epicsMessageQueueReceiveWithTimeout(epicsMessageQueueId id, void *message,
                                                                     unsigned int size, double timeout);
epicsShareFunc int epicsShareAPI epicsMessageQueuePending(epicsMessageQueueId id);

#ifdef __cplusplus
}
#endif

#endif /* INC_epicsMessageQueue_H */
