/* asynNDArrayDriver: standard parameters in ADCore's creation order, the driver's array pool,
 * and the pool figures behind the pool parameters. */
#include <stdlib.h>

#include <stdexcept>

#include "epicsThread.h"
#include "asynNDArrayDriver.h"
#include "asynAccessReport.h"

// Sets up a port driver whose parameter set describes arrays, files and acquisition, and which
// owns an array pool and a table with one array pointer per address. The constructor depends on
// its order: the base class registers the port, the pool and table follow, createParams fills the
// index members, and setDefaults uses both those indexes and the pool. Requests arrive from the
// base class's method tables with the port lock held. The pool figures are not kept up to date
// continuously; the read methods refresh them just before the base class answers.
static const char *driverName = "asynNDArrayDriver";

// These bits are added to both the interface mask and the interrupt mask, so clients can register
// callbacks on these interfaces whatever masks a derived driver passes.
static const int ndArrayInterfaces = asynInt32Mask | asynFloat64Mask | asynOctetMask |
                                     asynInt32ArrayMask | asynGenericPointerMask;

// The base class gets priority and stackSize as given, while the two thread members hold resolved
// values: anything not above zero becomes the medium priority or the medium stack size.
asynNDArrayDriver::asynNDArrayDriver(const char *portName, int maxAddr, int, size_t maxMemory,
                                     int interfaceMask, int interruptMask, int asynFlags,
                                     int autoConnect, int priority, int stackSize)
    : asynPortDriver(portName, maxAddr, interfaceMask | ndArrayInterfaces | asynDrvUserMask,
                     interruptMask | ndArrayInterfaces, asynFlags, autoConnect, priority, stackSize),
      pNDArrayPool(nullptr), pArrays(nullptr),
      threadStackSize_(stackSize > 0 ? stackSize
                                     : static_cast<int>(epicsThreadGetStackSize(epicsThreadStackMedium))),
      threadPriority_(priority > 0 ? priority : epicsThreadPriorityMedium),
      pNDArrayPoolPvt_(new NDArrayPool(this, maxMemory))
{
    // pNDArrayPool is the pointer the rest of the class works through and may later point to a
    // shared pool; pNDArrayPoolPvt_ keeps the pool owned by this object.
    pNDArrayPool = pNDArrayPoolPvt_;
    // this->maxAddr is the member, which the base class has raised to at least 1, and not the
    // constructor argument of the same name. With an argument of 0 there is still one slot, and
    // report() relies on pArrays[0] existing. calloc leaves the slots null, meaning no array yet.
    pArrays = static_cast<NDArray **>(calloc(this->maxAddr, sizeof(NDArray *)));
    if (!pArrays)
        throw std::runtime_error(std::string(driverName) + ": cannot allocate pArrays");
    createParams();
    // Has to follow createParams, because the setters address parameters through the index members
    // filled there.
    setDefaults(portName);
}

asynNDArrayDriver::~asynNDArrayDriver()
{
    // Frees the table alone; the arrays its slots point to are not released by this line.
    free(pArrays);
    // Deletes the owned pool and not pNDArrayPool, which may point to a pool that belongs to
    // another driver. The base class destructor runs after this body, so the driver the pool was
    // built with still has its port parts here.
    delete pNDArrayPoolPvt_;
}

void asynNDArrayDriver::createParams()
{
    // Each call creates the parameter in the list of every address but stores a single index, so a
    // parameter has to sit at the same position in all lists. The type given here also decides
    // which setter works: another one is refused with asynParamWrongType.
    createParam(NDPortNameSelfString, asynParamOctet, &NDPortNameSelf);
    createParam(NDADCoreVersionString, asynParamOctet, &NDADCoreVersion);
    createParam(NDDriverVersionString, asynParamOctet, &NDDriverVersion);
    createParam(ADManufacturerString, asynParamOctet, &ADManufacturer);
    createParam(ADModelString, asynParamOctet, &ADModel);
    createParam(ADSerialNumberString, asynParamOctet, &ADSerialNumber);
    createParam(ADSDKVersionString, asynParamOctet, &ADSDKVersion);
    createParam(ADFirmwareVersionString, asynParamOctet, &ADFirmwareVersion);
    createParam(ADAcquireString, asynParamInt32, &ADAcquire);
    createParam(ADAcquireBusyString, asynParamInt32, &ADAcquireBusy);
    createParam(ADWaitForPluginsString, asynParamInt32, &ADWaitForPlugins);
    createParam(NDArraySizeXString, asynParamInt32, &NDArraySizeX);
    createParam(NDArraySizeYString, asynParamInt32, &NDArraySizeY);
    createParam(NDArraySizeZString, asynParamInt32, &NDArraySizeZ);
    createParam(NDArraySizeString, asynParamInt32, &NDArraySize);
    createParam(NDNDimensionsString, asynParamInt32, &NDNDimensions);
    createParam(NDDimensionsString, asynParamInt32, &NDDimensions);
    createParam(NDDataTypeString, asynParamInt32, &NDDataType);
    createParam(NDBitsPerPixelString, asynParamInt32, &NDBitsPerPixel);
    createParam(NDColorModeString, asynParamInt32, &NDColorMode);
    createParam(NDUniqueIdString, asynParamInt32, &NDUniqueId);
    createParam(NDTimeStampString, asynParamFloat64, &NDTimeStamp);
    createParam(NDEpicsTSSecString, asynParamInt32, &NDEpicsTSSec);
    createParam(NDEpicsTSNsecString, asynParamInt32, &NDEpicsTSNsec);
    createParam(NDBayerPatternString, asynParamInt32, &NDBayerPattern);
    createParam(NDCodecString, asynParamOctet, &NDCodec);
    createParam(NDCompressedSizeString, asynParamInt32, &NDCompressedSize);
    createParam(NDArrayCounterString, asynParamInt32, &NDArrayCounter);
    createParam(NDFilePathString, asynParamOctet, &NDFilePath);
    createParam(NDFilePathExistsString, asynParamInt32, &NDFilePathExists);
    createParam(NDFileNameString, asynParamOctet, &NDFileName);
    createParam(NDFileNumberString, asynParamInt32, &NDFileNumber);
    createParam(NDFileTemplateString, asynParamOctet, &NDFileTemplate);
    createParam(NDAutoIncrementString, asynParamInt32, &NDAutoIncrement);
    createParam(NDFullFileNameString, asynParamOctet, &NDFullFileName);
    createParam(NDFileFormatString, asynParamInt32, &NDFileFormat);
    createParam(NDAutoSaveString, asynParamInt32, &NDAutoSave);
    createParam(NDWriteFileString, asynParamInt32, &NDWriteFile);
    createParam(NDReadFileString, asynParamInt32, &NDReadFile);
    createParam(NDFileWriteModeString, asynParamInt32, &NDFileWriteMode);
    createParam(NDFileWriteStatusString, asynParamInt32, &NDFileWriteStatus);
    createParam(NDFileWriteMessageString, asynParamOctet, &NDFileWriteMessage);
    createParam(NDFileNumCaptureString, asynParamInt32, &NDFileNumCapture);
    createParam(NDFileNumCapturedString, asynParamInt32, &NDFileNumCaptured);
    createParam(NDFileCaptureString, asynParamInt32, &NDFileCapture);
    createParam(NDFileDeleteDriverFileString, asynParamInt32, &NDFileDeleteDriverFile);
    createParam(NDFileLazyOpenString, asynParamInt32, &NDFileLazyOpen);
    createParam(NDFileCreateDirString, asynParamInt32, &NDFileCreateDir);
    createParam(NDFileTempSuffixString, asynParamOctet, &NDFileTempSuffix);
    createParam(NDAttributesFileString, asynParamOctet, &NDAttributesFile);
    createParam(NDAttributesStatusString, asynParamInt32, &NDAttributesStatus);
    createParam(NDAttributesMacrosString, asynParamOctet, &NDAttributesMacros);
    createParam(NDArrayDataString, asynParamGenericPointer, &NDArrayData);
    createParam(NDArrayCallbacksString, asynParamInt32, &NDArrayCallbacks);
    createParam(NDPoolMaxBuffersString, asynParamInt32, &NDPoolMaxBuffers);
    createParam(NDPoolAllocBuffersString, asynParamInt32, &NDPoolAllocBuffers);
    createParam(NDPoolFreeBuffersString, asynParamInt32, &NDPoolFreeBuffers);
    // The memory figures are floating point because readFloat64 reports them in megabytes with a
    // fraction, whereas the buffer counts above are integers.
    createParam(NDPoolMaxMemoryString, asynParamFloat64, &NDPoolMaxMemory);
    createParam(NDPoolUsedMemoryString, asynParamFloat64, &NDPoolUsedMemory);
    createParam(NDPoolEmptyFreeListString, asynParamInt32, &NDPoolEmptyFreeList);
    createParam(NDNumQueuedArraysString, asynParamInt32, &NDNumQueuedArrays);
}

// Gives list 0 its starting values through the setters without a list argument; the lists of other
// addresses stay undefined. Parameters not named here, such as ADAcquire and NDDataType, answer
// asynParamUndefined until something sets them. No callbacks are made, so the values wait, marked
// as changed, for the next callParamCallbacks.
void asynNDArrayDriver::setDefaults(const char *portName)
{
    char versionString[20];
    epicsSnprintf(versionString, sizeof(versionString), "%d.%d.%d", ADCORE_VERSION, ADCORE_REVISION,
                  ADCORE_MODIFICATION);
    setStringParam(NDPortNameSelf, portName);
    setStringParam(NDADCoreVersion, versionString);
    // The driver version starts out equal to the ADCore version; a driver with a version of its
    // own has to set it after this constructor.
    setStringParam(NDDriverVersion, versionString);
    for (int index : {NDArraySizeX, NDArraySizeY, NDArraySizeZ, NDArraySize, NDNDimensions,
                      NDUniqueId, NDEpicsTSSec, NDEpicsTSNsec, NDBayerPattern, NDArrayCounter,
                      NDWriteFile, NDReadFile, NDFileCapture, NDFileWriteStatus, NDFileNumber,
                      NDAutoIncrement, NDFileNumCaptured, NDFileCreateDir, NDNumQueuedArrays})
        setIntegerParam(index, 0);
    setDoubleParam(NDTimeStamp, 0.0);
    setIntegerParam(NDColorMode, NDColorModeMono);
    for (int index : {NDFileWriteMessage, NDFilePath, NDFileName, NDFileTempSuffix, NDAttributesFile,
                      NDAttributesMacros})
        setStringParam(index, "");
    // The format takes two strings and an integer padded to three digits: "/data/", "run" and 7
    // give "/data/run_007.dat".
    setStringParam(NDFileTemplate, "%s%s_%3.3d.dat");
    setIntegerParam(NDAttributesStatus, NDAttributesFileNotFound);
    setIntegerParam(NDPoolAllocBuffers, pNDArrayPool->getNumBuffers());
    setIntegerParam(NDPoolFreeBuffers, pNDArrayPool->getNumFree());
    // Only placeholders: readFloat64 replaces both memory figures with the pool's own at the first
    // read of either.
    setDoubleParam(NDPoolMaxMemory, 0.0);
    setDoubleParam(NDPoolUsedMemory, 0.0);
}

asynStatus asynNDArrayDriver::writeInt32(asynUser *pasynUser, epicsInt32 value)
{
    static const char *functionName = "writeInt32";
    int function = pasynUser->reason;
    int addr;
    asynStatus status = getAddress(pasynUser, &addr);
    if (status != asynSuccess)
        return status;
    status = setIntegerParam(addr, function, value);
    // The write itself is the command: any value, 0 included, empties the free list.
    if (function == NDPoolEmptyFreeList)
        pNDArrayPool->emptyFreeList();
    callParamCallbacks();
    asynReportAccess(pasynUser, status, driverName, functionName, "function=%d, value=%d", function,
                     value);
    return status;
}

asynStatus asynNDArrayDriver::readInt32(asynUser *pasynUser, epicsInt32 *value)
{
    int function = pasynUser->reason;
    int addr;
    // Refreshes both counts when either is read, so the pair comes from the same moment. With a
    // bad address the refresh is skipped, and the base class repeats the check and returns the
    // error. A changed count is only marked here; clients waiting for callbacks see it at the next
    // callParamCallbacks for that list.
    if (getAddress(pasynUser, &addr) == asynSuccess &&
        (function == NDPoolAllocBuffers || function == NDPoolFreeBuffers)) {
        setIntegerParam(addr, NDPoolAllocBuffers, pNDArrayPool->getNumBuffers());
        setIntegerParam(addr, NDPoolFreeBuffers, pNDArrayPool->getNumFree());
    }
    return asynPortDriver::readInt32(pasynUser, value);
}

asynStatus asynNDArrayDriver::readFloat64(asynUser *pasynUser, epicsFloat64 *value)
{
    static const double megabyte = 1048576.0;
    int function = pasynUser->reason;
    int addr;
    if (getAddress(pasynUser, &addr) == asynSuccess &&
        (function == NDPoolMaxMemory || function == NDPoolUsedMemory)) {
        // megabyte is a double, so the division keeps the fraction: 1572864 bytes read back as
        // 1.5.
        setDoubleParam(addr, NDPoolMaxMemory, pNDArrayPool->getMaxMemory() / megabyte);
        setDoubleParam(addr, NDPoolUsedMemory, pNDArrayPool->getMemorySize() / megabyte);
    }
    return asynPortDriver::readFloat64(pasynUser, value);
}

asynStatus asynNDArrayDriver::setIntegerParam(int index, int value)
{
    // Goes through this class's three-argument form, so that ADAcquireBusy follows ADAcquire here
    // as well.
    return setIntegerParam(0, index, value);
}

/* The busy flag follows acquisition; no plugin queue holds it up in this build. */
asynStatus asynNDArrayDriver::setIntegerParam(int list, int index, int value)
{
    // Written before ADAcquire and through the base class, with any non-zero value reduced to 1:
    // setting ADAcquire to 5 stores 5 there and 1 in ADAcquireBusy. Both changes go out together
    // at the next callParamCallbacks.
    if (index == ADAcquire)
        asynPortDriver::setIntegerParam(list, ADAcquireBusy, value ? 1 : 0);
    return asynPortDriver::setIntegerParam(list, index, value);
}

void asynNDArrayDriver::report(FILE *fp, int details)
{
    asynPortDriver::report(fp, details);
    // The slot is null until a driver has stored an array for address 0.
    if (pArrays[0]) {
        fprintf(fp, "\n%s: last NDArray, pArrays[0]\n", portName);
        pArrays[0]->report(fp, details);
    }
    if (details > 5) {
        fprintf(fp, "\n%s: private NDArrayPool\n", portName);
        pNDArrayPoolPvt_->report(fp, details);
        // The two pointers are equal unless a shared pool was put in place; the test keeps one
        // pool from being printed twice.
        if (pNDArrayPool != pNDArrayPoolPvt_) {
            fprintf(fp, "\n%s: shared NDArrayPool\n", portName);
            pNDArrayPool->report(fp, details);
        }
    }
}
