/* ADDriver: the standard detector parameters in ADCore's creation order, their start values,
 * and the shutter control. */
#include "epicsThread.h"
#include "ADDriver.h"
#include "asynAccessReport.h"

// Adds the detector parameters to those of asynNDArrayDriver and handles integer writes to them.
// The constructor creates the parameters and then gives some of them start values. A write is
// first stored in the parameter library, then acted on here or passed to the base class, and
// finally published by callbacks. A shutter write goes to setShutter, which works through the
// EPICS shutter parameter and waits.
static const char *driverName = "ADDriver";

// Added to both masks in the constructor, so a derived driver gets these interfaces even when it
// passes 0 for its own.
static const int adInterfaces = asynInt32Mask | asynFloat64Mask | asynOctetMask | asynGenericPointerMask;

ADDriver::ADDriver(const char *portName, int maxAddr, int, int maxBuffers, size_t maxMemory,
                   int interfaceMask, int interruptMask, int asynFlags, int autoConnect,
                   int priority, int stackSize)
    : asynNDArrayDriver(portName, maxAddr, maxBuffers, maxMemory,
                        interfaceMask | adInterfaces | asynDrvUserMask, interruptMask | adInterfaces,
                        asynFlags, autoConnect, priority, stackSize)
{
    // Must come before the setters: each index member is filled in by createParam, and until then
    // it refers to no parameter.
    createParams();
    // Only the parameters set from here on get a value in this constructor. Others, such as ADGain
    // and ADShutterMode, are created without one.
    setIntegerParam(ADMaxSizeX, 1);
    setIntegerParam(ADMaxSizeY, 1);
    setIntegerParam(ADStatus, ADStatusIdle);
    setIntegerParam(ADNumImagesCounter, 0);
    setIntegerParam(ADNumExposuresCounter, 0);
    setDoubleParam(ADTimeRemaining, 0.0);
    setIntegerParam(ADShutterStatus, ADShutterClosed);
    setIntegerParam(ADAcquire, 0);
    setStringParam(ADStatusMessage, "");
    setStringParam(ADStringToServer, "");
    setStringParam(ADStringFromServer, "");
}

// The library hands out indexes in order of creation, and writeInt32 compares an index with
// FIRST_AD_PARAM to tell whose parameter it is. Moving a line here therefore changes the
// numbering.
void ADDriver::createParams()
{
    createParam(ADGainString, asynParamFloat64, &ADGain);
    createParam(ADBinXString, asynParamInt32, &ADBinX);
    createParam(ADBinYString, asynParamInt32, &ADBinY);
    createParam(ADMinXString, asynParamInt32, &ADMinX);
    createParam(ADMinYString, asynParamInt32, &ADMinY);
    createParam(ADSizeXString, asynParamInt32, &ADSizeX);
    createParam(ADSizeYString, asynParamInt32, &ADSizeY);
    createParam(ADMaxSizeXString, asynParamInt32, &ADMaxSizeX);
    createParam(ADMaxSizeYString, asynParamInt32, &ADMaxSizeY);
    createParam(ADReverseXString, asynParamInt32, &ADReverseX);
    createParam(ADReverseYString, asynParamInt32, &ADReverseY);
    createParam(ADFrameTypeString, asynParamInt32, &ADFrameType);
    createParam(ADImageModeString, asynParamInt32, &ADImageMode);
    createParam(ADNumExposuresString, asynParamInt32, &ADNumExposures);
    createParam(ADNumExposuresCounterString, asynParamInt32, &ADNumExposuresCounter);
    createParam(ADNumImagesString, asynParamInt32, &ADNumImages);
    createParam(ADNumImagesCounterString, asynParamInt32, &ADNumImagesCounter);
    createParam(ADAcquireTimeString, asynParamFloat64, &ADAcquireTime);
    createParam(ADAcquirePeriodString, asynParamFloat64, &ADAcquirePeriod);
    createParam(ADTimeRemainingString, asynParamFloat64, &ADTimeRemaining);
    createParam(ADStatusString, asynParamInt32, &ADStatus);
    createParam(ADTriggerModeString, asynParamInt32, &ADTriggerMode);
    createParam(ADShutterControlString, asynParamInt32, &ADShutterControl);
    createParam(ADShutterControlEPICSString, asynParamInt32, &ADShutterControlEPICS);
    createParam(ADShutterStatusString, asynParamInt32, &ADShutterStatus);
    createParam(ADShutterModeString, asynParamInt32, &ADShutterMode);
    createParam(ADShutterOpenDelayString, asynParamFloat64, &ADShutterOpenDelay);
    createParam(ADShutterCloseDelayString, asynParamFloat64, &ADShutterCloseDelay);
    createParam(ADTemperatureString, asynParamFloat64, &ADTemperature);
    createParam(ADTemperatureActualString, asynParamFloat64, &ADTemperatureActual);
    createParam(ADReadStatusString, asynParamInt32, &ADReadStatus);
    createParam(ADStatusMessageString, asynParamOctet, &ADStatusMessage);
    createParam(ADStringToServerString, asynParamOctet, &ADStringToServer);
    createParam(ADStringFromServerString, asynParamOctet, &ADStringFromServer);
}

asynStatus ADDriver::writeInt32(asynUser *pasynUser, epicsInt32 value)
{
    static const char *functionName = "writeInt32";
    int function = pasynUser->reason;
    // Stored before any action, so code that runs later in this call already reads the new value.
    asynStatus status = setIntegerParam(function, value);
    // Tested first so that shutter control is handled here. Of the rest, indexes below
    // FIRST_AD_PARAM belong to the base class, whose status replaces the one from the store; other
    // detector parameters are just stored.
    if (function == ADShutterControl)
        setShutter(value);
    else if (function < FIRST_AD_PARAM)
        status = asynNDArrayDriver::writeInt32(pasynUser, value);
    // Setting a parameter only marks it as changed; this call is what tells the clients.
    callParamCallbacks();
    asynReportAccess(pasynUser, status, driverName, functionName, "function=%d, value=%d", function,
                     value);
    return status;
}

/* Only the EPICS shutter mode is driven here; a detector shutter is the derived driver's. */
void ADDriver::setShutter(int open)
{
    // These starting values stand if a read leaves its output untouched, and then the mode check
    // below ends the call.
    int shutterMode = ADShutterModeNone;
    double openDelay = 0.0;
    double closeDelay = 0.0;
    getIntegerParam(ADShutterMode, &shutterMode);
    getDoubleParam(ADShutterOpenDelay, &openDelay);
    getDoubleParam(ADShutterCloseDelay, &closeDelay);
    if (shutterMode != ADShutterModeEPICS)
        return;
    setIntegerParam(ADShutterControlEPICS, open);
    // Published before the wait, since the shutter would otherwise not get its command until the
    // delay had passed.
    callParamCallbacks();
    // Holds up the calling thread, so the write returns after the wait. With an open delay of 0.5
    // and a close delay of 0.2 it waits 0.3 seconds, for opening and closing alike.
    epicsThreadSleep(openDelay - closeDelay);
}
