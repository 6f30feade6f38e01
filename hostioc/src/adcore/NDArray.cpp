/* NDArray: an N-dimensional array with its dimensions, type, time stamps and pool reference. */
#include <stdlib.h>
#include <string.h>

#include "NDArray.h"

// Describes a block of data by its dimensions and element type, and owns that block until
// destruction. This constructor makes an empty array for a pool to fill in; the other one builds a
// complete array that has no pool. Reference counting is left to the pool, so reserve and release
// only forward to it and return ND_ERROR when there is none.
NDArray::NDArray()
    : pNDArrayPool(nullptr), pDriver(nullptr), uniqueId(0), timeStamp(0.0), epicsTS(), ndims(0),
      dims(), dataType(NDInt8), bitsPerPixel(0), dataSize(0), pData(nullptr), referenceCount(0)
{
}

NDArray::NDArray(int nDims, size_t *dimSizes, NDDataType_t type, size_t size, void *data)
    : NDArray()
{
    // Brought into the range 0 to ND_ARRAY_MAX_DIMS because dims is a fixed array; dimensions
    // beyond it are dropped.
    ndims = nDims < 0 ? 0 : (nDims > ND_ARRAY_MAX_DIMS ? ND_ARRAY_MAX_DIMS : nDims);
    for (int i = 0; i < ndims; i++)
        initDimension(&dims[i], dimSizes[i]);
    dataType = type;
    referenceCount = 1;
    // A size of 0 asks for it to be worked out from the dimensions. With an invalid type it stays
    // 0.
    if (size == 0) {
        NDArrayInfo_t info;
        if (computeArrayInfo(ndims, dimSizes, type, &info) == ND_SUCCESS)
            size = info.totalBytes;
    }
    dataSize = size;
    // A buffer passed in is taken over, not copied. The destructor calls free on it, so it must
    // come from malloc.
    pData = data ? data : malloc(size);
}

NDArray::~NDArray()
{
    free(pData);
}

int NDArray::initDimension(NDDimension_t *pDimension, size_t size)
{
    pDimension->size = size;
    pDimension->offset = 0;
    pDimension->binning = 1;
    pDimension->reverse = 0;
    return ND_SUCCESS;
}

int NDArray::computeArrayInfo(int nDims, size_t *dimSizes, NDDataType_t type, NDArrayInfo *pInfo)
{
    // Indexed by the type's value, so the entries must keep the order of NDDataType_t; the range
    // check below protects the lookup.
    static const int bytesPerType[] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};
    if (type < NDInt8 || type > NDFloat64 || nDims < 0 || nDims > ND_ARRAY_MAX_DIMS)
        return ND_ERROR;
    memset(pInfo, 0, sizeof(*pInfo));
    pInfo->bytesPerElement = bytesPerType[type];
    // Starts at 1 for the product. Dimensions 640 and 480 with a 2-byte type give 307200 elements
    // and 614400 bytes; no dimensions at all give one element.
    pInfo->nElements = 1;
    for (int i = 0; i < nDims; i++)
        pInfo->nElements *= dimSizes[i];
    pInfo->totalBytes = pInfo->nElements * pInfo->bytesPerElement;
    pInfo->colorMode = NDColorModeMono;
    return ND_SUCCESS;
}

int NDArray::reserve()
{
    if (!pNDArrayPool) {
        printf("NDArray::reserve: WARNING, no owner\n");
        return ND_ERROR;
    }
    return pNDArrayPool->reserve(this);
}

int NDArray::release()
{
    if (!pNDArrayPool) {
        printf("NDArray::release: WARNING, no owner\n");
        return ND_ERROR;
    }
    return pNDArrayPool->release(this);
}

int NDArray::report(FILE *fp, int)
{
    fprintf(fp, "\nNDArray  Array address=%p:\n", static_cast<void *>(this));
    fprintf(fp, "  ndims=%d dims=[", ndims);
    for (int i = 0; i < ndims; i++)
        fprintf(fp, "%lu ", static_cast<unsigned long>(dims[i].size));
    fprintf(fp, "]\n");
    fprintf(fp, "  dataType=%d, bitsPerPixel=%d, dataSize=%lu, pData=%p\n", dataType, bitsPerPixel,
            static_cast<unsigned long>(dataSize), pData);
    fprintf(fp, "  uniqueId=%d, timeStamp=%f, epicsTS.secPastEpoch=%u, epicsTS.nsec=%u\n", uniqueId,
            timeStamp, epicsTS.secPastEpoch, epicsTS.nsec);
    fprintf(fp, "  referenceCount=%d\n", referenceCount);
    return ND_SUCCESS;
}
