// The plugin side of an areaDetector port, for tests: receives the NDArrays of the port's
// array callbacks (reason NDArrayData, drvInfo "ARRAY_DATA") as a plugin does, keeps a copy of
// each array's fields and pixels, and can hold arrays (a reserved reference each) as a slow
// plugin would, until releaseHeld().
//     NDArrayClient plugin("cam1");  ...  plugin.waitForCount(3, 5.0);
//     NDArrayClient::Received last = plugin.received().back();
// Destroy it before the driver: it releases what it holds into the driver's pool.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "NDArray.h"

class NDArrayClient {
public:
    struct Received {
        const NDArray *pArray; // identity only: the array may be reused once released
        int reason;
        int auxStatus;
        int uniqueId;
        double timeStamp;
        epicsTimeStamp epicsTS;
        int ndims;
        NDDimension_t dims[ND_ARRAY_MAX_DIMS];
        NDDataType_t dataType;
        int bitsPerPixel;
        size_t dataSize;
        int referenceCount; // as the callback found it
        std::vector<char> pixels;
    };

    // Throws std::runtime_error when the port is unknown or has no "ARRAY_DATA" parameter.
    explicit NDArrayClient(const char *portName, int addr = 0);
    ~NDArrayClient();
    NDArrayClient(const NDArrayClient &) = delete;
    NDArrayClient &operator=(const NDArrayClient &) = delete;

    // From now on, reserve each array received and keep it.
    void holdArrays(bool hold);
    // Releases every held array into its pool.
    void releaseHeld();
    size_t heldCount() const;

    size_t count() const;
    std::vector<Received> received() const;
    // Waits until at least count arrays have arrived; false after the time-out.
    bool waitForCount(size_t count, double timeoutSeconds) const;

private:
    static void arrayCallback(void *userPvt, asynUser *pasynUser, void *pointer);
    void receive(asynUser *pasynUser, NDArray *pArray);

    asynUser *m_pasynUser = nullptr;
    void *m_pDrvPvt = nullptr;
    void *m_pSubscription = nullptr;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    bool m_fHold = false;
    std::vector<NDArray *> m_held;
    std::vector<Received> m_received;
};
