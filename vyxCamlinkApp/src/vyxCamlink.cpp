// vyxCamlink: the areaDetector camera port of one Camera Link camera: parameters, registry,
// connection life cycle, acquisition and image delivery, and its IOC shell commands.
#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>
#include <sys/types.h>

#include <epicsExit.h>
#include <epicsStdio.h>
#include <epicsThread.h>
#include <epicsAssert.h>
#include <errlog.h>
#include <iocsh.h>

#include "vyxCamlink.h"

#include <epicsExport.h>

#include "MutexGuard.h"

// Runs a frame grabber lane as an areaDetector port: the shell commands reach CreateCamera, which
// builds the port, tries to open the device and enters the object in a registry keyed by name.
// Geometry and trigger mode travel in two stages: a write to an AD parameter records a request,
// Reconfigure publishes the requests on the Ser parameters, and a write to a Ser parameter sets
// the value in force and its AD readback. Images enter through ProcessImageCallback; ProcessImage
// copies them into pool arrays, hands them to the plugins and counts them down until acquisition
// ends. The image thread takes the port lock for this work, and m_reconfigLock is taken inside
// that lock around opening, reconfiguring and starting. Reconfiguring and disconnecting both stop
// a running acquisition first.
int DEBUG_VYX_CAMLINK = 1;

// Keyed by camera name, which is also the asyn port name. The map holds plain pointers and does
// not own the cameras: erasing an entry deletes nothing. No lock guards it.
std::map<std::string, vyxCamlink*> vyxCamlink::ms_cameraMap;

namespace {

const char* const driverName = "VyxCamlink";
const int numCamlinkParams = 33;
const int camlinkMaxAddr = 4;
// Selects the low 17 bits of a time stamp's nanoseconds, so pulse IDs run from 0 to 131071.
// CkDupTimeStamp treats the value with all 17 bits set as invalid.
const epicsUInt32 pulseIdMask = 0x1ffff;
// A larger sensor is a mistake in the startup script: its images would not fit a sane array.
const size_t maxSensorSide = 65536;
// 2^28 is 268435456 pixels. A sensor of 16384 x 16384 just passes, while 65536 x 65536 has both
// sides in range and still fails here.
const size_t maxSensorPixels = size_t(1) << 28;

// Holds the asyn port lock of a driver for one scope.
class PortLock
{
public:
    // asyn holds this lock around its own calls into the driver; code that enters from another
    // thread, or calls the driver directly, has to take it itself. The mutex is recursive, so
    // nesting is possible, but SubmitNDArray releases just one level.
    explicit PortLock(asynPortDriver* pDriver) : m_pDriver(pDriver) { m_pDriver->lock(); }
    ~PortLock() { m_pDriver->unlock(); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;
private:
    asynPortDriver* m_pDriver;
};

// Images still to take for an image mode; other modes leave the count as it was.
int AcquireCountFor(int imageMode, int numImages, int currentCount)
{
    // With ADImageMultiple and a count of 0, one image is still taken, because ProcessImage tests
    // for 0 after it has handled an image.
    switch (imageMode) {
    case ADImageSingle:     return 1;
    case ADImageMultiple:   return numImages;
    // ProcessImage counts down positive values only, so -1 stays as it is and never meets the test
    // for 0 that ends acquisition.
    case ADImageContinuous: return -1;
    default:                return currentCount;
    }
}

// Bytes of the pixels that an array's dimensions claim.
size_t ClaimedBytes(NDArray* pArray)
{
    // Reads the dimensions as AllocNDArray trimmed them, which can be smaller than the buffer the
    // pool supplied. For 640 x 480 pixels of NDUInt16 the result is 640 * 480 * 2 = 614400 bytes.
    size_t sizes[2] = {pArray->dims[0].size, pArray->dims[1].size};
    NDArrayInfo_t info;
    NDArray::computeArrayInfo(2, sizes, pArray->dataType, &info);
    return info.totalBytes;
}

bool IsSaneSensor(size_t sizeX, size_t sizeY)
{
    // The sides are checked before the product, which keeps the product at 2^32 or less, so it
    // cannot wrap in a 64-bit size_t. A negative size from the startup script arrives here as a
    // huge number and fails the upper bound.
    return sizeX >= 1 && sizeX <= maxSensorSide && sizeY >= 1 && sizeY <= maxSensorSide &&
           sizeX * sizeY <= maxSensorPixels;
}

epicsUInt32 PulseID(const epicsTimeStamp& ts)
{
    // For example, nsec = 500000000 is 0x1DCD6500; its low 17 bits are 0x16500, which gives pulse
    // ID 91392.
    return ts.nsec & pulseIdMask;
}

// The life-cycle line "<operation>: <camera> in thread <thread> ...", above the given debug level.
void ShowThreadLine(int level, const char* functionName, const std::string& cameraName)
{
    // The comparison is strict: a level of 0 prints from debug level 1 on, a level of 3 from debug
    // level 4 on.
    if (DEBUG_VYX_CAMLINK > level)
        epicsStdoutPrintf("%s: %s in thread %s ...\n", functionName, cameraName.c_str(), epicsThreadGetNameSelf());
}

// Whether a flow trace line would print: its time text is made only then.
bool IsFlowTraced(asynUser* pasynUser)
{
    return (pasynTrace->getTraceMask(pasynUser) & ASYN_TRACE_FLOW) != 0;
}

// asyn connects and disconnects the port as a whole (address -1) apart from each address.
bool IsWholePort(asynUser* pasynUser)
{
    // Starts at 0 so that a failed getAddr counts as a single address and not as the whole port.
    int addr = 0;
    pasynManager->getAddr(pasynUser, &addr);
    return addr < 0;
}

bool IsAsynConnected(asynUser* pasynUser)
{
    // Starts at 0 so that a failed query reads as disconnected.
    int connected = 0;
    pasynManager->isConnected(pasynUser, &connected);
    return connected != 0;
}

// asynManager reports an error when the address is already connected, so callers test
// IsAsynConnected first. The failure text comes from the errorMessage that asyn filled in on the
// same asynUser.
asynStatus AnnounceConnection(asynUser* pasynUser, const char* functionName)
{
    if (pasynManager->exceptionConnect(pasynUser) == asynSuccess)
        return asynSuccess;
    asynPrint(pasynUser, ASYN_TRACE_ERROR, "%s %s: error calling pasynManager->exceptionConnect, error=%s\n",
              driverName, functionName, pasynUser->errorMessage);
    return asynError;
}

// A failure is only logged, because the device has been closed by then and the disconnection
// carries on either way.
void AnnounceDisconnection(asynUser* pasynUser, const char* functionName)
{
    if (pasynManager->exceptionDisconnect(pasynUser) != asynSuccess)
        asynPrint(pasynUser, ASYN_TRACE_ERROR, "%s %s: error calling pasynManager->exceptionDisconnect, error=%s\n",
                  driverName, functionName, pasynUser->errorMessage);
}

}

const char* CamlinkModeToString(vyxCamlink::CamlinkMode_t clMode)
{
    switch (clMode) {
    case vyxCamlink::CL_MODE_BASE:   return "Base";
    case vyxCamlink::CL_MODE_MEDIUM: return "Medium";
    case vyxCamlink::CL_MODE_FULL:   return "Full";
    // Reached when a number outside the enumeration has been cast to the type; the text can go
    // straight into a %s format.
    default:                         return "Invalid!";
    }
}

const char* TriggerModeToString(vyxCamlink::TriggerMode_t tyTriggerMode)
{
    switch (tyTriggerMode) {
    case vyxCamlink::TRIGMODE_FREERUN: return "FreeRun";
    case vyxCamlink::TRIGMODE_EXT:     return "External";
    case vyxCamlink::TRIGMODE_PULSE:   return "Pulse";
    // This case is in real use: RequestTriggerMode and SetTriggerMode print the number as it was
    // written, before they replace an out-of-range one with free run.
    default:                           return "Invalid!";
    }
}

const char* TrigLevelToString(int trigLevel)
{
    switch (trigLevel) {
    case 0:  return "Edge";
    case 1:  return "Level";
    case 2:  return "Sync";
    default: return "Invalid!";
    }
}

// ---------------------------------------------------------------------------------------------
// Construction, status, listing, stop

vyxCamlink::vyxCamlink(const char* cameraName, int board, int lane, const char* modelName,
                       const char* clMode, size_t sizeX, size_t sizeY, int maxBuffers,
                       size_t maxMemory, int priority, int stackSize)
    : ADDriver(cameraName, camlinkMaxAddr, numCamlinkParams, maxBuffers, maxMemory, asynOctetMask, 0,
               ASYN_CANBLOCK, 1, priority, stackSize),
      m_fAcquireMode(false),
      m_fExitApp(false),
      m_fReconfig(false),
      m_fReopen(false),
      m_pDev(),
      m_board(static_cast<unsigned>(board)),
      m_lane(static_cast<unsigned>(lane)),
      m_pNDArray(NULL),
      m_CameraModel(modelName),
      m_CameraName(cameraName),
      m_ModelName(modelName),
      m_ClCurWidth(sizeX),
      m_ClCurHeight(sizeY),
      m_ClMaxWidth(sizeX),
      m_ClMaxHeight(sizeY),
      m_ClNumBits(12),
      m_ClHTaps(2),
      m_ClVTaps(2),
      m_CamlinkMode(CL_MODE_BASE),
      m_TriggerMode(TRIGMODE_PULSE),
      m_TriggerModeReq(TRIGMODE_PULSE),
      m_ReConfigCount(0),
      m_BinX(1), m_BinXReq(1),
      m_BinY(1), m_BinYReq(1),
      m_MinX(0), m_MinXReq(0),
      m_MinY(0), m_MinYReq(0),
      m_SizeX(sizeX), m_SizeXReq(sizeX),
      m_SizeY(sizeY), m_SizeYReq(sizeY),
      m_Gain(0.0),
      m_HwHRoi(static_cast<unsigned>(sizeX)),
      m_HwVRoi(static_cast<unsigned>(sizeY)),
      m_ArrayCounter(0),
      m_acquireCount(0),
      m_fiducial(0),
      m_ReCfgCnt(0),
      m_reconfigLock(NULL),
      m_trigLevel(0),
      m_SerialDisable(0),
      m_SyncTotal(0),
      m_SyncBadTS(0),
      m_SyncBadSync(0),
      SerDisable(-1)
{
    // CkDupTimeStamp compares the first image with this value, so it needs a defined start.
    m_priorTimeStamp.secPastEpoch = 0;
    m_priorTimeStamp.nsec = 0;
    // Created before the exit hook is registered and before any connection, since Shutdown, Reopen
    // and Reconfigure all lock it. epicsMutexMustCreate does not return on failure, so no NULL
    // test is needed.
    m_reconfigLock = epicsMutexMustCreate();
    m_SerialPort = m_CameraName + ".SER";

    // The comparison is exact and case-sensitive. Text other than "Medium" or "Full", such as
    // "full", leaves the Base mode set in the initializer list. clMode must not be NULL here;
    // CheckConfigArgs rules that out for the shell commands.
    if (strcmp(clMode, "Medium") == 0)
        m_CamlinkMode = CL_MODE_MEDIUM;
    else if (strcmp(clMode, "Full") == 0)
        m_CamlinkMode = CL_MODE_FULL;

    // CamlinkClass has to stay the first parameter created here. asyn numbers parameters in order
    // of creation, and the base classes created theirs earlier, so writeInt32 and writeFloat64 use
    // "function < CamlinkClass" to recognise a base class parameter. One created above this line
    // would be sent to the base class.
    createParam(CamlinkClassString,         asynParamOctet,   &CamlinkClass);
    createParam(CamlinkDrvVersionString,    asynParamOctet,   &CamlinkDrvVersion);
    createParam(CamlinkHSkipString,         asynParamInt32,   &CamlinkHSkip);
    createParam(CamlinkHSizeString,         asynParamInt32,   &CamlinkHSize);
    createParam(CamlinkHTapsString,         asynParamInt32,   &CamlinkHTaps);
    createParam(CamlinkHwHRoiString,        asynParamInt32,   &CamlinkHwHRoi);
    createParam(CamlinkHwVRoiString,        asynParamInt32,   &CamlinkHwVRoi);
    createParam(CamlinkModeString,          asynParamInt32,   &CamlinkMode);
    createParam(CamlinkVSkipString,         asynParamInt32,   &CamlinkVSkip);
    createParam(CamlinkVSizeString,         asynParamInt32,   &CamlinkVSize);
    createParam(CamlinkVTapsString,         asynParamInt32,   &CamlinkVTaps);
    createParam(CamlinkLibVersionString,    asynParamOctet,   &CamlinkLibVersion);
    createParam(CamlinkInfoString,          asynParamOctet,   &CamlinkInfo);
    createParam(CamlinkTrigLevelString,     asynParamInt32,   &CamlinkTrigLevel);
    createParam(CamlinkReCfgCntString,      asynParamInt32,   &CamlinkReCfgCnt);
    createParam(CamlinkDebugLevelString,    asynParamInt32,   &CamlinkDebugLevel);
    createParam(CamlinkDebugSerString,      asynParamInt32,   &CamlinkDebugSer);
    createParam(VyxAxiVersionString,        asynParamOctet,   &VyxAxiVersion);
    createParam(VyxCoreFpgaVersionString,   asynParamInt32,   &VyxCoreFpgaVersion);
    createParam(VyxFebFpgaVersionString,    asynParamInt32,   &VyxFebFpgaVersion);
    createParam(SerAcquireTimeString,       asynParamFloat64, &SerAcquireTime);
    createParam(SerBinXString,              asynParamInt32,   &SerBinX);
    createParam(SerBinYString,              asynParamInt32,   &SerBinY);
    createParam(SerGainString,              asynParamFloat64, &SerGain);
    createParam(SerMinXString,              asynParamInt32,   &SerMinX);
    createParam(SerMinYString,              asynParamInt32,   &SerMinY);
    createParam(SerSizeXString,             asynParamInt32,   &SerSizeX);
    createParam(SerSizeYString,             asynParamInt32,   &SerSizeY);
    createParam(SerTriggerModeString,       asynParamInt32,   &SerTriggerMode);
    createParam(SyncTotalString,            asynParamInt32,   &SyncTotal);
    createParam(SyncBadTSString,            asynParamInt32,   &SyncBadTS);
    createParam(SyncBadSyncString,          asynParamInt32,   &SyncBadSync);

    setIntegerParam(CamlinkMode, m_CamlinkMode);

    // Registered before the first connection, so that a camera that failed to connect has it too.
    epicsAtExit3(vyxCamlink::ExitHook, this, "(EPICSTHREADFUNC)vyxCamlink::ExitHook");
}

vyxCamlink::~vyxCamlink()
{
    // Both calls below lock m_reconfigLock, so the mutex is destroyed after them.
    Shutdown();
    disconnect(pasynUserSelf);
    epicsMutexDestroy(m_reconfigLock);
}

// Sets the detector state and posts it at once. The callback covers the whole parameter list of
// address 0, so parameters changed earlier and not yet posted go out with it; several methods here
// rely on that.
asynStatus vyxCamlink::UpdateStatus(int newStatus)
{
    static const char* functionName = "vyxCamlink::UpdateStatus";
    ShowThreadLine(3, functionName, m_CameraName);
    asynStatus status = setIntegerParam(ADStatus, newStatus);
    if (status != asynSuccess)
        return status;
    return callParamCallbacks(0, 0);
}

vyxCamlink* vyxCamlink::CameraFindByName(const std::string& name)
{
    // An unknown name gives NULL, which CreateCamera and CameraAdd use as their test for a free
    // name.
    std::map<std::string, vyxCamlink*>::const_iterator it = ms_cameraMap.find(name);
    return it == ms_cameraMap.end() ? NULL : it->second;
}

vyxCamlink* vyxCamlink::CameraFindByBoardLane(unsigned board, unsigned lane)
{
    // The scan goes in name order and stops at the first match. CreateCamera refuses a board and
    // lane already in the map, so the cameras it adds give at most one match.
    for (const auto& entry : ms_cameraMap) {
        if (entry.second->m_board == board && entry.second->m_lane == lane)
            return entry.second;
    }
    return NULL;
}

// The numbers are compared as unsigned on both sides. A negative board from the shell therefore
// still matches a camera created with the same negative number.
bool vyxCamlink::IsCameraLaneUsed(unsigned board, unsigned lane)
{
    return std::any_of(ms_cameraMap.begin(), ms_cameraMap.end(),
                       [board, lane](const std::pair<const std::string, vyxCamlink*>& entry) {
                           return entry.second->m_board == board && entry.second->m_lane == lane;
                       });
}

void vyxCamlink::CameraAdd(vyxCamlink* pCamera)
{
    // The map assignment below would silently replace an older camera of the same name and leave
    // it unreachable. CreateCamera has already tested the name; this guards other callers.
    assert(CameraFindByName( pCamera->m_CameraName ) == NULL);
    if (DEBUG_VYX_CAMLINK > 2)
        std::cout << "CameraAdd: " << pCamera->m_CameraName << std::endl;
    ms_cameraMap[pCamera->m_CameraName] = pCamera;
}

// Takes the camera out of the registry without deleting it. A name that is not in the map is
// ignored.
void vyxCamlink::CameraRemove(vyxCamlink* pCamera)
{
    ms_cameraMap.erase(pCamera->m_CameraName);
}

int vyxCamlink::CameraShow(int level)
{
    // Negative levels print nothing, level 0 prints one line, and level 1 and above add the type
    // and resolution.
    if (level < 0)
        return 0;
    std::cout << "\tCamera " << m_CameraName << " is installed on board " << m_board
              << " Lane " << m_lane << std::endl;
    if (level >= 1) {
        std::cout << "\t\tType: " << m_CameraClass << " " << m_CameraModel
                  << ", configuration: " << m_ConfigFile << std::endl;
        std::cout << "\t\tMax Res: " << m_ClMaxWidth << " x " << m_ClMaxHeight << ", "
                  << m_ClNumBits << " bits/px" << std::endl;
    }
    return 0;
}

int vyxCamlink::ShowAllCameras(int level)
{
    if (level < 0)
        return 0;
    for (const auto& entry : ms_cameraMap)
        entry.second->CameraShow(level);
    return 0;
}

void vyxCamlink::report(FILE* fp, int details)
{
    // "Connected" here means that a device object is held. DisconnectCamera closes the device but
    // keeps the object, so the warning below can appear after a disconnection and gives asyn's
    // view.
    fprintf(fp, "VYX Framegrabber port %s: %s\n", portName, m_pDev ? "Connected" : "Disconnected");
    if (m_pDev && !IsAsynConnected(pasynUserSelf))
        fprintf(fp, "Warning, Framegrabber port %s thinks it's %s, but asynManager says %s\n",
                portName, "Connected", "Disconnected");
    if (details < 1)
        return;
    fprintf(fp, "  Camera name:       %s\n", m_CameraName.c_str());
    fprintf(fp, "  Camera model:      %s\n", m_CameraModel.c_str());
    fprintf(fp, "  Config model:      %s\n", m_ModelName.c_str());
    fprintf(fp, "  Config file:       %s\n", m_ConfigFile.c_str());
    fprintf(fp, "  Drv Version:       %s\n", m_DrvVersion.c_str());
    fprintf(fp, "  Lib Version:       %s\n", m_LibVersion.c_str());
    fprintf(fp, "  board:              %u\n", m_board);
    fprintf(fp, "  Lane:              %u\n", m_lane);
    fprintf(fp, "  Sensor bits:       %u\n", m_ClNumBits);
    fprintf(fp, "  Sensor width:      %zd\n", m_ClMaxWidth);
    fprintf(fp, "  Sensor height:     %zd\n", m_ClMaxHeight);
    fprintf(fp, "  Horiz taps:        %d\n", m_ClHTaps);
    fprintf(fp, "  Vert  taps:        %d\n", m_ClVTaps);
    fprintf(fp, "  Mode:              %s\n", CamlinkModeToString(m_CamlinkMode));
    fprintf(fp, "  asyn TraceLevel:   %u\n", GetTraceLevel());
    fprintf(fp, "  Frame Count:       %u\n", static_cast<unsigned>(m_ArrayCounter));
    fprintf(fp, "\n");
    // The base class gets one level less, so a report at level 1 shows this driver's details and
    // the base class's level 0 output.
    asynNDArrayDriver::report(fp, details - 1);
}

// A static function with a void pointer, as epicsAtExit requires; the constructor registers it
// with the camera as its argument.
void vyxCamlink::ExitHook(void* arg)
{
    if (arg)
        static_cast<vyxCamlink*>(arg)->Shutdown();
}

void vyxCamlink::Shutdown()
{
    // The port lock comes first and m_reconfigLock second, the order in which they are also nested
    // when CreateCamera connects. Taking them the other way round elsewhere could deadlock with
    // this method.
    PortLock portLock(this);
    MutexGuard reconfigLock(m_reconfigLock);
    // The image callback stays registered: the next image finds the count at 0 and ends acquisition.
    m_acquireCount = 0;
    setIntegerParam(ADAcquire, 0);
    // A camera that failed to connect has no device but has still registered the exit hook, so the
    // pointer can be null.
    if (m_pDev)
        m_pDev->disconnect();
}

unsigned vyxCamlink::GetTraceLevel()
{
    return static_cast<unsigned>(DEBUG_VYX_CAMLINK);
}

int vyxCamlink::traceVPrint(const char* pFormat, va_list pvar)
{
    if (DEBUG_VYX_CAMLINK > 3)
        epicsStdoutPrintf("%s Format: %s\n", "vyxCamlink:traceVPrint", pFormat);
    return pasynTrace->vprint(pasynUserSelf, GetTraceLevel(), pFormat, pvar);
}

// Tells whether a device is held: 0 if so, otherwise -1 with a printed line. It changes no
// parameter.
int vyxCamlink::UpdateADConfigParams()
{
    static const char* functionName = "vyxCamlink::UpdateADConfigParams";
    if (DEBUG_VYX_CAMLINK > 1)
        epicsStdoutPrintf("%s: %s ...\n", functionName, m_CameraName.c_str());
    if (m_pDev)
        return 0;
    epicsStdoutPrintf("%s Error: Framegrabber %s not connected!\n", functionName, m_CameraName.c_str());
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Configuration and connection life cycle

int vyxCamlink::CreateCamera(const char* cameraName, int board, int lane, const char* modelName,
                             const char* clMode, size_t sizeX, size_t sizeY, int maxBuffers,
                             size_t maxMemory, int priority, int stackSize)
{
    static const char* functionName = "vyxCamlink::CreateCamera";
    // All argument checks come before the object is created, because the constructor registers an
    // asyn port and an exit hook that hold on to it.
    if (cameraName == NULL || strlen(cameraName) == 0) {
        errlogPrintf("%s %s: ERROR, NULL or zero length camera name. Check parameters to vyxCamlinkConfig()!\n",
                     driverName, functionName);
        return -1;
    }
    if (CameraFindByName(cameraName) != NULL) {
        errlogPrintf("%s %s: ERROR, Camera name %s already in use!\n", driverName, functionName, cameraName);
        return -1;
    }
    // The board and lane are tested apart from the name, since two names for one lane would have
    // two objects opening the same channel.
    if (IsCameraLaneUsed(static_cast<unsigned>(board), static_cast<unsigned>(lane))) {
        errlogPrintf("%s %s: ERROR, board %d lane %d already in use!\n", driverName, functionName, board, lane);
        return -1;
    }
    if (modelName == NULL || strlen(modelName) == 0) {
        errlogPrintf("%s %s: ERROR, NULL or zero length camera configuration.\n", driverName, functionName);
        return -1;
    }
    if (!IsSaneSensor(sizeX, sizeY)) {
        // %zd with the cast shows a negative size as it was typed: -5 is widened to a huge size_t
        // on the way in and prints as -5 again.
        errlogPrintf("%s %s: ERROR, sensor size %zd x %zd out of range (1 to %zu pixels a side, %zu in all)!\n",
                     driverName, functionName, static_cast<ssize_t>(sizeX), static_cast<ssize_t>(sizeY),
                     maxSensorSide, maxSensorPixels);
        return -1;
    }
    if (DEBUG_VYX_CAMLINK > 0)
        std::cout << "Creating vyxCamlink: " << cameraName << std::endl;

    // asyn refuses a port name that another port (a serial port, a plugin) already has.
    vyxCamlink* pCamera = NULL;
    // An exception is turned into -1 here, so that a bad line in a startup script does not end the
    // IOC.
    try {
        pCamera = new vyxCamlink(cameraName, board, lane, modelName, clMode, sizeX, sizeY,
                                 maxBuffers, maxMemory, priority, stackSize);
    } catch (const std::exception& e) {
        errlogPrintf("%s %s: ERROR, cannot create camera port %s: %s\n", driverName, functionName, cameraName,
                     e.what());
        return -1;
    }
    asynStatus status;
    {
        // This call does not come through asyn, so the lock that asyn would hold around a
        // connection is taken by hand. The braces end it before the camera is registered.
        PortLock portLock(pCamera);
        status = pCamera->ConnectCamera();
    }
    // A failed connection is logged but does not undo the creation. The camera is registered and 0
    // is returned, so its port exists, its records can load, and asyn can connect it later.
    if (status != asynSuccess)
        errlogPrintf("vyxCamlinkConfig failed for camera %s!\n", cameraName);
    CameraAdd(pCamera);
    return 0;
}

// Called by asyn, either for the whole port or for one address. For the whole port, the port is
// announced first, and then ConnectCamera opens the device and announces address 0.
asynStatus vyxCamlink::connect(asynUser* pasynUser)
{
    static const char* functionName = "vyxCamlink::connect";
    ShowThreadLine(0, functionName, m_CameraName);
    // The port as a whole is connected as asynPortDriver connects it; the camera at address 0 apart.
    if (IsWholePort(pasynUser) && !IsAsynConnected(pasynUser) &&
        AnnounceConnection(pasynUser, functionName) != asynSuccess)
        return asynError;
    return ConnectCamera();
}

// Needs the port lock held. Opens the device through Reopen, then tells asyn; the status becomes
// idle only after both have worked.
asynStatus vyxCamlink::ConnectCamera()
{
    static const char* functionName = "vyxCamlink::ConnectCamera";
    ShowThreadLine(0, functionName, m_CameraName);

    // Without this test a second connect request would close and reopen a working device, and
    // exceptionConnect would report an error.
    if (IsAsynConnected(pasynUserSelf)) {
        epicsStdoutPrintf("%s: %s already connected.\n", functionName, m_CameraName.c_str());
        return asynSuccess;
    }

    // The result is not used: it is Reconfigure's, while what counts here is whether a device is
    // held. A failed open leaves m_pDev empty.
    Reopen();
    if (!m_pDev) {
        epicsStdoutPrintf("%s: %s failed to initialize camera!\n", functionName, m_CameraName.c_str());
        return asynError;
    }

    if (AnnounceConnection(pasynUserSelf, functionName) != asynSuccess)
        return asynError;
    if (DEBUG_VYX_CAMLINK > 0)
        epicsStdoutPrintf("%s %s: VYX Framegrabber %s connected!\n", driverName, functionName, m_CameraName.c_str());
    asynPrint(pasynUserSelf, ASYN_TRACE_FLOW, "asynPrint %s %s: VYX Framegrabber %s connected!\n",
              driverName, functionName, m_CameraName.c_str());

    UpdateStatus(ADStatusIdle);
    if (DEBUG_VYX_CAMLINK > 0)
        epicsStdoutPrintf("%s: connected in thread %s ...\n", functionName, epicsThreadGetNameSelf());
    return asynSuccess;
}

// Opens the device and then runs Reconfigure. When the open fails, m_fReopen stays set and
// Reconfigure tries once more, so one connection attempt can open the device twice. The return
// value is that of Reconfigure.
int vyxCamlink::Reopen()
{
    static const char* functionName = "vyxCamlink::Reopen";
    ShowThreadLine(0, functionName, m_CameraName);

    int status;
    {
        MutexGuard reconfigLock(m_reconfigLock);
        UpdateStatus(ADStatusInitializing);
        // Cleared before the work and not after it, so that a request raised while _Reopen runs
        // survives and is reported below.
        m_fReopen = false;
        status = _Reopen();
        if (status != 0) {
            if (DEBUG_VYX_CAMLINK > 0)
                epicsStdoutPrintf("%s: _Reopen error %d\n", functionName, status);
            // Tells Reconfigure that there is still no usable device.
            m_fReopen = true;
        }
    }
    if (status != 0)
        asynPrint(pasynUserSelf, ASYN_TRACE_ERROR, "%s %s: Reopen error! errorMsg=%s\n",
                  driverName, functionName, pasynUserSelf->errorMessage);
    else if (m_fReopen)
        asynPrint(pasynUserSelf, ASYN_TRACE_ERROR, "%s %s: Reopen succeeded, but Reopen flag has already been set again!\n",
                  driverName, functionName);
    // Called with m_reconfigLock released; Reconfigure takes it again after it has stopped any
    // acquisition.
    return Reconfigure();
}

int vyxCamlink::Reconfigure()
{
    static const char* functionName = "vyxCamlink::Reconfigure";
    ShowThreadLine(0, functionName, m_CameraName);
    // _Reconfigure cancels the image callback and stops the trigger: an acquisition that runs
    // ends first as a stop ends it, so that Acquire never reads 1 without images.
    if (m_fAcquireMode)
        SetAcquireMode(0);

    int status;
    {
        MutexGuard reconfigLock(m_reconfigLock);
        // On failure the status stays at initializing, because the return for an error comes
        // before the change to idle.
        UpdateStatus(ADStatusInitializing);
        // The result of this retry is not looked at: if it fails, m_pDev is empty and _Reconfigure
        // returns -1 for that reason.
        if (m_fReopen) {
            m_fReopen = false;
            _Reopen();
        }
        // Lowered before _Reconfigure runs, so that a change requested in the meantime raises it
        // again and is noticed at the end.
        m_fReconfig = false;
        status = _Reconfigure();
        if (status != 0)
            m_fReconfig = true;
        if (DEBUG_VYX_CAMLINK > 0)
            epicsStdoutPrintf("%s: %s done in thread %s\n", functionName, m_CameraName.c_str(), epicsThreadGetNameSelf());
    }
    if (status != 0) {
        asynPrint(pasynUserSelf, ASYN_TRACE_ERROR, "%s %s: Reconfigure error! errorMsg=%s\n",
                  driverName, functionName, pasynUserSelf->errorMessage);
        return -1;
    }
    // Also posts the parameters that _Reconfigure set, since that method makes no callbacks of its
    // own.
    UpdateStatus(ADStatusIdle);
    // Counts successful reconfigurations only. The new count is set after the callback above, so
    // it goes out with the next one.
    ++m_ReCfgCnt;
    setIntegerParam(CamlinkReCfgCnt, static_cast<int>(m_ReCfgCnt));
    if (m_fReconfig)
        asynPrint(pasynUserSelf, ASYN_TRACE_ERROR, "%s %s: Reconfigure succeeded, but Reconfig flag has already been set again!\n",
                  driverName, functionName);
    return 0;
}

// Needs a device in m_pDev. The strings are also kept as members, because report and the startup
// lines print them when no device may be held.
void vyxCamlink::PublishVersions()
{
    m_DrvVersion = m_pDev->GetDrvVersion();
    setStringParam(CamlinkDrvVersion, m_DrvVersion.c_str());
    m_LibVersion = m_pDev->GetLibVersion();
    setStringParam(CamlinkLibVersion, m_LibVersion.c_str());
}

// The caller holds m_reconfigLock. Returns 0 with an open device in m_pDev, or -1 with m_pDev
// empty; a device that is not connected is not kept.
int vyxCamlink::_Reopen()
{
    static const char* functionName = "vyxCamlink::_Reopen";
    if (m_pDev) {
        // The old device is closed and released before a new one is made for the same board and
        // lane, so the camera does not hold two at once.
        m_pDev->disconnect();
        m_pDev.reset();
        if (DEBUG_VYX_CAMLINK > 0)
            epicsStdoutPrintf("%s: %s old Dev closed.\n", functionName, m_CameraName.c_str());
    }
    if (DEBUG_VYX_CAMLINK > 0)
        epicsStdoutPrintf("%s: %s Reopening Dev ...\n", functionName, m_CameraName.c_str());

    m_pDev = vyxClDev::create(m_board, m_lane);
    // A device whose image channel is not open delivers no image: the camera takes it only once
    // the channel has opened, at a later connection.
    if (!m_pDev->IsConnected()) {
        m_pDev.reset();
        asynPrint(pasynUserSelf, ASYN_TRACE_FLOW, "%s %s: ERROR, Unable to open camera for vyxCamlink card %u, lane %u\n",
                  driverName, functionName, m_board, m_lane);
        return -1;
    }

    // Set only once the device is known to be open; they are posted by the status update that
    // follows in Reconfigure.
    setStringParam(ADModel, m_CameraModel.c_str());
    setStringParam(ADManufacturer, m_CameraClass.c_str());
    setStringParam(CamlinkClass, m_CameraClass.c_str());
    setStringParam(CamlinkInfo, m_CameraInfo.c_str());
    PublishVersions();

    epicsStdoutPrintf("vyxCamlink Driver  version: %s\n", m_DrvVersion.c_str());
    epicsStdoutPrintf("vyxCamlink Library version: %s\n", m_LibVersion.c_str());
    epicsStdoutPrintf("board %d, Chan %d, Mode: %s\n", static_cast<int>(m_board), static_cast<int>(m_lane),
                      CamlinkModeToString(m_CamlinkMode));
    if (DEBUG_VYX_CAMLINK > 0) {
        epicsStdoutPrintf("%s %s: %s framegrabber opened on card %u, ch %u\n",
                          driverName, functionName, m_CameraName.c_str(), m_board, m_lane);
        asynPrint(pasynUserSelf, ASYN_TRACEIO_DRIVER, "%s %s: %s framegrabber opened on card %u, ch %u\n",
                  driverName, functionName, m_CameraName.c_str(), m_board, m_lane);
    }
    return 0;
}

// The caller holds m_reconfigLock and has ended any acquisition. Fails only when there is no
// device or a reopen is pending; otherwise it stops the image flow and publishes the camera's
// description and the requested settings.
int vyxCamlink::_Reconfigure()
{
    static const char* functionName = "vyxCamlink::_Reconfigure";
    if (!m_pDev || m_fReopen) {
        // Leaves a note for the next Reconfigure, which then opens the device before it tries this
        // again.
        m_fReopen = true;
        return -1;
    }
    ShowThreadLine(0, functionName, m_CameraName);

    // Stops the flow of images. Nothing in this method turns it on again: that takes
    // EnableImageCallbacks, through a new start.
    m_pDev->setTriggerEnable(0, false);
    m_pDev->cancelImageCallbacks();

    PublishVersions();
    if (DEBUG_VYX_CAMLINK > 0)
        epicsStdoutPrintf("%s: Driver Version %s, Lib Version %s\n", functionName,
                          m_DrvVersion.c_str(), m_LibVersion.c_str());

    setStringParam(ADModel, m_ModelName.c_str());
    setIntegerParam(ADMaxSizeX, static_cast<int>(m_ClMaxWidth));
    setIntegerParam(ADMaxSizeY, static_cast<int>(m_ClMaxHeight));

    // The offsets are left out of this group because their default is 0, the same as the value an
    // unset parameter reads as.
    DefaultUnsetGeometry(ADBinX, m_BinX, m_BinXReq, 1);
    DefaultUnsetGeometry(ADBinY, m_BinY, m_BinYReq, 1);
    DefaultUnsetGeometry(ADSizeX, m_SizeX, m_SizeXReq, m_ClMaxWidth);
    DefaultUnsetGeometry(ADSizeY, m_SizeY, m_SizeYReq, m_ClMaxHeight);

    // With the 12 bits set in the constructor this gives NDUInt16. AllocNDArray makes the same
    // choice by itself, so the two have to be changed together. Above 16 bits the parameter keeps
    // its value.
    if (m_ClNumBits <= 8)
        setIntegerParam(NDDataType, NDUInt8);
    else if (m_ClNumBits <= 16)
        setIntegerParam(NDDataType, NDUInt16);
#ifdef ND_HAS_BITS_PER_PIXEL
    setIntegerParam(NDBitsPerPixel, static_cast<int>(m_ClNumBits));
#endif

    setIntegerParam(CamlinkHTaps, m_ClHTaps);
    setIntegerParam(CamlinkVTaps, m_ClVTaps);

    // The Ser parameters get the requests, not the values in force. setIntegerParam only stores
    // them and does not go through writeInt32, so m_SizeX and the others stay as they are until a
    // Ser parameter is written.
    setIntegerParam(SerTriggerMode, m_TriggerModeReq);
    setIntegerParam(SerBinX, static_cast<int>(m_BinXReq));
    setIntegerParam(SerBinY, static_cast<int>(m_BinYReq));
    setIntegerParam(SerMinX, static_cast<int>(m_MinXReq));
    setIntegerParam(SerMinY, static_cast<int>(m_MinYReq));
    setIntegerParam(SerSizeX, static_cast<int>(m_SizeXReq));
    setIntegerParam(SerSizeY, static_cast<int>(m_SizeYReq));
    return 0;
}

// Gives a size or binning that is still 0 a usable value, in the setting, the request and the
// parameter together. On a first connection ADSizeX reads 0 and takes the sensor width; on later
// ones a width the user has chosen is kept.
void vyxCamlink::DefaultUnsetGeometry(int param, size_t& actual, size_t& request, size_t defaultValue)
{
    // A parameter without a value reads as 0 and gets its default.
    int value = 0;
    getIntegerParam(param, &value);
    if (value != 0)
        return;
    actual = request = defaultValue;
    setIntegerParam(param, static_cast<int>(defaultValue));
}

// Closes the camera, posts the new status, then tells asyn. The parameters are posted while asyn
// still counts the address as connected.
asynStatus vyxCamlink::disconnect(asynUser* pasynUser)
{
    static const char* functionName = "vyxCamlink::disconnect";
    DisconnectCamera();
    // Comes after DisconnectCamera, which stops acquisition and in doing so sets the status to
    // idle; the other way round the port would read as idle.
    UpdateStatus(ADStatusDisconnected);
    asynPrint(pasynUser, ASYN_TRACE_FLOW, "asynPrint %s %s: VYX Framegrabber disconnected %s\n",
              driverName, functionName, m_CameraName.c_str());
    if (DEBUG_VYX_CAMLINK > 0)
        epicsStdoutPrintf("%s %s: VYX Framegrabber %s 0 disconnected!\n", driverName, functionName, m_CameraName.c_str());
    callParamCallbacks(0, 0);
    AnnounceDisconnection(pasynUser, functionName);
    // The camera at address 0 goes down with the port, so that asyn's reconnect of the port
    // connects it again.
    if (IsWholePort(pasynUser) && IsAsynConnected(pasynUserSelf))
        AnnounceDisconnection(pasynUserSelf, functionName);
    return asynSuccess;
}

// Stops acquisition and closes the device, but keeps the device object; the next _Reopen releases
// it. asyn is not told here, that is the caller's part.
asynStatus vyxCamlink::DisconnectCamera()
{
    static const char* functionName = "vyxCamlink::DisconnectCamera";
    if (DEBUG_VYX_CAMLINK > 0)
        epicsStdoutPrintf("%s %s: disconnecting camera %s\n", driverName, functionName, m_CameraName.c_str());
    asynPrint(pasynUserSelf, ASYN_TRACE_FLOW, "asynPrint %s %s: disconnecting camera %s\n",
              driverName, functionName, m_CameraName.c_str());
    // Done while the device is still open, so that the callback can be cancelled and the trigger
    // switched off on it.
    SetAcquireMode(0);
    MutexGuard reconfigLock(m_reconfigLock);
    if (m_pDev)
        m_pDev->disconnect();
    return asynSuccess;
}

// ---------------------------------------------------------------------------------------------
// Acquisition and image delivery

asynStatus vyxCamlink::SetAcquireMode(int fAcquire)
{
    static const char* functionName = "vyxCamlink::SetAcquireMode";
    // Starting takes m_reconfigLock so that it cannot overlap a reconfiguration. Stopping does not
    // take it. ProcessImage stops from inside the image callback when the last image has been
    // handled, so a stop has to work on that thread with the port lock held.
    if (fAcquire) {
        MutexGuard reconfigLock(m_reconfigLock);
        if (DEBUG_VYX_CAMLINK > 0)
            epicsStdoutPrintf("%s: Starting acquisition on camera %s\n", functionName, m_CameraName.c_str());
        // The count is set before images can arrive, because the first one already counts it down.
        UpdateAcquireCount();
        m_fAcquireMode = true;
        if (DEBUG_VYX_CAMLINK > 1)
            epicsStdoutPrintf("%s: Enabling ImageCallbacks on camera %s\n", functionName, m_CameraName.c_str());
        EnableImageCallbacks();
    } else {
        if (DEBUG_VYX_CAMLINK > 1)
            epicsStdoutPrintf("%s: Stopping acquisition on camera %s\n", functionName, m_CameraName.c_str());
        // A stop is valid without a device, for instance when a camera that failed to connect is
        // disconnected.
        if (m_pDev) {
            m_pDev->cancelImageCallbacks();
            m_pDev->setTriggerEnable(0, false);
        }
        m_fAcquireMode = false;
        // Clears what was left of an interrupted series. The next start works out a full count
        // from the image mode and the number of images.
        m_acquireCount = 0;
        UpdateStatus(ADStatusIdle);
    }
    // The parameter follows the driver's own flag. It is not posted here: writeInt32 and
    // ProcessImage make the callback after this returns.
    setIntegerParam(ADAcquire, m_fAcquireMode ? 1 : 0);
    return asynSuccess;
}

// asyn hands device support's write to the driver even while the camera's address stays
// disconnected: a start there is refused, since the reconnection would end it.
asynStatus vyxCamlink::WriteAcquire(asynUser* pasynUser, int value)
{
    static const char* functionName = "vyxCamlink::writeInt32";
    // A stop goes through whether or not asyn counts the camera as connected.
    if (value == 0 || IsAsynConnected(pasynUserSelf))
        return SetAcquireMode(value);
    epicsSnprintf(pasynUser->errorMessage, pasynUser->errorMessageSize,
                  "%s: %s camera not connected, acquisition not started!", functionName, m_CameraName.c_str());
    errlogPrintf("%s\n", pasynUser->errorMessage);
    asynPrint(pasynUser, ASYN_TRACE_ERROR, "%s\n", pasynUser->errorMessage);
    // Stored as written, then as it stays, so that the callback takes the writing record back to 0.
    setIntegerParam(ADAcquire, value);
    // asynPortDriver calls back only for parameters that were marked as changed. Storing 0 over 0
    // would mark nothing; going from 0 to 1 to 0 marks the parameter, and writeInt32 then posts
    // the 0.
    setIntegerParam(ADAcquire, 0);
    return asynError;
}

// Does nothing without a device. Calling it again simply repeats the request and the trigger
// setting.
void vyxCamlink::EnableImageCallbacks()
{
    if (!m_pDev)
        return;
    // The callback is registered before the trigger is switched on, so that the first triggered
    // image has a receiver.
    m_pDev->requestImageCallbacks(this, ProcessImageCallback);
    m_pDev->setTriggerEnable(0, true);
}

// Keeps the member and the parameter equal and posts the value. The next image continues from what
// was set: after a client writes 0, it is counted as 1.
asynStatus vyxCamlink::SetArrayCounter(int value)
{
    m_ArrayCounter = value;
    asynStatus status = setIntegerParam(NDArrayCounter, m_ArrayCounter);
    if (status != asynSuccess)
        return status;
    return callParamCallbacks(0, 0);
}

asynStatus vyxCamlink::IncrArrayCounter()
{
    return SetArrayCounter(m_ArrayCounter + 1);
}

// The plain function handed to the device as its callback. The context is the camera passed by
// EnableImageCallbacks. A null m_ImageDataPtr stands for a time-out, and the result of
// ProcessImage is not passed on.
int ProcessImageCallback(void* pClient, ImageCbInfo* pInfo)
{
    if (DEBUG_VYX_CAMLINK > 3) {
        const int pulseID = static_cast<int>(PulseID(pInfo->m_tsImage));
        if (pInfo->m_ImageDataPtr)
            epicsStdoutPrintf("ProcessImageCallback: %u bytes, pulseID %d\n", pInfo->m_ImageDataPtr->size(), pulseID);
        else
            epicsStdoutPrintf("ProcessImageCallback: Null Image, pulseID %d\n", pulseID);
    }
    // A cancellation racing this image leaves a null context: the image is dropped.
    if (pClient)
        static_cast<vyxCamlink*>(pClient)->ProcessImage(pInfo);
    return 0;
}

// Handles one image or time-out: counts it down, copies it into a pool array, delivers it, and
// ends acquisition when the count is used up. Its return value carries no weight, as the callback
// ignores it.
int vyxCamlink::ProcessImage(ImageCbInfo* pInfo)
{
    static const char* functionName = "vyxCamlink::ProcessImage";
    // The device calls this on a thread that asyn knows nothing about, so the lock is taken here.
    // It must be held exactly once, because SubmitNDArray releases one level while the plugins
    // run.
    PortLock portLock(this);
    if (!m_pDev)
        return 0;
    int pulseID = static_cast<int>(PulseID(pInfo->m_tsImage));

    UpdateStatus(ADStatusSaving);
    if (m_fReconfig) {
        epicsStdoutPrintf("%s: TODO: Reconfig flag still active!\n", functionName);
        m_fReconfig = false;
    }
    // For a series of three the count goes 3, 2, 1, 0 and the third image ends it. A continuous
    // run stays at -1. Counting happens before the test for a missing image, so a time-out uses up
    // one of the series too.
    if (m_acquireCount > 0)
        --m_acquireCount;

    if (!pInfo->m_ImageDataPtr) {
        if (DEBUG_VYX_CAMLINK > 3)
            epicsStdoutPrintf("%s: Image Timeout: Failed to acquire image!\n", functionName);
        UpdateStatus(ADStatusError);
        return asynError;
    }

    if (DEBUG_VYX_CAMLINK > 2)
        epicsStdoutPrintf("%s: Processing pulseID %d\n", functionName, pulseID);
    UpdateStatus(ADStatusReadout);

    // When the pool has no array to give, the image is dropped, but the counters and the
    // end-of-series test below still run, so acquisition does not hang.
    NDArray* pArray = AllocNDArray();
    if (pArray != NULL) {
        if (LoadNDArray(pArray, pInfo) != 0) {
            epicsStdoutPrintf("%s: LoadNDArray error for pulseID %d\n", functionName, pulseID);
            // Returns the array to the pool, as nothing else refers to it yet. The previous good
            // image stays in m_pNDArray.
            pArray->release();
        } else {
            if (DEBUG_VYX_CAMLINK > 4)
                pArray->report(epicsGetStdout(), DEBUG_VYX_CAMLINK);
            // m_pNDArray holds a reference to the last delivered array. It is released before the
            // new one is submitted, and cleared, because SubmitNDArray gives up the port lock and
            // a stale pointer would be visible to other threads.
            if (m_pNDArray != NULL) {
                m_pNDArray->release();
                m_pNDArray = NULL;
            }
            SubmitNDArray(pArray, &pInfo->m_tsImage, pulseID);
            // The reference obtained from the pool passes to m_pNDArray here, so the array is not
            // released until the next image replaces it.
            m_pNDArray = pArray;
        }
    }

    // Counts images that carried data, including those that found no array or were too short;
    // time-outs returned earlier.
    int numImagesCounter = 0;
    getIntegerParam(ADNumImagesCounter, &numImagesCounter);
    setIntegerParam(ADNumImagesCounter, numImagesCounter + 1);

    // Read again after delivery, when the lock was given up for a while: a stop made by a client
    // in that time has set the count to 0 and also ends here. Stopping twice does no harm.
    if (m_acquireCount == 0) {
        SetAcquireMode(0);
        if (DEBUG_VYX_CAMLINK > 0) {
            epicsStdoutPrintf("%s: Image acquisition completed in thread %s\n", functionName, epicsThreadGetNameSelf());
            asynPrint(pasynUserSelf, ASYN_TRACEIO_DRIVER, "%s: Image acquisition completed in thread %s\n",
                      functionName, epicsThreadGetNameSelf());
        }
    }

    // Runs after delivery and its result is not used, so an image with a repeated time stamp is
    // still passed on. The call remembers the stamp and writes trace lines.
    CkDupTimeStamp(&pInfo->m_tsImage, &pulseID);
    // Posts the image counter and, after the last image, Acquire going back to 0.
    callParamCallbacks(0, 0);
    return 0;
}

// Returns an array with one reference that the caller must release or keep, or NULL when no array
// or no memory could be had. The buffer is sized for the full window, and the dimensions are then
// trimmed to the part that lies on the sensor.
NDArray* vyxCamlink::AllocNDArray()
{
    static const char* functionName = "vyxCamlink::AllocNDArray";
    size_t dims[2] = {m_SizeX, m_SizeY};
    if (dims[0] == 0) {
        epicsStdoutPrintf("%s: Error GetSizeX() returned 0\n", functionName);
        dims[0] = 1024;
    }
    if (dims[1] == 0) {
        epicsStdoutPrintf("%s: Error GetSizeY() returned 0\n", functionName);
        dims[1] = 1024;
    }
    // Up to 8 bits fit one byte per pixel; the 12 bits set at construction need two.
    const NDDataType_t dataType = m_ClNumBits < 9 ? NDUInt8 : NDUInt16;

    // A data size of 0 and a NULL buffer make the pool work out the size from the dimensions and
    // supply the memory.
    NDArray* pArray = pNDArrayPool->alloc(2, dims, dataType, 0, NULL);
    if (pArray == NULL) {
        errlogPrintf("%s: NULL NDArray ptr!\n", functionName);
        return NULL;
    }
    if (pArray->pData == NULL) {
        // The array itself was obtained, so its reference has to be given back before reporting
        // failure.
        pArray->release();
        errlogPrintf("%s: NULL NDArray->pData!\n", functionName);
        return NULL;
    }

    pArray->ndims = 2;
#ifdef ND_HAS_BITS_PER_PIXEL
    pArray->bitsPerPixel = static_cast<int>(m_ClNumBits);
#endif
    // With a sensor 1024 wide, an offset of 256 and a size of 1024, the array claims 1024 - 256 =
    // 768 columns. SetOffset refuses an offset beyond the last column, so the subtraction leaves
    // at least 1 and does not wrap.
    pArray->dims[0].size    = std::min(m_SizeX, m_ClMaxWidth - m_MinX);
    pArray->dims[0].offset  = m_MinX;
    pArray->dims[0].binning = static_cast<int>(m_BinX);
    pArray->dims[1].size    = std::min(m_SizeY, m_ClMaxHeight - m_MinY);
    pArray->dims[1].offset  = m_MinY;
    pArray->dims[1].binning = static_cast<int>(m_BinY);

    if (DEBUG_VYX_CAMLINK > 3)
        epicsStdoutPrintf("%s: %u bit pixels, %zux%zu from offset (%zu,%zu)\n", functionName, m_ClNumBits,
                          pArray->dims[0].size, pArray->dims[1].size, pArray->dims[0].offset, pArray->dims[1].offset);
    return pArray;
}

// Returns 0 once the array's claimed pixels are filled, or -1 for an image that is too short. The
// array stays the caller's in both cases; ProcessImage releases it on -1.
int vyxCamlink::LoadNDArray(NDArray* pArray, ImageCbInfo* pInfo)
{
    static const char* functionName = "vyxCamlink::LoadNDArray";
    assert(pArray != NULL && pArray->pData != NULL);
    assert(pInfo != NULL && pInfo->m_ImageDataPtr);
    if (DEBUG_VYX_CAMLINK > 4) {
        epicsStdoutPrintf("%s: DMA   size %zu x %zu pixels, %u bits/pixel\n", functionName,
                          m_ClCurWidth, m_ClCurHeight, m_ClNumBits);
        epicsStdoutPrintf("%s: Image size %zu x %zu pixels, offset(%zu,%zu)\n", functionName,
                          m_SizeX, m_SizeY, m_MinX, m_MinY);
    }

    // The only copy of the pixels: from the frame's buffers straight into the pool array.
    kavel::interfaces::stream::FrameIterator iter = pInfo->m_ImageDataPtr->begin();
    // The smaller of the two sizes bounds the copy: an image longer than the buffer is cut off and
    // cannot write past the array's end.
    size_t remaining = std::min(static_cast<size_t>(pInfo->m_ImageDataPtr->size()), pArray->dataSize);
    epicsUInt8* pDest = static_cast<epicsUInt8*>(pArray->pData);
    while (remaining > 0) {
        // A frame may be spread over several buffers, and a piece ends where the current buffer
        // ends. An image of 2500 bytes in buffers of 1000 is copied as 1000, 1000 and 500.
        const size_t piece = std::min(static_cast<size_t>(iter.remBuffer()), remaining);
        // Without this exit, a frame whose buffers run out before its stated size would keep the
        // loop going forever.
        if (piece == 0)
            break;
        if (DEBUG_VYX_CAMLINK > 5)
            epicsStdoutPrintf("%s: memcpy to %p size %u bytes from %p\n", functionName,
                              static_cast<void*>(pDest), static_cast<unsigned>(piece), static_cast<const void*>(iter.ptr()));
        memcpy(pDest, iter.ptr(), piece);
        pDest += piece;
        remaining -= piece;
        // Moves the iterator by what was copied, which takes it into the next buffer once the
        // current one is used up.
        iter += static_cast<uint32_t>(piece);
    }

    // An image shorter than the pixels the array claims would leave stale pixels in it.
    const size_t copied = static_cast<size_t>(pDest - static_cast<epicsUInt8*>(pArray->pData));
    // The comparison uses the trimmed dimensions, not the buffer size. An array of 640 x 480
    // two-byte pixels claims 614400 bytes, so an image of 600000 bytes is refused and one of
    // 614400 or more is accepted.
    const size_t claimed = ClaimedBytes(pArray);
    if (copied < claimed) {
        epicsStdoutPrintf("%s: %s image of %zu bytes is shorter than its array of %zu bytes!\n", functionName,
                          m_CameraName.c_str(), copied, claimed);
        return -1;
    }
    return 0;
}

// Stamps the array, counts it and passes it to the plugins. The caller holds the port lock once
// and keeps its reference to the array throughout; a plugin that needs the array longer reserves
// its own.
int vyxCamlink::SubmitNDArray(NDArray* pArray, const epicsTimeStamp* pTimeStamp, int pulseID)
{
    static const char* functionName = "vyxCamlink::SubmitNDArray";
    UpdateStatus(ADStatusSaving);
    if (pArray == NULL)
        return 0;
    if (DEBUG_VYX_CAMLINK > 3)
        epicsStdoutPrintf("%s: Timestamp image w/ pulseID %d, 0x%X\n", functionName, pulseID, static_cast<unsigned>(pulseID));

    // Plugins see the pulse ID as the unique ID, so it repeats after 131072 values and does not
    // count images; NDArrayCounter does that.
    pArray->uniqueId = pulseID;
    pArray->epicsTS = *pTimeStamp;
    // EPICS counts seconds from 1990 and POSIX from 1970, 631152000 seconds apart. A stamp of
    // 1000000000 s and 500000000 ns becomes 1631152000.5.
    const epicsUInt32 posixSeconds = pTimeStamp->secPastEpoch + POSIX_TIME_AT_EPICS_EPOCH;
    pArray->timeStamp = posixSeconds + pTimeStamp->nsec * 1e-9;

    // Posted before the plugins run, so the counter already includes the image they receive.
    IncrArrayCounter();

    int arrayCallbacks = 0;
    getIntegerParam(NDArrayCallbacks, &arrayCallbacks);
    if (arrayCallbacks) {
        // The plugins are called without the port lock.
        unlock();
        if (DEBUG_VYX_CAMLINK > 3)
            epicsStdoutPrintf("%s: Processing image callbacks ...\n", functionName);
        // A plugin may call back into this driver or wait for a thread that needs the port, which
        // could deadlock with the lock held. In this interval a client's write can change the
        // driver's state.
        doCallbacksGenericPointer(pArray, NDArrayData, 0);
        // Taken again because the rest of ProcessImage, and the release at the end of its scope,
        // expect to hold it.
        lock();
    }
    if (DEBUG_VYX_CAMLINK > 3)
        epicsStdoutPrintf("%s: Processing parameter callbacks ...\n", functionName);
    callParamCallbacks();
    return 0;
}

// Returns 0 for a new and valid stamp, and -1 for a missing one, a repeated one or an invalid
// pulse ID. The pulse ID is handed back for a new stamp even when it is invalid, but not for a
// repeated one.
int vyxCamlink::CkDupTimeStamp(const epicsTimeStamp* pTimeStamp, int* pPulseID)
{
    static const char* functionName = "vyxCamlink::CkDupTimeStamp";
    if (pTimeStamp == NULL)
        return -1;
    const int pulseID = static_cast<int>(PulseID(*pTimeStamp));
    // In free run the stamp is recorded and accepted without either test. It is still stored, so
    // that a later change to a triggered mode compares with the latest image.
    if (m_TriggerMode == TRIGMODE_FREERUN) {
        m_priorTimeStamp = *pTimeStamp;
        if (pPulseID)
            *pPulseID = pulseID;
        return 0;
    }
    char timeText[32];
    if (pTimeStamp->secPastEpoch == m_priorTimeStamp.secPastEpoch && pTimeStamp->nsec == m_priorTimeStamp.nsec) {
        // The text is formatted in the argument list, so the mask is tested first to spare that
        // work for every image while tracing is off.
        if (IsFlowTraced(pasynUserSelf))
            asynPrint(pasynUserSelf, ASYN_TRACE_FLOW, "%s: Duplicate TimeStamp %s, pulseID %d\n", functionName,
                      imageTimeText(timeText, sizeof(timeText), "%02H:%02M:%02S.%3f", *pTimeStamp), pulseID);
        return -1;
    }
    m_priorTimeStamp = *pTimeStamp;
    if (pPulseID)
        *pPulseID = pulseID;
    // All 17 bits set, 0x1ffff or 131071, marks a stamp without a usable pulse ID.
    if (static_cast<epicsUInt32>(pulseID) == pulseIdMask) {
        if (IsFlowTraced(pasynUserSelf))
            asynPrint(pasynUserSelf, ASYN_TRACE_FLOW, "%s: TimeStamp %s, invalid pulseID 0x%X\n", functionName,
                      imageTimeText(timeText, sizeof(timeText), "%H:%M:%S.%04f", *pTimeStamp),
                      static_cast<unsigned>(pulseID));
        return -1;
    }
    return 0;
}

// Returns -1, without enabling images, if a reconfiguration is pending or acquisition is no longer
// wanted after the wait.
int vyxCamlink::StartAcquisition()
{
    SetupROI();
    // Blocks the calling thread for a quarter of a second. The flags are read after it and not
    // before, so that a stop or a changed setting during the wait is honoured.
    epicsThreadSleep(0.25);
    if (m_fReconfig || !m_fAcquireMode)
        return -1;
    // Reset before the callbacks are enabled, so that the first image is counted as 1.
    setIntegerParam(ADNumImagesCounter, 0);
    UpdateStatus(ADStatusAcquire);
    EnableImageCallbacks();
    return 0;
}

// Works out the window the frame grabber delivers and prints it with the skips. The skips are
// local and go no further than the printed line.
int vyxCamlink::SetupROI()
{
    static const char* functionName = "vyxCamlink::SetupROI";
    // A tap count of 0 or less is taken as 1, which avoids a division by zero below.
    const size_t hTaps = m_ClHTaps > 0 ? static_cast<size_t>(m_ClHTaps) : 1;
    const size_t vTaps = m_ClVTaps > 0 ? static_cast<size_t>(m_ClVTaps) : 1;
    const bool fullSensor = m_MinX == 0 && m_MinY == 0 && m_SizeX == m_ClMaxWidth && m_SizeY == m_ClMaxHeight;
    const size_t width = fullSensor ? m_ClMaxWidth : m_SizeX;
    const size_t height = fullSensor ? m_ClMaxHeight : m_SizeY;
    // Rounds up to a whole number of taps: with 2 taps, 641 columns become (641 + 1) / 2 * 2 =
    // 642, and 640 stay 640.
    m_ClCurWidth = (width + hTaps - 1) / hTaps * hTaps;
    m_ClCurHeight = (height + vTaps - 1) / vTaps * vTaps;
    // A hardware region already starts at the offset, so nothing is skipped. Without one (value 0)
    // the offset is what has to be skipped.
    const size_t hSkip = m_HwHRoi ? 0 : m_MinX;
    const size_t vSkip = m_HwVRoi ? 0 : m_MinY;
    epicsStdoutPrintf("%s: %s window %zu x %zu, skip (%zu,%zu)\n", functionName, m_CameraName.c_str(),
                      m_ClCurWidth, m_ClCurHeight, hSkip, vSkip);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Parameter reads and writes

const char* vyxCamlink::ParamName(int index)
{
    const char* paramName = NULL;
    // An unknown index gives a fixed text instead of NULL, so callers can put the result into a %s
    // format unchecked.
    if (getParamName(index, &paramName) != asynSuccess || paramName == NULL)
        return "unknownReason";
    return paramName;
}

asynStatus vyxCamlink::readInt32(asynUser* pasynUser, epicsInt32* pValueRet)
{
    static const char* functionName = "vyxCamlink::readInt32";
    const int function = pasynUser->reason;
    const char* paramName = ParamName(function);
    // The pool's buffer counts are left out of the debug line, which would otherwise fill up when
    // they are read regularly.
    if (DEBUG_VYX_CAMLINK > 5 && function != NDPoolAllocBuffers && function != NDPoolFreeBuffers)
        epicsStdoutPrintf("%s: Reason %d %s\n", functionName, function, paramName);
    asynPrint(pasynUser, ASYN_TRACE_FLOW, "%s: Reason %d %s\n", functionName, function, paramName);

    // RequestTriggerMode changes the member and not the parameter, so the parameter library can be
    // behind. Both trigger modes are therefore answered from the members.
    if (function == SerTriggerMode) {
        *pValueRet = m_TriggerModeReq;
        return asynSuccess;
    }
    if (function == ADTriggerMode) {
        *pValueRet = m_TriggerMode;
        return asynSuccess;
    }
    return asynNDArrayDriver::readInt32(pasynUser, pValueRet);
}

// Works out the count afresh from the parameters. Called at a start, and also when the mode or the
// number is changed during a run, where it restarts the count.
void vyxCamlink::UpdateAcquireCount()
{
    int imageMode = 0;
    int numImages = 0;
    getIntegerParam(ADImageMode, &imageMode);
    getIntegerParam(ADNumImages, &numImages);
    m_acquireCount = AcquireCountFor(imageMode, numImages, m_acquireCount);
}

// Stores an image mode or image number and restarts the count if it changed. countFormat must take
// a string and then an int, in that order.
asynStatus vyxCamlink::WriteAcquireCountParam(int param, int value, const char* countFormat)
{
    int stored = 0;
    const asynStatus readStatus = getIntegerParam(param, &stored);
    // A value that was never stored differs from every value, so the first write is kept.
    if (readStatus == asynSuccess && value == stored)
        return readStatus;
    // Stored first, because UpdateAcquireCount reads the parameter back. If 4 of 10 images have
    // been taken, writing 20 lets 20 more come, while writing 10 again leaves the remaining 6.
    const asynStatus status = setIntegerParam(param, value);
    UpdateAcquireCount();
    if (DEBUG_VYX_CAMLINK > 0)
        epicsStdoutPrintf(countFormat, "vyxCamlink::writeInt32", m_acquireCount);
    return status;
}

// Sorts a write by its parameter. The AD geometry and trigger parameters only record a request,
// the Ser ones change the value in force, and the remaining base class parameters go to ADDriver.
// Enumerated results of the int-returning methods are cast back to asynStatus.
asynStatus vyxCamlink::writeInt32(asynUser* pasynUser, epicsInt32 value)
{
    static const char* functionName = "vyxCamlink::writeInt32";
    const int function = pasynUser->reason;
    const char* paramName = ParamName(function);
    if (DEBUG_VYX_CAMLINK > 1)
        epicsStdoutPrintf("%s: Reason %d %s, value %d\n", functionName, function, paramName, value);
    asynPrint(pasynUser, ASYN_TRACE_FLOW, "%s: Reason %d %s, value %d\n", functionName, function, paramName, value);

    // writeInt32 widens with the sign: a negative size or offset arrives as a very large one.
    const size_t sizeValue = static_cast<size_t>(static_cast<long>(value));
    // A negative binning turns into a large positive number here, so the test for 0 in RequestBin
    // and SetBin does not catch it.
    const unsigned binValue = static_cast<unsigned>(value);
    asynStatus status = asynSuccess;
    // Cleared by branches that only set a member or do not know the parameter; those report
    // success.
    bool storeEnd = true;

    // The order of the tests matters. The base class parameters treated specially have to come
    // before the test against CamlinkClass, which catches all lower indices; below it, only this
    // driver's own parameters remain.
    if (function == ADAcquire)                  status = WriteAcquire(pasynUser, value);
    else if (function == ADBinX)                status = static_cast<asynStatus>(RequestBinX(binValue));
    else if (function == ADBinY)                status = static_cast<asynStatus>(RequestBinY(binValue));
    else if (function == ADMinX)                status = static_cast<asynStatus>(RequestMinX(sizeValue));
    else if (function == ADMinY)                status = static_cast<asynStatus>(RequestMinY(sizeValue));
    else if (function == ADSizeX)               status = static_cast<asynStatus>(RequestSizeX(sizeValue));
    else if (function == ADSizeY)               status = static_cast<asynStatus>(RequestSizeY(sizeValue));
    else if (function == ADTriggerMode)         status = static_cast<asynStatus>(RequestTriggerMode(value));
    else if (function == ADImageMode)           status = WriteAcquireCountParam(ADImageMode, value,
                                                                            "%s: Setting acquire count to %d\n");
    else if (function == ADNumImages)           status = WriteAcquireCountParam(ADNumImages, value,
                                                                            "%s: Updating acquire count to %d\n");
    else if (function == NDArrayCounter)        status = SetArrayCounter(value);
    else if (function < CamlinkClass)           status = ADDriver::writeInt32(pasynUser, value);
    else if (function == CamlinkTrigLevel)      status = setIntegerParam(function, value);
    else if (function == CamlinkHwHRoi)       { m_HwHRoi = static_cast<unsigned>(value); storeEnd = false; }
    else if (function == CamlinkHwVRoi)       { m_HwVRoi = static_cast<unsigned>(value); storeEnd = false; }
    else if (function == CamlinkReCfgCnt)     { m_ReCfgCnt = static_cast<unsigned>(value); storeEnd = false; }
    else if (function == SerBinX)               status = static_cast<asynStatus>(SetBinX(binValue));
    else if (function == SerBinY)               status = static_cast<asynStatus>(SetBinY(binValue));
    else if (function == SerTriggerMode)        status = static_cast<asynStatus>(SetTriggerMode(value));
    else if (function == SerMinX)               status = static_cast<asynStatus>(SetMinX(sizeValue));
    else if (function == SerMinY)               status = static_cast<asynStatus>(SetMinY(sizeValue));
    else if (function == SerSizeX)              status = static_cast<asynStatus>(SetSizeX(sizeValue));
    else if (function == SerSizeY)              status = static_cast<asynStatus>(SetSizeY(sizeValue));
    else                                        storeEnd = false;

    // Made on failure too. A refused start depends on it to take the record back to 0, and a
    // clamped or kept size shows its real value.
    callParamCallbacks(0, 0);
    if (storeEnd && status != asynSuccess) {
        asynPrint(pasynUser, ASYN_TRACE_ERROR, "%s:writeInt32 error, status=%d function=%d %s, value=%d\n",
                  functionName, status, function, paramName, value);
        return status;
    }
    asynPrint(pasynUser, ASYN_TRACEIO_DRIVER, "%s:writeInt32: function=%d %s, value=%d\n",
              functionName, function, paramName, value);
    return asynSuccess;
}

asynStatus vyxCamlink::writeFloat64(asynUser* pasynUser, epicsFloat64 value)
{
    static const char* functionName = "vyxCamlink::writeFloat64";
    const int function = pasynUser->reason;
    asynPrint(pasynUser, ASYN_TRACE_FLOW, "asynPrint %s: Reason %d %s, value %lf\n",
              functionName, function, ParamName(function), value);
    asynStatus status = asynSuccess;
    // Exposure time and gain written through the Ser parameters are stored in the standard AD
    // parameters, which act as their readback. A write to the AD parameter itself goes to the base
    // class.
    if (function < CamlinkClass)
        status = asynPortDriver::writeFloat64(pasynUser, value);
    else if (function == SerAcquireTime)
        status = setDoubleParam(ADAcquireTime, value);
    else if (function == SerGain)
        status = setDoubleParam(ADGain, value);
    callParamCallbacks();
    return status;
}

// ---------------------------------------------------------------------------------------------
// Requests and settings

void vyxCamlink::StoreRequest(const char* functionName, const char* axis, size_t value, size_t& request,
                              int camParam)
{
    // An unchanged request changes nothing: no flag, no parameter, no line.
    if (value == request)
        return;
    // Raised only for a real change, so that repeated writes of the same value do not keep
    // StartAcquisition from going ahead.
    m_fReconfig = true;
    request = value;
    // A negative index means that no parameter follows the request directly; the Ser parameter
    // then gets the value at the next Reconfigure.
    if (camParam >= 0)
        setIntegerParam(camParam, static_cast<int>(value));
    // RequestBin passes NULL as the axis name to leave this line out.
    if (axis != NULL && DEBUG_VYX_CAMLINK > 1)
        epicsStdoutPrintf("%s: Requesting %s %zu ...\n", functionName, axis, value);
}

void vyxCamlink::StoreSetting(const char* functionName, const char* axis, size_t value, size_t& actual,
                              int readBackParam)
{
    if (DEBUG_VYX_CAMLINK > 1)
        epicsStdoutPrintf("%s: Set %s %zu ...\n", functionName, axis, value);
    // The old value has to be compared before it is overwritten. The readback parameter is stored
    // even when nothing changed, so it ends up equal to the setting.
    if (value != actual)
        m_fReconfig = true;
    actual = value;
    setIntegerParam(readBackParam, static_cast<int>(actual));
}

// Refuses 0 but does not check the upper limit, which SetSize applies when the value is put in
// force.
int vyxCamlink::RequestSize(const char* functionName, const char* dimension, const char* axis,
                            size_t value, size_t& request)
{
    if (value == 0) {
        errlogPrintf("%s: ERROR, HW ROI %s cannot be set to 0!\n", functionName, dimension);
        return asynError;
    }
    StoreRequest(functionName, axis, value, request, -1);
    return asynSuccess;
}

// Corrects a bad size instead of refusing it, and always succeeds. With a sensor of 1024 and a
// current size of 512, writing 0 keeps 512 and writing 2000 gives 1024. tooLargeFormat must take a
// string and two %zu values.
int vyxCamlink::SetSize(const char* functionName, const char* dimension, const char* tooLargeFormat,
                        const char* axis, size_t value, size_t& size, size_t sensor, int sizeParam,
                        int arraySizeParam)
{
    size_t taken = value;
    if (taken == 0) {
        errlogPrintf("%s: ERROR, HW ROI %s cannot be set to 0!\n", functionName, dimension);
        // Falls back on the sensor size if there is no current size either.
        taken = size != 0 ? size : sensor;
    }
    // With a sensor size of 0 nothing is clamped.
    if (sensor != 0 && taken > sensor) {
        errlogPrintf(tooLargeFormat, functionName, taken, sensor);
        taken = sensor;
    }
    // size refers to m_SizeX or m_SizeY, so it has to be updated before the total below is
    // computed from both members.
    StoreSetting(functionName, axis, taken, size, sizeParam);
    setIntegerParam(arraySizeParam, static_cast<int>(size));
    // A number of pixels, in 32 bits.
    setIntegerParam(NDArraySize, static_cast<int>(static_cast<epicsUInt32>(m_SizeX) * static_cast<epicsUInt32>(m_SizeY)));
    return asynSuccess;
}

// Unlike a size, an offset out of range is refused and the old one stays. On a sensor 1024 wide,
// 1023 is the last accepted offset. A negative number arrives as a huge one and is refused as
// well.
int vyxCamlink::SetOffset(const char* functionName, const char* axis, size_t value, size_t& offset,
                          size_t sensor, int offsetParam)
{
    // sensor - 1 wraps for a sensor size of 0: every offset is accepted.
    if (value > sensor - 1) {
        errlogPrintf("%s: ERROR, ROI start %zu > max %zu!\n", functionName, value, sensor - 1);
        return asynError;
    }
    StoreSetting(functionName, axis, value, offset, offsetParam);
    return asynSuccess;
}

// Binning divides the sensor, so 0 has no meaning and is refused; the previous request stays.
int vyxCamlink::RequestBin(const char* functionName, unsigned value, size_t& request)
{
    if (value == 0) {
        errlogPrintf("%s: ERROR, HW ROI binning %u == 0!\n", functionName, value);
        return asynError;
    }
    StoreRequest(functionName, NULL, value, request, -1);
    return asynSuccess;
}

// Writes the member and the readback without raising m_fReconfig, unlike StoreSetting.
int vyxCamlink::SetBin(const char* functionName, unsigned value, size_t& bin, int binParam)
{
    if (value == 0) {
        errlogPrintf("%s: ERROR, ROI bin %u == 0!\n", functionName, value);
        return asynError;
    }
    bin = value;
    setIntegerParam(binParam, static_cast<int>(value));
    return asynSuccess;
}

int vyxCamlink::RequestSizeX(size_t value)
{
    return RequestSize("vyxCamlink::RequestSizeX", "width", "SizeX", value, m_SizeXReq);
}

int vyxCamlink::SetSizeX(size_t value)
{
    // SetSize gets the member by reference, so this one call updates m_SizeX, its readback and the
    // array size parameters together.
    return SetSize("vyxCamlink::SetSizeX", "width", "%s: ERROR, HW ROI width %zu > max %zu!\n", "SizeX",
                   value, m_SizeX, m_ClMaxWidth, ADSizeX, NDArraySizeX);
}

int vyxCamlink::RequestSizeY(size_t value)
{
    return RequestSize("vyxCamlink::RequestSizeY", "height", "SizeY", value, m_SizeYReq);
}

int vyxCamlink::SetSizeY(size_t value)
{
    return SetSize("vyxCamlink::SetSizeY", "height", "%s: ERROR, ROI height %zu > max %zu!\n", "SizeY",
                   value, m_SizeY, m_ClMaxHeight, ADSizeY, NDArraySizeY);
}

int vyxCamlink::RequestMinX(size_t value)
{
    StoreRequest("vyxCamlink::RequestMinX", "MinX", value, m_MinXReq, SerMinX);
    return asynSuccess;
}

int vyxCamlink::SetMinX(size_t value)
{
    return SetOffset("vyxCamlink::SetMinX", "MinX", value, m_MinX, m_ClMaxWidth, ADMinX);
}

int vyxCamlink::RequestMinY(size_t value)
{
    StoreRequest("vyxCamlink::RequestMinY", "MinY", value, m_MinYReq, -1);
    return asynSuccess;
}

int vyxCamlink::SetMinY(size_t value)
{
    return SetOffset("vyxCamlink::SetMinY", "MinY", value, m_MinY, m_ClMaxHeight, ADMinY);
}

int vyxCamlink::RequestBinX(unsigned value)
{
    return RequestBin("vyxCamlink::RequestBinX", value, m_BinXReq);
}

int vyxCamlink::SetBinX(unsigned value)
{
    return SetBin("vyxCamlink::SetBinX", value, m_BinX, ADBinX);
}

int vyxCamlink::RequestBinY(unsigned value)
{
    return RequestBin("vyxCamlink::RequestBinY", value, m_BinYReq);
}

int vyxCamlink::SetBinY(unsigned value)
{
    return SetBin("vyxCamlink::SetBinY", value, m_BinY, ADBinY);
}

// Records the wanted mode without raising m_fReconfig and without touching a parameter.
// Reconfigure publishes it on SerTriggerMode.
int vyxCamlink::RequestTriggerMode(int value)
{
    static const char* functionName = "vyxCamlink::RequestTriggerMode";
    if (DEBUG_VYX_CAMLINK > 0)
        epicsStdoutPrintf("%s: Requesting trigger mode %s ...\n", functionName,
                          TriggerModeToString(static_cast<TriggerMode_t>(value)));
    // The comparison as unsigned catches both ends at once: -1 becomes 4294967295, which is above
    // TRIGMODE_PULSE, and so gives free run.
    m_TriggerModeReq = static_cast<unsigned>(value) > TRIGMODE_PULSE ? TRIGMODE_FREERUN
                                                                      : static_cast<TriggerMode_t>(value);
    return asynSuccess;
}

int vyxCamlink::SetTriggerMode(int value)
{
    static const char* functionName = "vyxCamlink::SetTriggerMode";
    // Compares the number as written, before it is limited, so an out-of-range value takes this
    // branch and ends as free run.
    if (value != m_TriggerMode) {
        if (DEBUG_VYX_CAMLINK > 0)
            epicsStdoutPrintf("%s: Setting trigger mode to %s ...\n", functionName,
                              TriggerModeToString(static_cast<TriggerMode_t>(value)));
        m_TriggerMode = static_cast<unsigned>(value) > TRIGMODE_PULSE ? TRIGMODE_FREERUN
                                                                       : static_cast<TriggerMode_t>(value);
    } else if (DEBUG_VYX_CAMLINK > 0) {
        epicsStdoutPrintf("%s: Trigger mode already %s.\n", functionName, TriggerModeToString(m_TriggerMode));
    }
    // Stores the mode really in force, which can differ from the number written.
    setIntegerParam(ADTriggerMode, m_TriggerMode);
    return asynSuccess;
}

// ---------------------------------------------------------------------------------------------
// IOC shell commands

namespace {

// The IOC shell passes NULL for string arguments left off the command line, so all three are
// tested before anything is created. The usage text names the command and its arguments.
bool CheckConfigArgs(const char* cameraName, const char* modelName, const char* clMode)
{
    if (cameraName == NULL || strlen(cameraName) == 0) {
        errlogPrintf("NULL or zero length camera name.\nUsage: vyxCamlinkConfig(name,board,chan,config)\n");
        return false;
    }
    if (modelName == NULL || strlen(modelName) == 0) {
        errlogPrintf("NULL or zero length config name.\nUsage: vyxCamlinkConfig(name,board,chan,config)\n");
        return false;
    }
    if (clMode == NULL || strlen(clMode) == 0) {
        errlogPrintf("NULL or zero length camlink mode.\nUsage: vyxCamlinkConfig(name,board,chan,config,mode)\n");
        return false;
    }
    return true;
}

}

int vyxCamlinkConfig(const char* cameraName, int board, int lane, const char* modelName,
                     const char* clMode, size_t sizeX, size_t sizeY)
{
    if (!CheckConfigArgs(cameraName, modelName, clMode))
        return -1;
    // The last four zeros are maxBuffers, maxMemory, priority and stackSize. Zero sets no memory
    // limit and leaves the thread priority and stack size at asyn's defaults.
    if (vyxCamlink::CreateCamera(cameraName, board, lane, modelName, clMode, sizeX, sizeY, 0, 0, 0, 0) == 0)
        return 0;
    errlogPrintf("vyxCamlinkConfig failed for camera %s, config %s, mode %s!\n", cameraName, modelName, clMode);
    return -1;
}

// The same as the short command, but the caller chooses the pool limits and the port thread's
// priority and stack size.
int vyxCamlinkConfigFull(const char* cameraName, int board, int lane, const char* modelName,
                         const char* clMode, size_t sizeX, size_t sizeY, int maxBuffers,
                         size_t maxMemory, int priority, int stackSize)
{
    if (!CheckConfigArgs(cameraName, modelName, clMode))
        return -1;
    if (vyxCamlink::CreateCamera(cameraName, board, lane, modelName, clMode, sizeX, sizeY,
                                 maxBuffers, maxMemory, priority, stackSize) == 0)
        return 0;
    errlogPrintf("vyxCamlinkConfig failed for camera %s!\n", cameraName);
    return -1;
}

// A plain function around the static method, which the shell command calls. The cameras are listed
// in name order.
int ShowAllCameras(int level)
{
    return vyxCamlink::ShowAllCameras(level);
}

int ShowImageTiming(void)
{
    return 0;
}

int ResetImageTiming(void)
{
    return 0;
}

// Keeps the sign while widening, so a negative number becomes a huge size_t. For a sensor size,
// IsSaneSensor then refuses it and CreateCamera prints it as it was typed.
static size_t widen(int value)
{
    return static_cast<size_t>(static_cast<long>(value));
}

static const iocshArg vyxCamlinkConfigArg0 = {"name", iocshArgString};
static const iocshArg vyxCamlinkConfigArg1 = {"board", iocshArgInt};
static const iocshArg vyxCamlinkConfigArg2 = {"lane", iocshArgInt};
static const iocshArg vyxCamlinkConfigArg3 = {"modelName", iocshArgString};
static const iocshArg vyxCamlinkConfigArg4 = {"clMode", iocshArgString};
static const iocshArg vyxCamlinkConfigArg5 = {"sizeX", iocshArgInt};
static const iocshArg vyxCamlinkConfigArg6 = {"sizeY", iocshArgInt};
// The order here fixes what args[n] means in the call function, and each entry's type decides
// whether sval or ival is valid. The tables are static because the shell keeps pointers to them
// after registration.
static const iocshArg* const vyxCamlinkConfigArgs[] = {
    &vyxCamlinkConfigArg0, &vyxCamlinkConfigArg1, &vyxCamlinkConfigArg2, &vyxCamlinkConfigArg3,
    &vyxCamlinkConfigArg4, &vyxCamlinkConfigArg5, &vyxCamlinkConfigArg6};
// The number must equal the length of the table: the shell uses it to parse the line and to size
// the argument buffer.
static const iocshFuncDef vyxCamlinkConfigFuncDef = {"vyxCamlinkConfig", 7, vyxCamlinkConfigArgs};

static void vyxCamlinkConfigCallFunc(const iocshArgBuf* args)
{
    // Sensor sizes go through widen so that a negative one is recognised as out of range further
    // on.
    vyxCamlinkConfig(args[0].sval, args[1].ival, args[2].ival, args[3].sval, args[4].sval,
                     widen(args[5].ival), widen(args[6].ival));
}

// Run through the registrar exported at the end; until it has run, the shell does not know the
// command.
static void vyxCamlinkConfigRegister(void)
{
    iocshRegister(&vyxCamlinkConfigFuncDef, vyxCamlinkConfigCallFunc);
}

static const iocshArg vyxCamlinkConfigFullArg0 = {"name", iocshArgString};
static const iocshArg vyxCamlinkConfigFullArg1 = {"board", iocshArgInt};
static const iocshArg vyxCamlinkConfigFullArg2 = {"lane", iocshArgInt};
static const iocshArg vyxCamlinkConfigFullArg3 = {"cfgFile", iocshArgString};
static const iocshArg vyxCamlinkConfigFullArg4 = {"clMode", iocshArgString};
static const iocshArg vyxCamlinkConfigFullArg5 = {"sizeX", iocshArgInt};
static const iocshArg vyxCamlinkConfigFullArg6 = {"sizeY", iocshArgInt};
static const iocshArg vyxCamlinkConfigFullArg7 = {"maxBuffers", iocshArgInt};
static const iocshArg vyxCamlinkConfigFullArg8 = {"maxMemory", iocshArgInt};
static const iocshArg vyxCamlinkConfigFullArg9 = {"priority", iocshArgInt};
static const iocshArg vyxCamlinkConfigFullArg10 = {"stackSize", iocshArgInt};
static const iocshArg* const vyxCamlinkConfigFullArgs[] = {
    &vyxCamlinkConfigFullArg0, &vyxCamlinkConfigFullArg1, &vyxCamlinkConfigFullArg2,
    &vyxCamlinkConfigFullArg3, &vyxCamlinkConfigFullArg4, &vyxCamlinkConfigFullArg5,
    &vyxCamlinkConfigFullArg6, &vyxCamlinkConfigFullArg7, &vyxCamlinkConfigFullArg8,
    &vyxCamlinkConfigFullArg9, &vyxCamlinkConfigFullArg10};
static const iocshFuncDef vyxCamlinkConfigFullFuncDef = {"vyxCamlinkConfigFull", 11, vyxCamlinkConfigFullArgs};

static void vyxCamlinkConfigFullCallFunc(const iocshArgBuf* args)
{
    // maxMemory is an int in the shell, so a limit given on the command line cannot exceed
    // 2147483647 bytes.
    vyxCamlinkConfigFull(args[0].sval, args[1].ival, args[2].ival, args[3].sval, args[4].sval,
                         widen(args[5].ival), widen(args[6].ival), args[7].ival, widen(args[8].ival),
                         args[9].ival, args[10].ival);
}

static void vyxCamlinkConfigFullRegister(void)
{
    iocshRegister(&vyxCamlinkConfigFullFuncDef, vyxCamlinkConfigFullCallFunc);
}

static const iocshArg ShowAllCamerasArg0 = {"level", iocshArgInt};
static const iocshArg* const ShowAllCamerasArgs[] = {&ShowAllCamerasArg0};
static const iocshFuncDef ShowAllCamerasFuncDef = {"ShowAllCameras", 1, ShowAllCamerasArgs};

static void ShowAllCamerasCallFunc(const iocshArgBuf* args)
{
    // An omitted level is read by the shell as 0, which lists one line for each camera.
    ShowAllCameras(args[0].ival);
}

static void ShowAllCamerasRegister(void)
{
    iocshRegister(&ShowAllCamerasFuncDef, ShowAllCamerasCallFunc);
}

static const iocshFuncDef ShowImageTimingFuncDef = {"ShowImageTiming", 0, NULL};

static void ShowImageTimingCallFunc(const iocshArgBuf*)
{
    ShowImageTiming();
}

static void ShowImageTimingRegister(void)
{
    iocshRegister(&ShowImageTimingFuncDef, ShowImageTimingCallFunc);
}

static const iocshFuncDef ResetImageTimingFuncDef = {"ResetImageTiming", 0, NULL};

static void ResetImageTimingCallFunc(const iocshArgBuf*)
{
    ResetImageTiming();
}

static void ResetImageTimingRegister(void)
{
    iocshRegister(&ResetImageTimingFuncDef, ResetImageTimingCallFunc);
}

extern "C" {
// Makes the debug level available to the shell's var command, provided the database definition
// declares it as a variable, so output can be raised while the IOC runs.
epicsExportAddress(int, DEBUG_VYX_CAMLINK);
// The exported names have to match the registrar entries in the database definition; a command
// whose registrar is not listed there stays unknown to the shell.
epicsExportRegistrar(vyxCamlinkConfigRegister);
epicsExportRegistrar(vyxCamlinkConfigFullRegister);
epicsExportRegistrar(ShowAllCamerasRegister);
epicsExportRegistrar(ShowImageTimingRegister);
epicsExportRegistrar(ResetImageTimingRegister);
}
