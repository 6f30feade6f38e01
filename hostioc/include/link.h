/* Record links: link types, their texts and the link structure (the forms device support reads). */
#ifndef INC_link_H
#define INC_link_H

#include "shareLib.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CONSTANT 0
#define PV_LINK 1
#define VME_IO 2
#define CAMAC_IO 3
#define AB_IO 4
#define GPIB_IO 5
#define BITBUS_IO 6
#define MACRO_LINK 7
#define JSON_LINK 8
#define PN_LINK 9
#define DB_LINK 10
#define CA_LINK 11
#define INST_IO 12
#define BBGPIB_IO 13
#define RF_IO 14
#define VXI_IO 15
#define LINK_NTYPES 16

typedef struct maplinkType {
    char *strvalue;
    int value;
} maplinkType;

/* Link type names as a database definition writes them, indexed by value. */
epicsShareExtern maplinkType pamaplinkType[LINK_NTYPES];

/* INST_IO: the text after the leading '@'. */
struct instio {
    char *string;
};

union value {
    char *constantStr;
    struct instio instio;
};

struct dbCommon;
struct lset;

struct link {
    struct dbCommon *precord;
    short type;
    short flags;
    struct lset *lset;
    char *text;
    union value value;
};

typedef struct link DBLINK;

#ifdef __cplusplus
}
#endif

#endif /* INC_link_H */
