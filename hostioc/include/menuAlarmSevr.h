/* Alarm severity choices of record fields such as BRSV. */
#ifndef INC_menuAlarmSevr_H
#define INC_menuAlarmSevr_H

typedef enum {
    menuAlarmSevrNO_ALARM = 0,
    menuAlarmSevrMINOR = 1,
    menuAlarmSevrMAJOR = 2,
    menuAlarmSevrINVALID = 3
} menuAlarmSevr;

#define menuAlarmSevr_NUM_CHOICES 4

#endif /* INC_menuAlarmSevr_H */
