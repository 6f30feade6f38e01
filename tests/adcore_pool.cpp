// NDArrayPool: the memory limit, reuse of released arrays without new allocations, the
// re-allocation of much larger buffers, and reference counting.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "ConsoleCapture.h"
#include "NDArray.h"

namespace {

// Drives NDArrayPool directly, without a driver, and checks its buffer, free and memory counters
// after each step. An array starts with one reference; the last release moves it to the free list,
// where it still counts towards buffers and memory until it is reused, deleted or the list is
// emptied. Every test has its own pool, so the counters start from zero, and a limit of 0 means
// unlimited memory.
NDArray *alloc1d(NDArrayPool &pool, size_t bytes)
{
    size_t dims[1] = {bytes};
    return pool.alloc(1, dims, NDUInt8, 0, nullptr);
}

TEST(AdcorePool, AllocSetsTheArrayFromItsArguments)
{
    NDArrayPool pool(nullptr, 0);
    size_t dims[2] = {64, 32};
    NDArray *pArray = pool.alloc(2, dims, NDUInt16, 0, nullptr);
    ASSERT_NE(nullptr, pArray);
    EXPECT_EQ(2, pArray->ndims);
    EXPECT_EQ(64u, pArray->dims[0].size);
    EXPECT_EQ(32u, pArray->dims[1].size);
    EXPECT_EQ(1, pArray->dims[1].binning);
    // Dimensions beyond the two requested must be cleared, not left with old contents.
    EXPECT_EQ(0u, pArray->dims[2].size);
    EXPECT_EQ(NDUInt16, pArray->dataType);
    EXPECT_EQ(64u * 32u * 2u, pArray->dataSize);
    EXPECT_NE(nullptr, pArray->pData);
    EXPECT_EQ(1, pArray->getReferenceCount());
    EXPECT_EQ(&pool, pArray->pNDArrayPool);
    EXPECT_EQ(pool.getMemorySize(), pArray->dataSize);

    // dims has only two entries, so alloc must turn down the count before it reads that many
    // sizes.
    EXPECT_EQ(nullptr, pool.alloc(ND_ARRAY_MAX_DIMS + 1, dims, NDUInt8, 0, nullptr));
    EXPECT_EQ(ND_SUCCESS, pArray->release());
}

TEST(AdcorePool, OverTheMemoryLimitAllocReturnsNull)
{
    NDArrayPool pool(nullptr, 1000);
    NDArray *pFirst = alloc1d(pool, 600);
    ASSERT_NE(nullptr, pFirst);
    // 600 + 600 would pass the limit of 1000, so the request fails and leaves the counters alone.
    // The 400 below lands exactly on the limit, which is allowed.
    EXPECT_EQ(nullptr, alloc1d(pool, 600));
    EXPECT_EQ(1, pool.getNumBuffers());
    EXPECT_EQ(600u, pool.getMemorySize());
    NDArray *pSecond = alloc1d(pool, 400);
    ASSERT_NE(nullptr, pSecond);
    EXPECT_EQ(1000u, pool.getMemorySize());
    EXPECT_EQ(1000u, pool.getMaxMemory());

    // Free arrays are deleted, largest first, to make room.
    pFirst->release();
    pSecond->release();
    // Neither free buffer can hold 900, and keeping even the smaller one would need 400 + 900 =
    // 1300 bytes, so both make way and one buffer remains.
    NDArray *pLarge = alloc1d(pool, 900);
    ASSERT_NE(nullptr, pLarge);
    EXPECT_EQ(1, pool.getNumBuffers());
    EXPECT_EQ(0, pool.getNumFree());
    EXPECT_EQ(900u, pool.getMemorySize());
    pLarge->release();
}

TEST(AdcorePool, ReleasedArraysAreReusedWithoutNewBuffers)
{
    NDArrayPool pool(nullptr, 0);
    NDArray *pArrays[3];
    for (NDArray *&pArray : pArrays)
        pArray = alloc1d(pool, 1000);
    void *pData[3];
    for (int i = 0; i < 3; i++) {
        pData[i] = pArrays[i]->pData;
        pArrays[i]->release();
    }
    EXPECT_EQ(3, pool.getNumFree());
    for (int frame = 0; frame < 20; frame++) {
        // Alternates between an exact fit and a smaller request. For 800 bytes a buffer may be up
        // to 1200, so the one of 1000 is kept whole and still reports 1000 as its size.
        NDArray *pArray = alloc1d(pool, frame % 2 ? 1000 : 800);
        ASSERT_NE(nullptr, pArray);
        EXPECT_TRUE(pArray == pArrays[0] || pArray == pArrays[1] || pArray == pArrays[2]);
        EXPECT_TRUE(pArray->pData == pData[0] || pArray->pData == pData[1] || pArray->pData == pData[2]);
        EXPECT_EQ(1000u, pArray->dataSize);
        pArray->release();
    }
    EXPECT_EQ(3, pool.getNumBuffers());
    EXPECT_EQ(3000u, pool.getMemorySize());
}

TEST(AdcorePool, FreeBuffersAreChosenBySize)
{
    NDArrayPool pool(nullptr, 0);
    NDArray *pSmall = alloc1d(pool, 100);
    NDArray *pLarge = alloc1d(pool, 1000);
    pLarge->release();
    pSmall->release();
    struct Case { size_t bytes; NDArray *pWant; size_t wantSize; };
    // The rows depend on their order, as each array goes back to the pool before the next request.
    // 700 allows up to 1050, so 1000 stays; 500 allows only 750, so that buffer shrinks, and 2000
    // then meets free buffers of 100 and 500.
    const Case cases[] = {
        {90, pSmall, 100},    // the smallest that fits
        {700, pLarge, 1000},  // within 1.5 times: kept
        {500, pLarge, 500},   // more than 1.5 times too large: re-allocated to size
        {2000, nullptr, 2000} // nothing fits: a new array
    };
    for (const Case &c : cases) {
        NDArray *pArray = alloc1d(pool, c.bytes);
        ASSERT_NE(nullptr, pArray);
        if (c.pWant)
            EXPECT_EQ(c.pWant, pArray) << c.bytes;
        else
            EXPECT_TRUE(pArray != pSmall && pArray != pLarge) << c.bytes;
        EXPECT_EQ(c.wantSize, pArray->dataSize) << c.bytes;
        pArray->release();
    }
    EXPECT_EQ(3, pool.getNumBuffers());
}

TEST(AdcorePool, CallerDataIsAdopted)
{
    NDArrayPool pool(nullptr, 0);
    // Not freed by the test: once passed to alloc, the block belongs to the array and counts as
    // pool memory.
    void *pData = malloc(256);
    size_t dims[1] = {256};
    NDArray *pArray = pool.alloc(1, dims, NDInt8, 256, pData);
    ASSERT_NE(nullptr, pArray);
    EXPECT_EQ(pData, pArray->pData);
    EXPECT_EQ(256u, pool.getMemorySize());
    pArray->release();
}

TEST(AdcorePool, ReferencesAreCountedPerOwner)
{
    NDArrayPool pool(nullptr, 0);
    NDArrayPool other(nullptr, 0);
    NDArray *pArray = alloc1d(pool, 10);
    EXPECT_EQ(ND_SUCCESS, pArray->reserve());
    EXPECT_EQ(2, pArray->getReferenceCount());
    {
        ConsoleCapture capture;
        // A pool that does not own the array must refuse both calls and leave the count at 2,
        // which is why two more releases are needed below before the array is free.
        EXPECT_EQ(ND_ERROR, other.release(pArray));
        EXPECT_EQ(ND_ERROR, other.reserve(pArray));
        const std::string out = capture.stdoutText();
        // Position 0 means nothing was printed earlier; the leading newline in the next search
        // shows that the second message starts its own line.
        EXPECT_EQ(0u, out.find("NDArrayPool::release: ERROR, not owner! owner=")) << out;
        EXPECT_NE(std::string::npos, out.find("\nNDArrayPool::reserve: ERROR, not owner! owner=")) << out;
    }
    EXPECT_EQ(ND_SUCCESS, pArray->release());
    EXPECT_EQ(0, pool.getNumFree());
    EXPECT_EQ(ND_SUCCESS, pool.release(pArray));
    EXPECT_EQ(1, pool.getNumFree());

    // Built without a pool, so there is no free list to return to and release must report an
    // error.
    NDArray loose;
    EXPECT_EQ(ND_ERROR, loose.release());
    pool.emptyFreeList();
    EXPECT_EQ(0, pool.getNumBuffers());
    EXPECT_EQ(0u, pool.getMemorySize());
}

} // namespace
