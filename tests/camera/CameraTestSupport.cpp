// What the camera tests share: shell registrations, the lane gate, the array subscription and
// the image collector.
#include "CameraTestSupport.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <asynDrvUser.h>
#include <asynGenericPointer.h>
#include <iocsh.h>
#include "AsynClient.h"
#include <epicsExport.h>
#include <kavel/interfaces/memory/Constants.h>
#include <kavel/interfaces/stream/Helpers.h>
#include <kavel/sim/AddrMap.h>

extern "C" {
// Pointers to the module's registrars, called through by registerCameraShell.
extern REGISTRAR pvar_func_vyxCamlinkConfigRegister;
extern REGISTRAR pvar_func_vyxCamlinkConfigFullRegister;
extern REGISTRAR pvar_func_ShowAllCamerasRegister;
extern REGISTRAR pvar_func_ShowImageTimingRegister;
extern REGISTRAR pvar_func_ResetImageTimingRegister;
extern int* pvar_int_DEBUG_VYX_CAMLINK;
}

void registerCameraShell()
{
    static bool fDone = false;
    if (fDone)
        return;
    fDone = true;
    pvar_func_vyxCamlinkConfigRegister();
    pvar_func_vyxCamlinkConfigFullRegister();
    pvar_func_ShowAllCamerasRegister();
    pvar_func_ShowImageTimingRegister();
    pvar_func_ResetImageTimingRegister();
    // Static because the shell keeps pointers to these definitions after the call. The entry with
    // a NULL name ends the table.
    static const iocshVarDef vars[] = {
        {"DEBUG_VYX_CAMLINK", iocshArgInt, pvar_int_DEBUG_VYX_CAMLINK},
        {NULL, iocshArgInt, NULL},
    };
    iocshRegisterVariable(vars);
}

// Reads the register's whole block, changes only its own bits and writes the block back, so that
// other registers in the same block keep their values. Bits of value above bitSize are ignored.
// Throws std::runtime_error for an unknown path or a failed transaction.
void writeCardRegister(kavel::sim::Card& card, const std::string& path, uint64_t value)
{
    const kavel::sim::MapRow* pRow = kavel::sim::AddrMap::compiledIn().find(path);
    if (pRow == NULL)
        throw std::runtime_error("no register " + path);
    std::vector<uint8_t> block(pRow->blockSize);
    if (card.regTransaction(pRow->address, pRow->blockSize, kavel::interfaces::memory::Read, block.data()) != 0)
        throw std::runtime_error("cannot read " + path);
    // Bits are numbered from the lowest bit of the first byte. With bitOffset 10, bitSize 3 and
    // value 5, positions 10, 11 and 12 fall in block[1]: 0x04 is set, 0x08 cleared and 0x10 set.
    for (uint32_t bit = 0; bit < pRow->bitSize; ++bit) {
        const uint32_t pos = pRow->bitOffset + bit;
        const uint8_t mask = static_cast<uint8_t>(1u << (pos % 8));
        if ((value >> bit) & 1)
            block[pos / 8] |= mask;
        else
            block[pos / 8] &= static_cast<uint8_t>(~mask);
    }
    if (card.regTransaction(pRow->address, pRow->blockSize, kavel::interfaces::memory::Write, block.data()) != 0)
        throw std::runtime_error("cannot write " + path);
}

// The two registers have opposite polarity. Blow-off is written first, so when images are enabled
// the event builder already passes them on before triggers start. If the second write throws, the
// first stays in force.
void setLaneImages(kavel::sim::Card& card, unsigned lane, bool enable)
{
    const std::string n = std::to_string(lane);
    writeCardRegister(card, "ClinkDevRoot.ClinkPcie.Application.AppLane[" + n + "].EventBuilder.Blowoff", enable ? 0 : 1);
    writeCardRegister(card, "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager.TriggerEventBuffer[" + n +
                                "].MasterEnable", enable ? 1 : 0);
}

// Locks the mutex itself, so the caller must not hold it. pred runs with it held and may read the
// guarded data, but must not lock it again. pred is tested before the deadline, so it gets one
// check even with a time-out of 0.
bool waitFor(std::mutex& mutex, std::condition_variable& cond, const std::function<bool()>& pred,
             double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeoutSeconds));
    std::unique_lock<std::mutex> guard(mutex);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The short limit catches conditions that change without a notification, and keeps the
        // overrun past the deadline small.
        cond.wait_for(guard, std::chrono::milliseconds(10));
    }
    return true;
}

// Looks at the newest update only: a value that was already overtaken is missed, and one left from
// earlier counts at once. A caller that expects a change back to the same value must first wait
// for the number of updates to grow.
bool waitForValue(AsynClient& subscribed, int value, double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
        const std::vector<AsynClient::Update> updates = subscribed.updates();
        if (!updates.empty() && updates.back().ival == value)
            return true;
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        // Asks for one update more than were seen, 4 after 3, so one that arrived since the copy
        // ends the wait immediately. The result can be ignored, as the loop checks value and time
        // again.
        subscribed.waitForUpdates(updates.size() + 1, left);
    }
}

// Each step runs only if those before it succeeded, and status carries the first failure to the
// end.
ArraySubscription::ArraySubscription(const char* portName, std::function<void(NDArray*)> callback)
    : m_callback(std::move(callback))
{
    m_pasynUser = pasynManager->createAsynUser(nullptr, nullptr);
    asynInterface* pDrvUser = nullptr;
    asynInterface* pPointer = nullptr;
    asynStatus status = pasynManager->connectDevice(m_pasynUser, portName, 0);
    if (status == asynSuccess && !(pDrvUser = pasynManager->findInterface(m_pasynUser, asynDrvUserType, 1)))
        status = asynError;
    // Resolves "ARRAY_DATA" into the asynUser's reason. This must come before the registration,
    // since asyn port drivers select the subscribers to call by reason.
    if (status == asynSuccess)
        status = static_cast<asynDrvUser*>(pDrvUser->pinterface)
                     ->create(pDrvUser->drvPvt, m_pasynUser, "ARRAY_DATA", nullptr, nullptr);
    if (status == asynSuccess && !(pPointer = pasynManager->findInterface(m_pasynUser, asynGenericPointerType, 1)))
        status = asynError;
    // Callbacks may arrive on another thread before the constructor returns; m_callback is already
    // set by the initializer list.
    if (status == asynSuccess) {
        m_pDrvPvt = pPointer->drvPvt;
        status = static_cast<asynGenericPointer*>(pPointer->pinterface)
                     ->registerInterruptUser(m_pDrvPvt, m_pasynUser, arrayCallback, this, &m_pSubscription);
    }
    if (status != asynSuccess) {
        // The text belongs to the asynUser, so it is copied before that is freed. The destructor
        // does not run after a throw here, which is why the asynUser is freed on this path.
        const std::string message = m_pasynUser->errorMessage;
        pasynManager->freeAsynUser(m_pasynUser);
        throw std::runtime_error("ArraySubscription: " + message);
    }
}

// Cancels before freeing, because the subscription still refers to the asynUser.
ArraySubscription::~ArraySubscription()
{
    asynInterface* pPointer = pasynManager->findInterface(m_pasynUser, asynGenericPointerType, 1);
    if (pPointer)
        static_cast<asynGenericPointer*>(pPointer->pinterface)->cancelInterruptUser(m_pDrvPvt, m_pasynUser, m_pSubscription);
    pasynManager->freeAsynUser(m_pasynUser);
}

// userPvt is the this pointer given at registration. The array is passed on without a reservation,
// so a callback that keeps it longer must reserve or copy it.
void ArraySubscription::arrayCallback(void* userPvt, asynUser*, void* pointer)
{
    static_cast<ArraySubscription*>(userPvt)->m_callback(static_cast<NDArray*>(pointer));
}

ImageCollector::ImageCollector(const vyxClDevPtr& pDev)
    : m_pDev(pDev)
{
    // Done in the body, when the mutex, condition and list exist, since an image may arrive at
    // once.
    m_pDev->requestImageCallbacks(this, &ImageCollector::callback);
}

ImageCollector::~ImageCollector()
{
    m_pDev->cancelImageCallbacks();
}

// Counts all images since construction, as none are ever removed, including entries without
// pixels.
bool ImageCollector::waitForImages(size_t count, double timeoutSeconds)
{
    return waitFor(m_mutex, m_cond, [this, count] { return m_images.size() >= count; }, timeoutSeconds);
}

// Searches the whole list, so other images arriving before or after the wanted one do no harm.
// Seconds and nanoseconds must both match.
bool ImageCollector::waitForStamp(const epicsTimeStamp& ts, double timeoutSeconds)
{
    return waitFor(m_mutex, m_cond, [this, &ts] {
        return std::any_of(m_images.begin(), m_images.end(), [&ts](const Image& image) {
            return image.ts.secPastEpoch == ts.secPastEpoch && image.ts.nsec == ts.nsec;
        });
    }, timeoutSeconds);
}

// Returns a copy, because the callback may append while the caller reads.
std::vector<ImageCollector::Image> ImageCollector::images()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_images;
}

// Copies stamp and pixels out of the frame, so the collected images do not depend on its lifetime.
// A null context is ignored, and an info without a frame is still recorded, with hasImage false.
int ImageCollector::callback(void* pClient, ImageCbInfo* pInfo)
{
    ImageCollector* pSelf = static_cast<ImageCollector*>(pClient);
    if (pSelf == NULL)
        return 0;
    Image image;
    image.ts = pInfo->m_tsImage;
    image.hasImage = static_cast<bool>(pInfo->m_ImageDataPtr);
    if (image.hasImage) {
        image.pixels.resize(pInfo->m_ImageDataPtr->size());
        kavel::interfaces::stream::FrameIterator iter = pInfo->m_ImageDataPtr->begin();
        kavel::interfaces::stream::fromFrame(iter, pInfo->m_ImageDataPtr->size(), image.pixels.data());
    }
    // Taken only after the pixels are copied, so that waiting threads are not held up by the copy.
    std::lock_guard<std::mutex> guard(pSelf->m_mutex);
    pSelf->m_images.push_back(image);
    pSelf->m_cond.notify_all();
    return 0;
}
