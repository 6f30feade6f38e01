/* Conversion choices of the ai and ao LINR field (breakpoint tables beyond these). */
#ifndef INC_menuConvert_H
#define INC_menuConvert_H

typedef enum {
    menuConvertNO_CONVERSION = 0,
    menuConvertSLOPE = 1,
    menuConvertLINEAR = 2
} menuConvert;

#endif /* INC_menuConvert_H */
