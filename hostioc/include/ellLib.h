/* libCom's doubly linked list. */
#ifndef INC_ellLib_H
#define INC_ellLib_H

#include <stdlib.h>

#include "shareLib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Links structures that embed an ELLNODE, so adding an element allocates nothing and the caller
   owns its memory. A node can be in only one list at a time through the same ELLNODE. */
typedef struct ELLNODE {
    struct ELLNODE *next;
    struct ELLNODE *previous;
} ELLNODE;

#define ELLNODE_INIT { NULL, NULL }

typedef struct ELLLIST {
    /* The head reuses a node: next is the first element and previous the last, both NULL when the
       list is empty. */
    ELLNODE node;
    int count;
} ELLLIST;

#define ELLLIST_INIT { ELLNODE_INIT, 0 }

typedef void (*FREEFUNC)(void *);

#define ellInit(PLIST)                                              \
    {                                                               \
        (PLIST)->node.next = (PLIST)->node.previous = NULL;         \
        (PLIST)->count = 0;                                         \
    }
#define ellCount(PLIST) ((PLIST)->count)
#define ellFirst(PLIST) ((PLIST)->node.next)
#define ellLast(PLIST) ((PLIST)->node.previous)
#define ellNext(PNODE) ((PNODE)->next)
#define ellPrevious(PNODE) ((PNODE)->previous)
/* Passes node addresses to free, so the ELLNODE must be the first member of a malloc'ed structure. */
#define ellFree(PLIST) ellFree2(PLIST, free)

epicsShareFunc void ellAdd(ELLLIST *pList, ELLNODE *pNode);
epicsShareFunc void ellDelete(ELLLIST *pList, ELLNODE *pNode);
epicsShareFunc ELLNODE *ellGet(ELLLIST *pList);
/* A NULL pPrev inserts at the head. */
epicsShareFunc void ellInsert(ELLLIST *plist, ELLNODE *pPrev, ELLNODE *pNode);
/* Counts from 1, not 0. */
epicsShareFunc ELLNODE *ellNth(ELLLIST *pList, int nodeNum);
epicsShareFunc int ellFind(ELLLIST *pList, ELLNODE *pNode);
epicsShareFunc void ellFree2(ELLLIST *pList, FREEFUNC freeFunc);

#ifdef __cplusplus
}
#endif

#endif /* INC_ellLib_H */
