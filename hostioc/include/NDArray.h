/* NDArray and NDArrayPool of areaDetector ADCore for the host build, as in the ADCore build
 * this module is made for: with the bits-per-pixel field. */
#ifndef NDArray_H
#define NDArray_H

#include <stdio.h>

#include <vector>

#include "epicsMutex.h"
#include "epicsTime.h"
#include "asynDriver.h"

#define ND_HAS_BITS_PER_PIXEL

#define ND_SUCCESS 0
#define ND_ERROR -1
/* Sizes the dims member of NDArray, so ndims must not go above 10. */
#define ND_ARRAY_MAX_DIMS 10

typedef enum {
    NDInt8, NDUInt8, NDInt16, NDUInt16, NDInt32, NDUInt32, NDInt64, NDUInt64, NDFloat32, NDFloat64
} NDDataType_t;

typedef enum {
    NDColorModeMono, NDColorModeBayer, NDColorModeRGB1, NDColorModeRGB2, NDColorModeRGB3,
    NDColorModeYUV444, NDColorModeYUV422, NDColorModeYUV411
} NDColorMode_t;

/* One axis of an array: its length, and how it was cut, binned or flipped relative to the source
   image. */
typedef struct NDDimension {
    size_t size;
    size_t offset;
    int binning;
    int reverse;
} NDDimension_t;

/* Layout derived from the dimensions and data type. Strides count elements, not bytes: a mono
   NDUInt16 image of 2048 x 1024 has 2,097,152 elements, 4,194,304 bytes, an xStride of 1 and a
   yStride of 2048. */
typedef struct NDArrayInfo {
    size_t nElements;
    int bytesPerElement;
    size_t totalBytes;
    NDColorMode_t colorMode;
    int xDim;
    int yDim;
    int colorDim;
    size_t xSize;
    size_t ySize;
    size_t colorSize;
    size_t xStride;
    size_t yStride;
    size_t colorStride;
} NDArrayInfo_t;

class NDArrayPool;
class asynNDArrayDriver;

class epicsShareClass NDArray {
public:
    NDArray();
    NDArray(int ndims, size_t *dims, NDDataType_t dataType, size_t dataSize, void *pData);
    virtual ~NDArray();
    int initDimension(NDDimension_t *pDimension, size_t size);
    /* Static, so that the bytes needed can be worked out before any array exists. */
    static int computeArrayInfo(int ndims, size_t *dims, NDDataType_t dataType, NDArrayInfo *pInfo);
    /* Each reserve() must be matched by one release(); the array can be reused by the pool once
       the count falls to zero. */
    int reserve();
    int release();
    int report(FILE *fp, int details);
    int getReferenceCount() const { return referenceCount; }

    NDArrayPool *pNDArrayPool;
    asynNDArrayDriver *pDriver;
    int uniqueId;
    double timeStamp;
    epicsTimeStamp epicsTS;
    int ndims;
    NDDimension_t dims[ND_ARRAY_MAX_DIMS];
    NDDataType_t dataType;
    int bitsPerPixel;
    /* Bytes available at pData, which can be more than the present dimensions use when a larger
       array is reused. */
    size_t dataSize;
    void *pData;

private:
    /* Copying is barred because two objects would then share one pData and keep separate reference
       counts. */
    NDArray(const NDArray &);
    NDArray &operator=(const NDArray &);
    int referenceCount;
    /* Lets the pool change the private reference count. */
    friend class NDArrayPool;
};

class epicsShareClass NDArrayPool {
public:
    NDArrayPool(asynNDArrayDriver *pDriver, size_t maxMemory);
    virtual ~NDArrayPool();
    NDArray *alloc(int ndims, size_t *dims, NDDataType_t dataType, size_t dataSize, void *pData);
    int reserve(NDArray *pArray);
    int release(NDArray *pArray);
    int report(FILE *fp, int details);
    int getNumBuffers();
    size_t getMaxMemory();
    size_t getMemorySize();
    int getNumFree();
    void emptyFreeList();

private:
    NDArrayPool(const NDArrayPool &);
    NDArrayPool &operator=(const NDArrayPool &);
    NDArray *takeFree(size_t dataSize);
    /* The index holds only while listLock_ is held, since any insertion or removal shifts the
       entries. */
    void deleteFree(size_t index);
    bool makeRoom(size_t dataSize);
    void traceError(const char *format, size_t value);

    /* Free arrays, sorted by data size; reserved to hold every array, so that a release
     * never allocates. */
    std::vector<NDArray *> freeList_;
    epicsMutexId listLock_;
    asynNDArrayDriver *pDriver_;
    int numBuffers_;
    size_t maxMemory_;
    /* Bytes now held by the pool, to be compared with maxMemory_ before more is allocated. */
    size_t memorySize_;
};

#endif /* NDArray_H */
