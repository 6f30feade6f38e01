// vyxCamlink: the areaDetector driver of one Camera Link camera on a lane of the frame grabber,
// with its camera registry, connection life cycle, acquisition and image delivery.
#ifndef VYX_CAMLINK_H
#define VYX_CAMLINK_H

#include <cstdarg>
#include <cstddef>
#include <map>
#include <string>

#include <epicsMutex.h>
#include <epicsTime.h>
#include <ADDriver.h>

#include "vyxClDev.h"

// Ties three routes into one driver class: asyn clients come in through the virtual read and write
// methods, plain C callers through the functions at the end, and the frame-grabber device through
// an image callback that carries a client pointer. The strings name the parameters that clients
// see, and the int members of the class hold the matching asyn indices. Size, offset, binning and
// trigger mode are each kept twice, as a request and as a setting, with separate methods for the
// two. A static map of plain pointers, keyed by string, is shared by the whole process.
#define CamlinkClassString          "CLCAM_CLASS"         /* asynOctet   r/o */
#define CamlinkDrvVersionString     "CLCAM_DRV_VERSION"   /* asynOctet   r/o */
#define CamlinkHSkipString          "CLCAM_HSKIP"         /* asynInt32   r/o */
#define CamlinkHSizeString          "CLCAM_HSIZE"         /* asynInt32   r/o */
#define CamlinkHTapsString          "CLCAM_HTAPS"         /* asynInt32   r/o */
#define CamlinkHwHRoiString         "CLCAM_HW_HROI"       /* asynInt32   r/w */
#define CamlinkHwVRoiString         "CLCAM_HW_VROI"       /* asynInt32   r/w */
#define CamlinkModeString           "CLCAM_MODE"          /* asynInt32   r/o */
#define CamlinkVSkipString          "CLCAM_VSKIP"         /* asynInt32   r/o */
#define CamlinkVSizeString          "CLCAM_VSIZE"         /* asynInt32   r/o */
#define CamlinkVTapsString          "CLCAM_VTAPS"         /* asynInt32   r/o */
#define CamlinkLibVersionString     "CLCAM_LIB_VERSION"   /* asynOctet   r/o */
#define CamlinkInfoString           "CLCAM_INFO"          /* asynOctet   r/o */
#define CamlinkTrigLevelString      "CLCAM_TRIG_LEVEL"    /* asynInt32   r/w */
#define CamlinkReCfgCntString       "CLCAM_RECFG_CNT"     /* asynInt32   r/w */
#define CamlinkDebugLevelString     "CLCAM_DEBUG"         /* asynInt32   r/w */
#define CamlinkDebugSerString       "CLCAM_DEBUG_SER"     /* asynInt32   r/w */
// Unlike the CLCAM_ names, this string and the next two are full register paths.
// showBringUpRegisters in vyxKavelLib.cpp uses the same three paths, so a register renamed in the
// address map has to be changed in both places.
#define VyxAxiVersionString         "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.BuildStamp"  /* asynOctet */
#define VyxCoreFpgaVersionString    "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.FpgaVersion" /* asynInt32 */
#define VyxFebFpgaVersionString     "ClinkDevRoot.ClinkFeb[0].AxiVersion.FpgaVersion"           /* asynInt32 */
#define SerAcquireTimeString        "CLCAM_ACQUIRE_TIME"  /* asynFloat64 r/w */
#define SerBinXString               "CLCAM_BIN_X"         /* asynInt32   r/w */
#define SerBinYString               "CLCAM_BIN_Y"         /* asynInt32   r/w */
#define SerGainString               "CLCAM_GAIN"          /* asynFloat64 r/w */
#define SerMinXString               "CLCAM_MIN_X"         /* asynInt32   r/w */
#define SerMinYString               "CLCAM_MIN_Y"         /* asynInt32   r/w */
#define SerSizeXString              "CLCAM_SIZE_X"        /* asynInt32   r/w */
#define SerSizeYString              "CLCAM_SIZE_Y"        /* asynInt32   r/w */
#define SerTriggerModeString        "CLCAM_TRIGGER_MODE"  /* asynInt32   r/w */
#define SyncTotalString             "SYNC_TOTAL"          /* asynInt32   r/o */
#define SyncBadTSString             "SYNC_BAD_TS"         /* asynInt32   r/o */
#define SyncBadSyncString           "SYNC_BAD_SYNC"       /* asynInt32   r/o */

class vyxCamlink : public ADDriver
{
public:
    // With int as its fixed underlying type, the enum can hold any int: a cast of 3 is well
    // defined but matches no enumerator. Code that switches on the mode needs a default case for
    // such values.
    enum CamlinkMode_t : int { CL_MODE_BASE = 0, CL_MODE_MEDIUM = 1, CL_MODE_FULL = 2 };
    // CLCAM_TRIGGER_MODE is an asynInt32, so these numbers are also the values in which a client
    // thinks of the mode. Add a new mode at the end with its own number instead of shifting the
    // existing ones.
    enum TriggerMode_t : int { TRIGMODE_FREERUN = 0, TRIGMODE_EXT = 1, TRIGMODE_PULSE = 2 };

    // CreateCamera and vyxCamlinkConfigFull take the same eleven parameters in the same order.
    // Neighbours such as board and lane, sizeX and sizeY, or priority and stackSize share a type,
    // so a swapped pair compiles without a message.
    vyxCamlink(const char* cameraName, int board, int lane, const char* modelName, const char* clMode,
               size_t sizeX, size_t sizeY, int maxBuffers, size_t maxMemory, int priority, int stackSize);
    virtual ~vyxCamlink();

    // These methods replace virtuals of the base classes but are not marked override. A changed
    // parameter type or a dropped const would declare a new method, and asyn would go on calling
    // the base version without a compile error. asynPortDriver takes the port lock before it hands
    // a client's read or write to them.
    virtual asynStatus readInt32(asynUser* pasynUser, epicsInt32* pValueRet);
    virtual asynStatus writeInt32(asynUser* pasynUser, epicsInt32 value);
    virtual asynStatus writeFloat64(asynUser* pasynUser, epicsFloat64 value);
    virtual void report(FILE* fp, int details);
    virtual asynStatus connect(asynUser* pasynUser);
    virtual asynStatus disconnect(asynUser* pasynUser);

    // Status, listing, stop
    asynStatus UpdateStatus(int newStatus);
    int CameraShow(int level);
    void Shutdown();
    unsigned GetTraceLevel();
    // The caller keeps ownership of the va_list: it calls va_start before and va_end after. Once
    // the list has been passed on to a formatting function its position is indeterminate, so a
    // second pass over the arguments needs a va_copy made beforehand.
    int traceVPrint(const char* pFormat, va_list pvar);
    int UpdateADConfigParams();

    // Registry
    static vyxCamlink* CameraFindByName(const std::string& name);
    // Board and lane are unsigned here but int in the constructor and the configuration functions.
    // A negative int converts to a huge number, with 32 bits -1 to 4294967295, so a range check on
    // the int has to come before the conversion.
    static vyxCamlink* CameraFindByBoardLane(unsigned board, unsigned lane);
    static bool IsCameraLaneUsed(unsigned board, unsigned lane);
    static void CameraAdd(vyxCamlink* pCamera);
    static void CameraRemove(vyxCamlink* pCamera);
    static int ShowAllCameras(int level);
    // The static form with one void pointer is the signature that epicsAtExit expects, so it can
    // be registered there directly; a non-static method could not.
    static void ExitHook(void* arg);

    // Configuration and connection life cycle
    static int CreateCamera(const char* cameraName, int board, int lane, const char* modelName,
                            const char* clMode, size_t sizeX, size_t sizeY, int maxBuffers,
                            size_t maxMemory, int priority, int stackSize);
    asynStatus ConnectCamera();
    asynStatus DisconnectCamera();
    int Reopen();
    int Reconfigure();

    // Acquisition and image delivery
    asynStatus SetAcquireMode(int fAcquire);
    asynStatus SetArrayCounter(int value);
    asynStatus IncrArrayCounter();
    int ProcessImage(ImageCbInfo* pInfo);
    int SubmitNDArray(NDArray* pArray, const epicsTimeStamp* pTimeStamp, int pulseID);
    int CkDupTimeStamp(const epicsTimeStamp* pTimeStamp, int* pPulseID);
    int StartAcquisition();

    // Requests (areaDetector parameters) and settings (camera-side parameters)
    int RequestSizeX(size_t value);
    int SetSizeX(size_t value);
    int RequestSizeY(size_t value);
    int SetSizeY(size_t value);
    int RequestMinX(size_t value);
    int SetMinX(size_t value);
    int RequestMinY(size_t value);
    int SetMinY(size_t value);
    int RequestBinX(unsigned value);
    int SetBinX(unsigned value);
    int RequestBinY(unsigned value);
    int SetBinY(unsigned value);
    int RequestTriggerMode(int value);
    int SetTriggerMode(int value);

    // The getters return the member as it stands and take no lock. Two calls in a row, such as
    // GetSizeX and GetSizeY, can therefore straddle a change made by another thread; hold the lock
    // of the writer when the values have to belong together. Names ending in Req give the
    // requested value, the others the setting.
    unsigned GetBoard() const { return m_board; }
    unsigned GetLane() const { return m_lane; }
    size_t GetBinX() const { return m_BinX; }
    size_t GetBinY() const { return m_BinY; }
    size_t GetMinX() const { return m_MinX; }
    size_t GetMinY() const { return m_MinY; }
    size_t GetSizeX() const { return m_SizeX; }
    size_t GetSizeY() const { return m_SizeY; }
    size_t GetBinXReq() const { return m_BinXReq; }
    size_t GetBinYReq() const { return m_BinYReq; }
    size_t GetMinXReq() const { return m_MinXReq; }
    size_t GetMinYReq() const { return m_MinYReq; }
    size_t GetSizeXReq() const { return m_SizeXReq; }
    size_t GetSizeYReq() const { return m_SizeYReq; }
    size_t GetMaxWidth() const { return m_ClMaxWidth; }
    size_t GetMaxHeight() const { return m_ClMaxHeight; }
    unsigned GetNumBits() const { return m_ClNumBits; }
    int GetHTaps() const { return m_ClHTaps; }
    int GetVTaps() const { return m_ClVTaps; }
    CamlinkMode_t GetCamlinkMode() const { return m_CamlinkMode; }
    TriggerMode_t GetTriggerMode() const { return m_TriggerMode; }
    TriggerMode_t GetTriggerModeReq() const { return m_TriggerModeReq; }
    // Returns m_ReCfgCnt, which is a different field from the similarly named m_ReConfigCount.
    unsigned GetReCfgCnt() const { return m_ReCfgCnt; }
    int GetAcquireCount() const { return m_acquireCount; }
    bool IsAcquiring() const { return m_fAcquireMode; }
    // Reflects m_fReconfig alone; a set m_fReopen does not show here.
    bool IsReconfigPending() const { return m_fReconfig; }
    bool HasHwHRoi() const { return m_HwHRoi != 0; }
    bool HasHwVRoi() const { return m_HwVRoi != 0; }
    // Hands out a reference to the member itself, so no share in the device is taken. Code that
    // needs the device beyond the current call should copy the pointer, because the reference
    // follows later changes of m_pDev and dangles once the camera is destroyed.
    const vyxClDevPtr& GetDev() const { return m_pDev; }
    const std::string& GetCameraName() const { return m_CameraName; }
    const std::string& GetModelName() const { return m_ModelName; }
    const std::string& GetSerialPort() const { return m_SerialPort; }

private:
    // Tests set what no operation of the running system changes (the sensor's bit depth).
    friend class vyxCamlinkTestPeer;

    int _Reopen();
    int _Reconfigure();
    void PublishVersions();
    // Both size_t arguments are non-const references, so a call can alter the setting and the
    // request of one parameter together.
    void DefaultUnsetGeometry(int param, size_t& actual, size_t& request, size_t defaultValue);
    asynStatus WriteAcquire(asynUser* pasynUser, int value);
    void EnableImageCallbacks();
    NDArray* AllocNDArray();
    int LoadNDArray(NDArray* pArray, ImageCbInfo* pInfo);
    int SetupROI();
    // The field to work on comes in by reference and the axis as text, which lets one body serve X
    // and Y. A caller has to pass field, axis text and, in the Set variants, parameter index of
    // the same axis; the compiler cannot tell them apart.
    int RequestSize(const char* functionName, const char* dimension, const char* axis, size_t value,
                    size_t& request);
    int SetSize(const char* functionName, const char* dimension, const char* tooLargeFormat, const char* axis,
                size_t value, size_t& size, size_t sensor, int sizeParam, int arraySizeParam);
    int SetOffset(const char* functionName, const char* axis, size_t value, size_t& offset, size_t sensor,
                  int offsetParam);
    int RequestBin(const char* functionName, unsigned value, size_t& request);
    int SetBin(const char* functionName, unsigned value, size_t& bin, int binParam);
    void StoreRequest(const char* functionName, const char* axis, size_t value, size_t& request, int camParam);
    void StoreSetting(const char* functionName, const char* axis, size_t value, size_t& actual, int readBackParam);
    void UpdateAcquireCount();
    asynStatus WriteAcquireCountParam(int param, int value, const char* countFormat);
    const char* ParamName(int index);

    bool            m_fAcquireMode;
    bool            m_fExitApp;
    bool            m_fReconfig;
    bool            m_fReopen;
    vyxClDevPtr     m_pDev;
    unsigned        m_board;
    unsigned        m_lane;
    // A raw pointer, while NDArray counts its own references. Overwriting it releases nothing, so
    // each reference held through it needs its own release() or the buffer never returns to the
    // pool.
    NDArray*        m_pNDArray;
    epicsTimeStamp  m_priorTimeStamp;
    std::string     m_CameraClass;
    std::string     m_CameraInfo;
    std::string     m_CameraModel;
    std::string     m_CameraName;
    std::string     m_ConfigFile;
    std::string     m_DrvVersion;
    std::string     m_AxiVersion;
    std::string     m_LibVersion;
    std::string     m_ModelName;
    std::string     m_SerialPort;
    size_t          m_ClCurWidth;
    size_t          m_ClCurHeight;
    size_t          m_ClMaxWidth;
    size_t          m_ClMaxHeight;
    unsigned        m_ClNumBits;
    int             m_ClHTaps;
    int             m_ClVTaps;
    CamlinkMode_t   m_CamlinkMode;
    TriggerMode_t   m_TriggerMode;
    TriggerMode_t   m_TriggerModeReq;
    unsigned        m_ReConfigCount;
    size_t          m_BinX, m_BinXReq;
    size_t          m_BinY, m_BinYReq;
    size_t          m_MinX, m_MinXReq;
    size_t          m_MinY, m_MinYReq;
    size_t          m_SizeX, m_SizeXReq;
    size_t          m_SizeY, m_SizeYReq;
    double          m_Gain;
    unsigned        m_HwHRoi;
    unsigned        m_HwVRoi;
    int             m_ArrayCounter;
    int             m_acquireCount;
    unsigned        m_fiducial;
    unsigned        m_ReCfgCnt;
    // A bare EPICS handle without scope-based unlocking: each path that locks it, early returns
    // included, has to unlock it. The owning thread may lock it again, and then needs as many
    // unlocks as locks.
    epicsMutexId    m_reconfigLock;
    unsigned        m_trigLevel;
    int             m_SerialDisable;
    unsigned        m_SyncTotal;
    unsigned        m_SyncBadTS;
    unsigned        m_SyncBadSync;

    // From here on the members are parameter indices, not values. createParam assigns such an
    // index at run time and asyn passes it back as the reason of a request. Apart from SerDisable,
    // each has a string macro at the top of the file with the same name plus "String"; a new
    // parameter needs both.
    int CamlinkClass;
    int CamlinkDrvVersion;
    int CamlinkHSkip;
    int CamlinkHSize;
    int CamlinkHTaps;
    int CamlinkHwHRoi;
    int CamlinkHwVRoi;
    int CamlinkMode;
    int CamlinkReCfgCnt;
    int CamlinkVSkip;
    int CamlinkVSize;
    int CamlinkVTaps;
    int CamlinkInfo;
    int CamlinkLibVersion;
    int CamlinkTrigLevel;
    int CamlinkDebugLevel;
    int CamlinkDebugSer;
    int VyxAxiVersion;
    int VyxCoreFpgaVersion;
    int VyxFebFpgaVersion;
    int SerAcquireTime;
    int SerBinX;
    int SerBinY;
    int SerGain;
    int SerMinX;
    int SerMinY;
    int SerSizeX;
    int SerSizeY;
    int SerTriggerMode;
    int SerDisable;     // no parameter behind it
    int SyncTotal;
    int SyncBadTS;
    int SyncBadSync;

    // The map holds plain pointers and owns no camera: erasing an entry deletes nothing, and a
    // camera has to leave the map before it is destroyed. Look names up with find(), since
    // operator[] would insert a null entry for an unknown name.
    static std::map<std::string, vyxCamlink*> ms_cameraMap;
};

const char* CamlinkModeToString(vyxCamlink::CamlinkMode_t clMode);
const char* TriggerModeToString(vyxCamlink::TriggerMode_t tyTriggerMode);
const char* TrigLevelToString(int trigLevel);

extern "C" {
// Has the ImageCallback signature of vyxClDev.h, so it can be registered with
// requestImageCallbacks. The pointer given there comes back as pClient and must be cast to the
// very type it had before it became void*. vyxClDev::ProcessImage ignores the returned int.
int ProcessImageCallback(void* pClient, ImageCbInfo* pInfo);
// Takes the first seven parameters of the full form and leaves out maxBuffers, maxMemory, priority
// and stackSize. C linkage rules out overloads, hence the two names.
int vyxCamlinkConfig(const char* cameraName, int board, int lane, const char* modelName,
                     const char* clMode, size_t sizeX, size_t sizeY);
int vyxCamlinkConfigFull(const char* cameraName, int board, int lane, const char* modelName,
                         const char* clMode, size_t sizeX, size_t sizeY, int maxBuffers,
                         size_t maxMemory, int priority, int stackSize);
int ShowAllCameras(int level);
int ShowImageTiming(void);
int ResetImageTiming(void);
}

#endif
