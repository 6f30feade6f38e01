/* Release of EPICS base whose libCom this build links. */
#ifndef INC_epicsVersion_H
#define INC_epicsVersion_H

#define EPICS_VERSION 7
#define EPICS_REVISION 0
#define EPICS_MODIFICATION 3
#define EPICS_PATCH_LEVEL 1

#define VERSION_INT(V, R, M, P) (((V) << 24) | ((R) << 16) | ((M) << 8) | (P))
#define EPICS_VERSION_INT VERSION_INT(EPICS_VERSION, EPICS_REVISION, EPICS_MODIFICATION, EPICS_PATCH_LEVEL)

#endif /* INC_epicsVersion_H */
