/* NDArrayPool: hands out NDArrays within a memory limit and reuses released ones. */
#include <stdlib.h>

#include <algorithm>

#include "cantProceed.h"
#include "errlog.h"
#include "asynNDArrayDriver.h"

// Lends out arrays and takes them back for reuse. alloc picks a free array or creates one and
// returns it with a count of 1; reserve and release change the count, and at zero the array joins
// freeList_, which is kept in ascending order of dataSize. numBuffers_ and memorySize_ cover lent
// and free arrays alike. listLock_ guards all of this, and takeFree, deleteFree and makeRoom rely
// on their caller to hold it.
static const char *driverName = "NDArrayPool";

/* Guards the pool's lists and counts for the length of one call. */
class NDArrayPoolLock {
public:
    // The destructor unlocks on every way out, including the early return when alloc fails.
    explicit NDArrayPoolLock(epicsMutexId lock) : lock_(lock) { epicsMutexLock(lock_); }
    ~NDArrayPoolLock() { epicsMutexUnlock(lock_); }

private:
    epicsMutexId lock_;
};

NDArrayPool::NDArrayPool(asynNDArrayDriver *pDriver, size_t maxMemory)
    : listLock_(epicsMutexMustCreate()), pDriver_(pDriver), numBuffers_(0), maxMemory_(maxMemory),
      memorySize_(0)
{
}

NDArrayPool::~NDArrayPool()
{
    // Has to run before the mutex is destroyed because it takes the lock. It deletes only free
    // arrays, not those still lent out.
    emptyFreeList();
    epicsMutexDestroy(listLock_);
}

NDArray *NDArrayPool::takeFree(size_t dataSize)
{
    // Finds the smallest free array that is large enough: with sizes 100, 200 and 400, a request
    // for 150 gets 200. The search depends on the list being sorted.
    auto it = std::lower_bound(freeList_.begin(), freeList_.end(), dataSize,
                               [](const NDArray *pArray, size_t size) { return pArray->dataSize < size; });
    if (it == freeList_.end())
        return nullptr;
    NDArray *pArray = *it;
    // The totals stay as they are, since the array still belongs to the pool.
    freeList_.erase(it);
    return pArray;
}

void NDArrayPool::deleteFree(size_t index)
{
    NDArray *pArray = freeList_[index];
    freeList_.erase(freeList_.begin() + index);
    // Read before the delete below, while the array still exists.
    memorySize_ -= pArray->dataSize;
    numBuffers_--;
    delete pArray;
}

/* Deletes free arrays, largest first, until dataSize more bytes fit under the limit. */
bool NDArrayPool::makeRoom(size_t dataSize)
{
    // A limit of 0 means no limit.
    if (maxMemory_ == 0)
        return true;
    // The largest is last in the list. With a limit of 1000, 900 in use, free arrays of 150 and
    // 250 and a request for 300, deleting the 250 leaves 650, and 950 then fits.
    while (memorySize_ + dataSize > maxMemory_ && !freeList_.empty())
        deleteFree(freeList_.size() - 1);
    return memorySize_ + dataSize <= maxMemory_;
}

void NDArrayPool::traceError(const char *format, size_t value)
{
    // Every format passed in must take two strings and one unsigned long, in that order. A pool
    // without a driver has no asynUser to trace with and uses errlog.
    if (pDriver_)
        asynPrint(pDriver_->pasynUserSelf, ASYN_TRACE_ERROR, format, driverName, "alloc",
                  static_cast<unsigned long>(value));
    else
        errlogPrintf(format, driverName, "alloc", static_cast<unsigned long>(value));
}

NDArray *NDArrayPool::alloc(int ndims, size_t *dims, NDDataType_t dataType, size_t dataSize, void *pData)
{
    NDArrayInfo_t info;
    if (NDArray::computeArrayInfo(ndims, dims, dataType, &info) != ND_SUCCESS) {
        traceError("%s::%s: error: invalid dimensions or data type (%lu dimensions)\n",
                   static_cast<size_t>(ndims < 0 ? 0 : ndims));
        return nullptr;
    }
    if (dataSize == 0)
        dataSize = info.totalBytes;

    NDArrayPoolLock guard(listLock_);
    NDArray *pArray = takeFree(dataSize);
    // Keeps the NDArray object but drops its buffer when the caller brings one, or when the old
    // one is over one and a half times the request: for 1000 bytes, 1500 is reused and 1501 is
    // not. Its bytes are subtracted at once so that makeRoom counts correctly.
    if (pArray && (pData || pArray->dataSize > dataSize + dataSize / 2)) {
        memorySize_ -= pArray->dataSize;
        free(pArray->pData);
        pArray->pData = nullptr;
        pArray->dataSize = 0;
    }
    if (!pArray) {
        pArray = new NDArray();
        numBuffers_++;
        // Gives the list room for every array of the pool, so the insert in release does not have
        // to allocate.
        freeList_.reserve(numBuffers_);
    }
    if (!pArray->pData) {
        void *pBuffer = nullptr;
        // The limit applies to a caller's buffer as well as to one allocated here.
        if (!makeRoom(dataSize))
            traceError("%s::%s: error: reached limit of %lu memory\n", maxMemory_);
        else if (!(pBuffer = pData ? pData : malloc(dataSize)))
            traceError("%s::%s: error: cannot allocate %lu bytes\n", dataSize);
        // pData is still null in the array being deleted, so a buffer passed in is not freed and
        // stays with the caller. Any bytes of a reused array were already subtracted above.
        if (!pBuffer) {
            numBuffers_--;
            delete pArray;
            return nullptr;
        }
        pArray->pData = pBuffer;
        pArray->dataSize = dataSize;
        memorySize_ += dataSize;
    }

    // Set for new and reused arrays alike. uniqueId and timeStamp are not touched, so a reused
    // array still carries its last ones.
    pArray->pNDArrayPool = this;
    pArray->pDriver = pDriver_;
    pArray->dataType = dataType;
    pArray->ndims = ndims;
    // Runs over all dimensions, not just ndims, to clear those left from an earlier use with more.
    for (int i = 0; i < ND_ARRAY_MAX_DIMS; i++) {
        if (i < ndims)
            pArray->initDimension(&pArray->dims[i], dims[i]);
        else
            pArray->dims[i] = NDDimension_t();
    }
    // This reference is the caller's and is given back through release.
    pArray->referenceCount = 1;
    return pArray;
}

/* An array of another pool is refused with a message. */
static bool foreignArray(const NDArrayPool *pPool, const NDArray *pArray, const char *functionName)
{
    if (pArray->pNDArrayPool == pPool)
        return false;
    printf("%s::%s: ERROR, not owner! owner=%p, should be this=%p\n", driverName, functionName,
           static_cast<void *>(pArray->pNDArrayPool), static_cast<const void *>(pPool));
    return true;
}

/* A count below one means the pool's books are already wrong: nothing can go on safely. */
static void checkReferenceCount(int referenceCount, const NDArray *pArray, const char *functionName)
{
    if (referenceCount < 1)
        cantProceed("%s::%s ERROR, reference count < 1 pArray=%p\n", driverName, functionName,
                    static_cast<const void *>(pArray));
}

int NDArrayPool::reserve(NDArray *pArray)
{
    if (foreignArray(this, pArray, "reserve"))
        return ND_ERROR;
    NDArrayPoolLock guard(listLock_);
    // A free array has a count of 0, so reserving it or releasing it once more is caught here.
    checkReferenceCount(pArray->referenceCount, pArray, "reserve");
    pArray->referenceCount++;
    return ND_SUCCESS;
}

int NDArrayPool::release(NDArray *pArray)
{
    if (foreignArray(this, pArray, "release"))
        return ND_ERROR;
    NDArrayPoolLock guard(listLock_);
    checkReferenceCount(pArray->referenceCount, pArray, "release");
    if (--pArray->referenceCount == 0) {
        // Inserts after arrays of equal size, which keeps the order takeFree needs. As takeFree
        // takes the first of equals, the one released earliest is reused first.
        auto it = std::upper_bound(freeList_.begin(), freeList_.end(), pArray->dataSize,
                                   [](size_t size, const NDArray *pFree) { return size < pFree->dataSize; });
        freeList_.insert(it, pArray);
    }
    return ND_SUCCESS;
}

int NDArrayPool::report(FILE *fp, int details)
{
    NDArrayPoolLock guard(listLock_);
    fprintf(fp, "\n");
    fprintf(fp, "NDArrayPool:\n");
    fprintf(fp, "  numBuffers=%d, numFree=%d\n", numBuffers_, static_cast<int>(freeList_.size()));
    fprintf(fp, "  memorySize=%lu, maxMemory=%lu\n", static_cast<unsigned long>(memorySize_),
            static_cast<unsigned long>(maxMemory_));
    if (details > 5) {
        fprintf(fp, "  freeList: (index, dataSize, pArray)\n");
        for (size_t i = 0; i < freeList_.size(); i++)
            fprintf(fp, "    %d %lu %p\n", static_cast<int>(i),
                    static_cast<unsigned long>(freeList_[i]->dataSize), static_cast<void *>(freeList_[i]));
    }
    return ND_SUCCESS;
}

int NDArrayPool::getNumBuffers()
{
    NDArrayPoolLock guard(listLock_);
    return numBuffers_;
}

size_t NDArrayPool::getMaxMemory()
{
    // Needs no lock because no method here changes the limit after construction.
    return maxMemory_;
}

size_t NDArrayPool::getMemorySize()
{
    NDArrayPoolLock guard(listLock_);
    return memorySize_;
}

int NDArrayPool::getNumFree()
{
    NDArrayPoolLock guard(listLock_);
    return static_cast<int>(freeList_.size());
}

void NDArrayPool::emptyFreeList()
{
    NDArrayPoolLock guard(listLock_);
    // Deleting from the end means that no remaining entries have to be moved.
    while (!freeList_.empty())
        deleteFree(freeList_.size() - 1);
}
