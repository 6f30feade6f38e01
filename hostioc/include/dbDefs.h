/* Basic definitions of EPICS database code. */
#ifndef INC_dbDefs_H
#define INC_dbDefs_H

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#ifndef NELEMENTS
#define NELEMENTS(array) (sizeof(array) / sizeof((array)[0]))
#endif

#define PVNAME_STRINGSZ 61
#define PVNAME_SZ (PVNAME_STRINGSZ - 1)

#endif /* INC_dbDefs_H */
