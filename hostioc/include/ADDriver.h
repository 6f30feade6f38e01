/* ADDriver of areaDetector ADCore for the host build: the detector base class with the
 * standard detector parameters and the shutter control. */
#ifndef ADDriver_H
#define ADDriver_H

#include "epicsTypes.h"
#include "epicsTime.h"
#include "asynNDArrayDriver.h"

/* Numbered from 0 in this order, ADStatusIdle 0 to ADStatusAborted 10. Clients see the plain
   integer, so a value inserted in the middle would shift the meaning of those after it. */
typedef enum {
    ADStatusIdle, ADStatusAcquire, ADStatusReadout, ADStatusCorrect, ADStatusSaving,
    ADStatusAborting, ADStatusError, ADStatusWaiting, ADStatusInitializing,
    ADStatusDisconnected, ADStatusAborted
} ADStatus_t;

/* Closed is 0 and open is 1, which matches the int that setShutter() takes. */
typedef enum { ADShutterClosed, ADShutterOpen } ADShutterStatus_t;

typedef enum { ADShutterModeNone, ADShutterModeEPICS, ADShutterModeDetector } ADShutterMode_t;

typedef enum { ADFrameNormal, ADFrameBackground, ADFrameFlatField, ADFrameDoubleCorrelation } ADFrameType_t;

/* Written as an integer to the IMAGE_MODE parameter; ADImageContinuous goes out as 2. */
typedef enum { ADImageSingle, ADImageMultiple, ADImageContinuous } ADImageMode_t;

typedef enum { ADTriggerInternal, ADTriggerExternal } ADTriggerMode_t;

/* These strings are the names by which clients look up a parameter at run time. The compiler can't
   check them against their users, so a changed spelling shows up only as a failed lookup. */
#define ADGainString                "GAIN"
#define ADBinXString                "BIN_X"
#define ADBinYString                "BIN_Y"
#define ADMinXString                "MIN_X"
#define ADMinYString                "MIN_Y"
#define ADSizeXString               "SIZE_X"
#define ADSizeYString               "SIZE_Y"
#define ADMaxSizeXString            "MAX_SIZE_X"
#define ADMaxSizeYString            "MAX_SIZE_Y"
#define ADReverseXString            "REVERSE_X"
#define ADReverseYString            "REVERSE_Y"
#define ADFrameTypeString           "FRAME_TYPE"
#define ADImageModeString           "IMAGE_MODE"
#define ADNumExposuresString        "NEXPOSURES"
#define ADNumExposuresCounterString "NEXPOSURES_COUNTER"
#define ADNumImagesString           "NIMAGES"
#define ADNumImagesCounterString    "NIMAGES_COUNTER"
#define ADAcquireTimeString         "ACQ_TIME"
#define ADAcquirePeriodString       "ACQ_PERIOD"
#define ADTimeRemainingString       "TIME_REMAINING"
#define ADStatusString              "STATUS"
#define ADTriggerModeString         "TRIGGER_MODE"
#define ADShutterControlString      "SHUTTER_CONTROL"
#define ADShutterControlEPICSString "SHUTTER_CONTROL_EPICS"
#define ADShutterStatusString       "SHUTTER_STATUS"
#define ADShutterModeString         "SHUTTER_MODE"
#define ADShutterOpenDelayString    "SHUTTER_OPEN_DELAY"
#define ADShutterCloseDelayString   "SHUTTER_CLOSE_DELAY"
#define ADTemperatureString         "TEMPERATURE"
#define ADTemperatureActualString   "TEMPERATURE_ACTUAL"
#define ADReadStatusString          "READ_STATUS"
#define ADStatusMessageString       "STATUS_MESSAGE"
#define ADStringToServerString      "STRING_TO_SERVER"
#define ADStringFromServerString    "STRING_FROM_SERVER"

/* Adds the detector parameters to those of asynNDArrayDriver. A concrete driver derives from this
   class, adds its own parameters and overrides the virtual methods it needs. */
class epicsShareClass ADDriver : public asynNDArrayDriver {
public:
    ADDriver(const char *portName, int maxAddr, int numParams, int maxBuffers, size_t maxMemory,
             int interfaceMask, int interruptMask, int asynFlags, int autoConnect, int priority,
             int stackSize);

    /* An override should pass on the parameters it doesn't handle itself, so that the handling
       here and in the base class still takes place. */
    virtual asynStatus writeInt32(asynUser *pasynUser, epicsInt32 value);
    /* Virtual so that a driver whose detector works its own shutter can replace the action. */
    virtual void setShutter(int open);

protected:
    /* This and the members below hold parameter indexes, not values. A value is read or written
       through the parameter library with the index, which is valid only once the parameter has
       been created. */
    int ADGain;
    int ADBinX;
    int ADBinY;
    int ADMinX;
    int ADMinY;
    int ADSizeX;
    int ADSizeY;
    int ADMaxSizeX;
    int ADMaxSizeY;
    int ADReverseX;
    int ADReverseY;
    int ADFrameType;
    int ADImageMode;
    int ADNumExposures;
    int ADNumExposuresCounter;
    int ADNumImages;
    int ADNumImagesCounter;
    int ADAcquireTime;
    int ADAcquirePeriod;
    int ADTimeRemaining;
    /* The index of the status parameter; the type of its values is ADStatus_t, and the suffix
       keeps the two names apart. */
    int ADStatus;
    int ADTriggerMode;
    int ADShutterControl;
    int ADShutterControlEPICS;
    int ADShutterStatus;
    int ADShutterMode;
    int ADShutterOpenDelay;
    int ADShutterCloseDelay;
    int ADTemperature;
    int ADTemperatureActual;
    int ADReadStatus;
    int ADStatusMessage;
    int ADStringToServer;
    int ADStringFromServer;
/* Marks where this class's indexes begin, so that a write handler can send any lower index to the
   base class. That works only while ADGain is the first parameter created here. The macro expands
   to a protected member, so it is usable only inside this class and those derived from it. */
#define FIRST_AD_PARAM ADGain

private:
    void createParams();
};

#endif /* ADDriver_H */
