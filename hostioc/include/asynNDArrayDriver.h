/* asynNDArrayDriver of areaDetector ADCore for the host build: the NDArray-producing asyn port
 * with its array pool and the standard parameters, bits-per-pixel included. */
#ifndef asynNDArrayDriver_H
#define asynNDArrayDriver_H

#include "epicsMutex.h"
#include "asynPortDriver.h"
#include "NDArray.h"
#include "ADCoreVersion.h"

/* Extends asynPortDriver into a base for ports that produce NDArrays, adding an array pool and a
   standard parameter set. Each parameter appears twice: as a text that clients pass as drvInfo,
   and as an int member that holds the index used in set and get calls. The indices mean nothing
   until the parameters have been created, so a derived class can use them only after this
   constructor has run. Values then travel through the parameter library and callbacks of the base
   class. */
#define MAX_FILENAME_LEN 256

typedef enum {
    NDAttributesOK,
    NDAttributesFileNotFound,
    NDAttributesXMLSyntaxError,
    NDAttributesMacroError
} NDAttributesStatus_t;

/* Database links name parameters by these texts, so changing one breaks existing databases,
   whereas renaming the matching int member affects only C++ code. Text and member must stay paired
   when a parameter is added. */
#define NDPortNameSelfString         "PORT_NAME_SELF"
#define NDADCoreVersionString        "ADCORE_VERSION"
#define NDDriverVersionString        "DRIVER_VERSION"
#define ADManufacturerString         "MANUFACTURER"
#define ADModelString                "MODEL"
#define ADSerialNumberString         "SERIAL_NUMBER"
#define ADSDKVersionString           "SDK_VERSION"
#define ADFirmwareVersionString      "FIRMWARE_VERSION"
#define ADAcquireString              "ACQUIRE"
#define ADAcquireBusyString          "ACQUIRE_BUSY"
#define ADWaitForPluginsString       "WAIT_FOR_PLUGINS"
#define NDArraySizeXString           "ARRAY_SIZE_X"
#define NDArraySizeYString           "ARRAY_SIZE_Y"
#define NDArraySizeZString           "ARRAY_SIZE_Z"
#define NDArraySizeString            "ARRAY_SIZE"
#define NDNDimensionsString          "ARRAY_NDIMENSIONS"
#define NDDimensionsString           "ARRAY_DIMENSIONS"
#define NDDataTypeString             "DATA_TYPE"
#define NDBitsPerPixelString         "BITS_PER_PIXEL"
#define NDColorModeString            "COLOR_MODE"
#define NDUniqueIdString             "UNIQUE_ID"
#define NDTimeStampString            "TIME_STAMP"
#define NDEpicsTSSecString           "EPICS_TS_SEC"
#define NDEpicsTSNsecString          "EPICS_TS_NSEC"
#define NDBayerPatternString         "BAYER_PATTERN"
#define NDCodecString                "CODEC"
#define NDCompressedSizeString       "COMPRESSED_SIZE"
#define NDArrayCounterString         "ARRAY_COUNTER"
#define NDFilePathString             "FILE_PATH"
#define NDFilePathExistsString       "FILE_PATH_EXISTS"
#define NDFileNameString             "FILE_NAME"
#define NDFileNumberString           "FILE_NUMBER"
#define NDFileTemplateString         "FILE_TEMPLATE"
#define NDAutoIncrementString        "AUTO_INCREMENT"
#define NDFullFileNameString         "FULL_FILE_NAME"
#define NDFileFormatString           "FILE_FORMAT"
#define NDAutoSaveString             "AUTO_SAVE"
#define NDWriteFileString            "WRITE_FILE"
#define NDReadFileString             "READ_FILE"
#define NDFileWriteModeString        "WRITE_MODE"
#define NDFileWriteStatusString      "WRITE_STATUS"
#define NDFileWriteMessageString     "WRITE_MESSAGE"
#define NDFileNumCaptureString       "NUM_CAPTURE"
#define NDFileNumCapturedString      "NUM_CAPTURED"
#define NDFileCaptureString          "CAPTURE"
#define NDFileDeleteDriverFileString "DELETE_DRIVER_FILE"
#define NDFileLazyOpenString         "FILE_LAZY_OPEN"
#define NDFileCreateDirString        "CREATE_DIR"
#define NDFileTempSuffixString       "FILE_TEMP_SUFFIX"
#define NDAttributesFileString       "ND_ATTRIBUTES_FILE"
#define NDAttributesStatusString     "ND_ATTRIBUTES_STATUS"
#define NDAttributesMacrosString     "ND_ATTRIBUTES_MACROS"
#define NDArrayDataString            "ARRAY_DATA"
#define NDArrayCallbacksString       "ARRAY_CALLBACKS"
#define NDPoolMaxBuffersString       "POOL_MAX_BUFFERS"
#define NDPoolAllocBuffersString     "POOL_ALLOC_BUFFERS"
#define NDPoolFreeBuffersString      "POOL_FREE_BUFFERS"
#define NDPoolMaxMemoryString        "POOL_MAX_MEMORY"
#define NDPoolUsedMemoryString       "POOL_USED_MEMORY"
#define NDPoolEmptyFreeListString    "POOL_EMPTY_FREELIST"
#define NDNumQueuedArraysString      "NUM_QUEUED_ARRAYS"

class epicsShareClass asynNDArrayDriver : public asynPortDriver {
public:
    /* maxBuffers and maxMemory limit the array pool; the other arguments have the same names and
       order as in the asynPortDriver constructor. */
    asynNDArrayDriver(const char *portName, int maxAddr, int maxBuffers, size_t maxMemory,
                      int interfaceMask, int interruptMask, int asynFlags, int autoConnect,
                      int priority, int stackSize);
    virtual ~asynNDArrayDriver();

    virtual asynStatus writeInt32(asynUser *pasynUser, epicsInt32 value);
    virtual asynStatus readInt32(asynUser *pasynUser, epicsInt32 *value);
    virtual asynStatus readFloat64(asynUser *pasynUser, epicsFloat64 *value);
    /* Both overloads are overridden together. In C++, declaring just one here would hide the other
       from callers that use the derived type. */
    virtual asynStatus setIntegerParam(int index, int value);
    virtual asynStatus setIntegerParam(int list, int index, int value);
    virtual void report(FILE *fp, int details);

    /* Public, so code outside the class hierarchy can allocate arrays from the pool and can also
       reassign this pointer. */
    NDArrayPool *pNDArrayPool;

protected:
    /* Holds one NDArray pointer per asyn address, so it is indexed by address and its length is
       maxAddr. */
    NDArray **pArrays;
    int threadStackSize_;
    int threadPriority_;

    /* Index members follow, in the same order as the texts above. They are run-time values and
       cannot serve as case labels in a switch. */
    int NDPortNameSelf;
    int NDADCoreVersion;
    int NDDriverVersion;
    int ADManufacturer;
    int ADModel;
    int ADSerialNumber;
    int ADSDKVersion;
    int ADFirmwareVersion;
    int ADAcquire;
    int ADAcquireBusy;
    int ADWaitForPlugins;
    int NDArraySizeX;
    int NDArraySizeY;
    int NDArraySizeZ;
    /* Total size in bytes, while the X, Y and Z sizes count elements. A 1024 by 1024 mono image of
       16-bit data has X 1024, Y 1024 and a size of 2097152. */
    int NDArraySize;
    int NDNDimensions;
    int NDDimensions;
    int NDDataType;
    int NDBitsPerPixel;
    int NDColorMode;
    int NDUniqueId;
    int NDTimeStamp;
    /* An EPICS time stamp is a pair of 32-bit counts, seconds and nanoseconds, so it takes two
       parameters that should be set together. */
    int NDEpicsTSSec;
    int NDEpicsTSNsec;
    int NDBayerPattern;
    int NDCodec;
    int NDCompressedSize;
    int NDArrayCounter;
    int NDFilePath;
    int NDFilePathExists;
    int NDFileName;
    int NDFileNumber;
    int NDFileTemplate;
    int NDAutoIncrement;
    int NDFullFileName;
    int NDFileFormat;
    int NDAutoSave;
    int NDWriteFile;
    int NDReadFile;
    int NDFileWriteMode;
    int NDFileWriteStatus;
    int NDFileWriteMessage;
    int NDFileNumCapture;
    int NDFileNumCaptured;
    int NDFileCapture;
    int NDFileDeleteDriverFile;
    int NDFileLazyOpen;
    int NDFileCreateDir;
    int NDFileTempSuffix;
    int NDAttributesFile;
    int NDAttributesStatus;
    int NDAttributesMacros;
    int NDArrayData;
    int NDArrayCallbacks;
    int NDPoolMaxBuffers;
    int NDPoolAllocBuffers;
    int NDPoolFreeBuffers;
    int NDPoolMaxMemory;
    int NDPoolUsedMemory;
    int NDPoolEmptyFreeList;
    int NDNumQueuedArrays;
/* Expands to a member name and not a number, so it works only where that protected member is
   accessible. NDPortNameSelf must stay the first parameter created here for the name to hold. */
#define FIRST_NDARRAY_PARAM NDPortNameSelf

private:
    /* Copying is closed to outside code because a copy would share the pool pointers and the port
       with the original. */
    asynNDArrayDriver(const asynNDArrayDriver &);
    asynNDArrayDriver &operator=(const asynNDArrayDriver &);
    void createParams();
    /* Needs the indices that createParams fills in, so it has to run after it. */
    void setDefaults(const char *portName);

    /* Derived classes cannot reach this pointer, so it stays unchanged when one of them reassigns
       the public pNDArrayPool. */
    NDArrayPool *pNDArrayPoolPvt_;
    friend class NDArrayPool;
};

#endif /* asynNDArrayDriver_H */
