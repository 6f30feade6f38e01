// aSub routines that convert between an acquire time with a trigger mode and the Up900
// camera's shutter-speed code, shutter mode and pulse width.
#define epicsStdioStdPrintfEtc
#include <cstdio>

#include <aSubRecord.h>
#include <registryFunction.h>

#include "vyxCamlink.h"

#include <epicsExport.h>

namespace {

// The table has one entry more than this, with slot 0 as filler, so that a camera code indexes its
// time directly.
const int maxShutterCode = 15;

// T(k) for k = 1 to 15: the camera's shutter times in seconds.
const double shutterTime[maxShutterCode + 1] = {
    0.0,
    1.0 / 30, 1.0 / 60, 1.0 / 125, 1.0 / 250, 1.0 / 500,
    1.0 / 1000, 1.0 / 2000, 1.0 / 3000, 1.0 / 4000, 1.0 / 5000,
    1.0 / 6000, 1.0 / 7500, 1.0 / 10000, 1.0 / 15000, 1.0 / 31000,
};

// Free-run code 0 stands for this time in both directions.
const double freeRunLongest = 1.0 / 15;
// External times above this get code 0, which reads back as externalDefault.
const double externalLongest = 0.1;
const double externalDefault = 10.0;

// Picks the longest shutter time that does not exceed the request. The table descends, so the
// first match is that one: 0.005 s is below 1/125 but not below 1/250, which gives code 4.
int FreeRunShutterCode(double acquireTime)
{
    if (acquireTime >= freeRunLongest)
        return 0;
    for (int k = 1; k <= 14; ++k) {
        if (acquireTime >= shutterTime[k])
            return k;
    }
    return 15;
}

// External codes are shifted by one: code k stands for shutterTime[k + 1], as the readback routine
// assumes. Between table entries the time is rounded up: 0.005 s first exceeds shutterTime[4]
// (1/250), so k is 2, which reads back as 1/125. The index k + 2 ends at 15, the last entry.
int ExternalShutterCode(double acquireTime)
{
    if (acquireTime > externalLongest)
        return 0;
    for (int k = 1; k <= 13; ++k) {
        if (acquireTime > shutterTime[k + 2])
            return k;
    }
    return 14;
}

}

// Inputs are the acquire time (a), trigger mode (b) and pulse scale (c); outputs are the shutter
// code (vala), shutter mode (valb) and pulse width (valc). The width is computed in every trigger
// mode.
extern "C" long Up900Shutter_Process(aSubRecord* pRecord)
{
    // A missing input leaves the outputs untouched and still reports success to the record.
    if (pRecord->a == NULL || pRecord->b == NULL || pRecord->c == NULL)
        return 0;
    const double acquireTime = *static_cast<const double*>(pRecord->a);
    const epicsInt32 triggerMode = *static_cast<const epicsInt32*>(pRecord->b);
    const double pulseScale = *static_cast<const double*>(pRecord->c);
    const double pulseWidthVal = pulseScale * acquireTime;

    epicsInt32 rawShutterSpeed = 0;
    epicsInt32 rawShutterMode = 0;
    switch (triggerMode) {
    case vyxCamlink::TRIGMODE_FREERUN:
        rawShutterSpeed = FreeRunShutterCode(acquireTime);
        rawShutterMode = 1;
        break;
    case vyxCamlink::TRIGMODE_EXT:
        rawShutterSpeed = ExternalShutterCode(acquireTime);
        break;
    case vyxCamlink::TRIGMODE_PULSE:
        rawShutterSpeed = maxShutterCode;
        break;
    // An unknown trigger mode keeps code 0 and mode 0, which reads back as external trigger with
    // externalDefault.
    default:
        break;
    }

    if (DEBUG_VYX_CAMLINK > 1)
        printf("%s: acquireTime=%f, pw=%.0f, triggerMode=%d, rawShutterSpeed=%d, rawShutterMode=%d\n",
               "Up900Shutter_Process", acquireTime, pulseWidthVal, triggerMode, rawShutterSpeed, rawShutterMode);

    if (pRecord->valc != NULL)
        *static_cast<double*>(pRecord->valc) = pulseWidthVal;
    if (pRecord->vala != NULL)
        *static_cast<epicsInt32*>(pRecord->vala) = rawShutterSpeed;
    if (pRecord->valb != NULL)
        *static_cast<epicsInt32*>(pRecord->valb) = rawShutterMode;
    return 0;
}

// Inverse of Up900Shutter_Process: shutter code (a) and mode (b) give the acquire time and trigger
// mode. Inputs c and d matter only for pulse mode, so they are checked there.
extern "C" long Up900Shutter_RBV_Process(aSubRecord* pRecord)
{
    if (pRecord->a == NULL || pRecord->b == NULL)
        return 0;
    const epicsInt32 rawShutterSpeed = *static_cast<const epicsInt32*>(pRecord->a);
    const epicsInt32 shutterMode = *static_cast<const epicsInt32*>(pRecord->b);
    // A negative code counts as above 15.
    const epicsUInt32 code = static_cast<epicsUInt32>(rawShutterSpeed);

    double acquireTime;
    epicsInt32 triggerMode;
    // Mode 1 alone means free run, so it is tested before the code, whose meaning depends on it.
    if (shutterMode == 1) {
        acquireTime = (code >= 1 && code <= 15) ? shutterTime[code] : freeRunLongest;
        triggerMode = vyxCamlink::TRIGMODE_FREERUN;
    } else if (code >= 1 && code <= 14) {
        acquireTime = shutterTime[code + 1];
        triggerMode = vyxCamlink::TRIGMODE_EXT;
    } else if (code == 15) {
        triggerMode = vyxCamlink::TRIGMODE_PULSE;
        const double* pPulseWidth = static_cast<const double*>(pRecord->c);
        const double* pPulseScale = static_cast<const double*>(pRecord->d);
        // Undoes the scaling of the forward routine: a width of 500 with a scale of 1000000 gives
        // 0.0005 s. A zero scale gives 0 instead of a division by zero.
        acquireTime = (pPulseWidth != NULL && pPulseScale != NULL && *pPulseScale != 0.0)
                          ? *pPulseWidth / *pPulseScale : 0.0;
    } else {
        acquireTime = externalDefault;
        triggerMode = vyxCamlink::TRIGMODE_EXT;
    }

    if (pRecord->vala != NULL)
        *static_cast<double*>(pRecord->vala) = acquireTime;
    if (pRecord->valb != NULL)
        *static_cast<epicsInt32*>(pRecord->valb) = triggerMode;

    if (DEBUG_VYX_CAMLINK > 1)
        printf("%s: rawShutterSpeed %d, acquireTime=%f, triggerMode=%d\n",
               "Up900Shutter_RBV_Process", rawShutterSpeed, acquireTime, triggerMode);
    return 0;
}

extern "C" {
// Makes the routines available by name to aSub records.
epicsRegisterFunction(Up900Shutter_Process);
epicsRegisterFunction(Up900Shutter_RBV_Process);
}
