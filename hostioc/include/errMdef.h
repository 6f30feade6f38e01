/* Module numbers of EPICS status codes (the high 16 bits of a status). */
#ifndef INC_errMdef_H
#define INC_errMdef_H

#define M_dbAccess (501 << 16)
#define M_devSup (514 << 16)

#endif /* INC_errMdef_H */
