// The plugin side of an areaDetector port for tests: array callbacks received and recorded.
#include "NDArrayClient.h"

#include <string.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "asynDrvUser.h"
#include "asynGenericPointer.h"

// Connects an asynUser to the port, resolves "ARRAY_DATA" into its reason and registers for
// generic pointer callbacks. Each callback goes through arrayCallback to receive(), which copies
// the array, reserves it when holding is on, and wakes waitForCount(). The driver's callbacks and
// the test may run on different threads, so m_mutex guards the hold flag and both vectors. An
// object whose constructor throws gets no destructor call, so the failure path frees the asynUser
// itself, after copying the message that lives in it.
NDArrayClient::NDArrayClient(const char *portName, int addr)
{
    m_pasynUser = pasynManager->createAsynUser(nullptr, nullptr);
    asynInterface *pDrvUser = nullptr;
    asynInterface *pPointer = nullptr;
    asynStatus status = pasynManager->connectDevice(m_pasynUser, portName, addr);
    if (status == asynSuccess && !(pDrvUser = pasynManager->findInterface(m_pasynUser, asynDrvUserType, 1)))
        status = asynError;
    if (status == asynSuccess)
        status = static_cast<asynDrvUser *>(pDrvUser->pinterface)
                     ->create(pDrvUser->drvPvt, m_pasynUser, "ARRAY_DATA", nullptr, nullptr);
    if (status == asynSuccess &&
        !(pPointer = pasynManager->findInterface(m_pasynUser, asynGenericPointerType, 1)))
        status = asynError;
    if (status == asynSuccess) {
        m_pDrvPvt = pPointer->drvPvt;
        status = static_cast<asynGenericPointer *>(pPointer->pinterface)
                     ->registerInterruptUser(m_pDrvPvt, m_pasynUser, arrayCallback, this, &m_pSubscription);
    }
    if (status != asynSuccess) {
        std::string message = m_pasynUser->errorMessage;
        pasynManager->freeAsynUser(m_pasynUser);
        throw std::runtime_error("NDArrayClient: " + message);
    }
}

// The subscription is cancelled before the held arrays are released, so that a later callback does
// not add another one to m_held. The asynUser goes last because the cancellation needs it.
NDArrayClient::~NDArrayClient()
{
    asynInterface *pPointer = pasynManager->findInterface(m_pasynUser, asynGenericPointerType, 1);
    if (pPointer)
        static_cast<asynGenericPointer *>(pPointer->pinterface)
            ->cancelInterruptUser(m_pDrvPvt, m_pasynUser, m_pSubscription);
    releaseHeld();
    pasynManager->freeAsynUser(m_pasynUser);
}

void NDArrayClient::holdArrays(bool hold)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_fHold = hold;
}

void NDArrayClient::releaseHeld()
{
    // The list is swapped out under the lock and released outside it, so release() never runs with
    // m_mutex held. Holding stays on if it was on.
    std::vector<NDArray *> held;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        held.swap(m_held);
    }
    for (NDArray *pArray : held)
        pArray->release();
}

size_t NDArrayClient::heldCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_held.size();
}

size_t NDArrayClient::count() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_received.size();
}

std::vector<NDArrayClient::Received> NDArrayClient::received() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_received;
}

bool NDArrayClient::waitForCount(size_t count, double timeoutSeconds) const
{
    std::unique_lock<std::mutex> guard(m_mutex);
    // The condition is tested before waiting and again at the time-out, so arrays that came
    // earlier count and a count of 0 returns true at once.
    return m_arrived.wait_for(guard, std::chrono::duration<double>(timeoutSeconds),
                              [&] { return m_received.size() >= count; });
}

void NDArrayClient::arrayCallback(void *userPvt, asynUser *pasynUser, void *pointer)
{
    static_cast<NDArrayClient *>(userPvt)->receive(pasynUser, static_cast<NDArray *>(pointer));
}

void NDArrayClient::receive(asynUser *pasynUser, NDArray *pArray)
{
    // The copy is built before the lock is taken, which keeps the pixel copying from blocking
    // readers. It must happen during the callback, because an array that is not reserved may be
    // reused afterwards.
    Received copy;
    copy.pArray = pArray;
    copy.reason = pasynUser->reason;
    copy.auxStatus = pasynUser->auxStatus;
    copy.uniqueId = pArray->uniqueId;
    copy.timeStamp = pArray->timeStamp;
    copy.epicsTS = pArray->epicsTS;
    copy.ndims = pArray->ndims;
    memcpy(copy.dims, pArray->dims, sizeof(copy.dims));
    copy.dataType = pArray->dataType;
    copy.bitsPerPixel = pArray->bitsPerPixel;
    copy.dataSize = pArray->dataSize;
    // Read before reserve() below, so a reference taken for holding is not included.
    copy.referenceCount = pArray->getReferenceCount();
    const char *pPixels = static_cast<const char *>(pArray->pData);
    copy.pixels.assign(pPixels, pPixels + pArray->dataSize);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // An array goes into m_held only if its reserve() succeeded, which pairs each release()
        // with a reference of ours. It is recorded as received in either case.
        if (m_fHold && pArray->reserve() == ND_SUCCESS)
            m_held.push_back(pArray);
        m_received.push_back(std::move(copy));
    }
    m_arrived.notify_all();
}
