/* Field types of aSub record arrays. */
#ifndef INC_menuFtype_H
#define INC_menuFtype_H

/* Numbers the element types from 0 without gaps, so a choice can index a table. */
typedef enum {
    menuFtypeSTRING = 0,
    menuFtypeCHAR = 1,
    menuFtypeUCHAR = 2,
    menuFtypeSHORT = 3,
    menuFtypeUSHORT = 4,
    menuFtypeLONG = 5,
    menuFtypeULONG = 6,
    menuFtypeINT64 = 7,
    menuFtypeUINT64 = 8,
    menuFtypeFLOAT = 9,
    menuFtypeDOUBLE = 10,
    menuFtypeENUM = 11
} menuFtype;

/* One above the last choice, 11; it must grow with the enum. */
#define menuFtype_NUM_CHOICES 12

#endif /* INC_menuFtype_H */
