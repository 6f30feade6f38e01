/* Status codes of database access that record support returns. */
#ifndef INC_dbAccessDefs_H
#define INC_dbAccessDefs_H

#include "errMdef.h"

#define S_db_BadSub (M_dbAccess | 35) /* subroutine not found */

#endif /* INC_dbAccessDefs_H */
