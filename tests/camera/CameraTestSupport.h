// What the camera tests share: the module's shell registrations, the simulated card's lane
// gate, an image collector on a frame-grabber device, a plugin-side array subscription, and
// waiting on conditions.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <epicsTime.h>
#include <kavel/sim/Card.h>

#include "vyxCamlink.h"

// Registers the module's camera commands and DEBUG_VYX_CAMLINK with the IOC shell, as the
// registration generated from the module's .dbd does (once per process).
void registerCameraShell();

// Writes one register of the simulated card by its path, through its register window.
void writeCardRegister(kavel::sim::Card& card, const std::string& path, uint64_t value);

// Lets the lane's images flow (trigger master enable 1, event builder blow-off 0), or stops them.
void setLaneImages(kavel::sim::Card& card, unsigned lane, bool enable);

// Waits until pred() holds, checking it whenever notified and at least every 10 ms; false
// after the time-out.
bool waitFor(std::mutex& mutex, std::condition_variable& cond, const std::function<bool()>& pred,
             double timeoutSeconds = 10.0);

class AsynClient;

// Hands each array of a port's array callbacks (drvInfo "ARRAY_DATA") to a function, on the
// thread that calls them, as a plugin's callback is; cancelled when destroyed.
class ArraySubscription
{
public:
    // Throws std::runtime_error when the port cannot be subscribed to.
    ArraySubscription(const char* portName, std::function<void(NDArray*)> callback);
    ~ArraySubscription();
    ArraySubscription(const ArraySubscription&) = delete;
    ArraySubscription& operator=(const ArraySubscription&) = delete;

private:
    static void arrayCallback(void* userPvt, asynUser* pasynUser, void* pointer);

    std::function<void(NDArray*)> m_callback;
    asynUser* m_pasynUser = nullptr;
    void* m_pDrvPvt = nullptr;
    void* m_pSubscription = nullptr;
};

// Waits until a subscribed client's latest update carries value; false after the time-out.
bool waitForValue(AsynClient& subscribed, int value, double timeoutSeconds = 10.0);

// Reaches the members that no operation of the running system changes, and what the base keeps.
class vyxCamlinkTestPeer
{
public:
    static void setNumBits(vyxCamlink* pCamera, unsigned bits) { pCamera->m_ClNumBits = bits; }
    // What the port's ADCore base keeps of the thread priority and stack size it was given.
    static int threadPriority(vyxCamlink* pCamera) { return pCamera->threadPriority_; }
    static int threadStackSize(vyxCamlink* pCamera) { return pCamera->threadStackSize_; }
};

// Reads a camera's state under its port lock, as the image path writes it.
template <class T>
T underPortLock(vyxCamlink* pCamera, const std::function<T()>& read)
{
    pCamera->lock();
    T value = read();
    pCamera->unlock();
    return value;
}

// The images a frame-grabber device hands to its callback, copied out of the frames.
class ImageCollector
{
public:
    struct Image {
        epicsTimeStamp ts;
        bool hasImage;
        std::vector<uint8_t> pixels;
    };

    // Registers itself as the device's image callback; cancels it when destroyed.
    explicit ImageCollector(const vyxClDevPtr& pDev);
    ~ImageCollector();
    ImageCollector(const ImageCollector&) = delete;
    ImageCollector& operator=(const ImageCollector&) = delete;

    bool waitForImages(size_t count, double timeoutSeconds = 10.0);
    // Waits until an image with this stamp has arrived; false after the time-out.
    bool waitForStamp(const epicsTimeStamp& ts, double timeoutSeconds = 10.0);
    std::vector<Image> images();

private:
    static int callback(void* pClient, ImageCbInfo* pInfo);

    vyxClDevPtr m_pDev;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Image> m_images;
};
