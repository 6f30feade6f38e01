/* Fixed-size types of EPICS base. */
#ifndef INC_epicsTypes_H
#define INC_epicsTypes_H

/* Fixes the widths by assuming a platform with 16-bit short, 32-bit int and 64-bit long long. */
typedef char epicsInt8;
typedef unsigned char epicsUInt8;
typedef short epicsInt16;
typedef unsigned short epicsUInt16;
typedef epicsUInt16 epicsEnum16;
typedef int epicsInt32;
typedef unsigned int epicsUInt32;
typedef long long epicsInt64;
typedef unsigned long long epicsUInt64;
typedef float epicsFloat32;
typedef double epicsFloat64;
typedef epicsInt32 epicsStatus;

/* Includes the terminating zero, which leaves 39 characters of text. */
#define MAX_STRING_SIZE 40
typedef char epicsOldString[MAX_STRING_SIZE];

#endif /* INC_epicsTypes_H */
