// A test's asyn client: requests run as asyn's port thread runs them, callbacks recorded.
#include "AsynClient.h"

#include <string.h>

#include <chrono>
#include <stdexcept>

#include "asynManagerInternal.h"

// Gives a test synchronous access to one asyn port and address. Reads, writes and flushes look up
// the port's interface through withInterface, then go through request, which calls
// asynManagerConnectForRequest before the driver. Subscriptions use a second asynUser made by
// callbackUser; the static callbacks turn each call into an Update that record stores under
// m_mutex, where updates and waitForUpdates read it. Because the callbacks hold a pointer to this
// object, the destructor cancels them before it frees the asynUsers.
AsynClient::AsynClient(const char *portName, int addr, const char *drvInfo)
    : m_portName(portName ? portName : "")
{
    m_pasynUser = pasynManager->createAsynUser(nullptr, nullptr);
    if (pasynManager->connectDevice(m_pasynUser, portName, addr) != asynSuccess) {
        // The message lives in the asynUser, so it is copied before that is freed. The destructor
        // does not run when a constructor throws, hence the clean-up here.
        std::string message = m_pasynUser->errorMessage;
        pasynManager->freeAsynUser(m_pasynUser);
        throw std::runtime_error("AsynClient: " + message);
    }
    if (drvInfo && drvUserCreate(drvInfo) != asynSuccess) {
        std::string message = m_pasynUser->errorMessage;
        pasynManager->freeAsynUser(m_pasynUser);
        throw std::runtime_error("AsynClient: " + message);
    }
}

AsynClient::~AsynClient()
{
    // Cancelling needs both asynUsers, m_pasynUser to find the interface and m_pasynUserCallback
    // to cancel with, so they are freed only afterwards.
    unsubscribe<asynInt32>(asynInt32Type, m_pInt32Subscription);
    unsubscribe<asynFloat64>(asynFloat64Type, m_pFloat64Subscription);
    unsubscribe<asynOctet>(asynOctetType, m_pOctetSubscription);
    if (m_pasynUserCallback)
        pasynManager->freeAsynUser(m_pasynUserCallback);
    pasynManager->freeAsynUser(m_pasynUser);
}

template <typename Interface>
Interface *AsynClient::findInterface(const char *type, void **pDrvPvt)
{
    // The 1 permits an interface interposed on the port to be returned in place of the driver's
    // own. A null result leaves pDrvPvt unset.
    asynInterface *pif = pasynManager->findInterface(m_pasynUser, type, 1);
    if (!pif)
        return nullptr;
    *pDrvPvt = pif->drvPvt;
    return static_cast<Interface *>(pif->pinterface);
}

template <typename Interface, typename Call>
asynStatus AsynClient::withInterface(const char *type, Call call)
{
    // The interface is looked up afresh for each call. If the port lacks it, the call is not made
    // and the result is asynError with a message in m_pasynUser.
    void *pDrvPvt = nullptr;
    Interface *pInterface = findInterface<Interface>(type, &pDrvPvt);
    return pInterface ? call(pInterface, pDrvPvt) : missing(type);
}

template <typename Interface, typename Callback>
asynStatus AsynClient::subscribe(const char *type, Callback callback, void **ppSubscription)
{
    return withInterface<Interface>(type, [&](Interface *pInterface, void *pDrvPvt) {
        // The subscription handle is stored through ppSubscription, and the destructor later
        // passes it to unsubscribe.
        return pInterface->registerInterruptUser(pDrvPvt, callbackUser(), callback, this,
                                                 ppSubscription);
    });
}

template <typename Interface>
void AsynClient::unsubscribe(const char *type, void *pSubscription)
{
    void *pDrvPvt = nullptr;
    // A null handle means that this type was never subscribed; m_pasynUserCallback may then not
    // exist either.
    if (!pSubscription)
        return;
    if (Interface *pInterface = findInterface<Interface>(type, &pDrvPvt))
        pInterface->cancelInterruptUser(pDrvPvt, m_pasynUserCallback, pSubscription);
}

asynStatus AsynClient::missing(const char *type)
{
    epicsSnprintf(m_pasynUser->errorMessage, m_pasynUser->errorMessageSize,
                  "port %s has no interface %s", m_portName.c_str(), type);
    return asynError;
}

template <typename Call>
asynStatus AsynClient::request(Call call)
{
    asynStatus status = asynManagerConnectForRequest(m_pasynUser);
    if (status == asynSuccess)
        status = call();
    asynManagerRequestDone(m_pasynUser);
    return status;
}

template <typename Call>
asynStatus AsynClient::connectRequest(Call call)
{
    asynStatus status = withInterface<asynCommon>(asynCommonType, call);
    asynManagerRequestDone(m_pasynUser);
    return status;
}

asynStatus AsynClient::drvUserCreate(const char *drvInfo)
{
    return withInterface<asynDrvUser>(asynDrvUserType, [&](asynDrvUser *pDrvUser, void *pDrvPvt) {
        return pDrvUser->create(pDrvPvt, m_pasynUser, drvInfo, nullptr, nullptr);
    });
}

asynStatus AsynClient::connect()
{
    return connectRequest([&](asynCommon *pCommon, void *pDrvPvt) {
        return pCommon->connect(pDrvPvt, m_pasynUser);
    });
}

asynStatus AsynClient::disconnect()
{
    return connectRequest([&](asynCommon *pCommon, void *pDrvPvt) {
        return pCommon->disconnect(pDrvPvt, m_pasynUser);
    });
}

bool AsynClient::isConnected()
{
    int connected = 0;
    pasynManager->isConnected(m_pasynUser, &connected);
    return connected != 0;
}

asynStatus AsynClient::writeInt32(epicsInt32 value)
{
    return withInterface<asynInt32>(asynInt32Type, [&](asynInt32 *pInt32, void *pDrvPvt) {
        return request([&] { return pInt32->write(pDrvPvt, m_pasynUser, value); });
    });
}

asynStatus AsynClient::readInt32(epicsInt32 *value)
{
    return withInterface<asynInt32>(asynInt32Type, [&](asynInt32 *pInt32, void *pDrvPvt) {
        return request([&] { return pInt32->read(pDrvPvt, m_pasynUser, value); });
    });
}

asynStatus AsynClient::writeFloat64(double value)
{
    return withInterface<asynFloat64>(asynFloat64Type, [&](asynFloat64 *pFloat64, void *pDrvPvt) {
        return request([&] { return pFloat64->write(pDrvPvt, m_pasynUser, value); });
    });
}

asynStatus AsynClient::readFloat64(double *value)
{
    return withInterface<asynFloat64>(asynFloat64Type, [&](asynFloat64 *pFloat64, void *pDrvPvt) {
        return request([&] { return pFloat64->read(pDrvPvt, m_pasynUser, value); });
    });
}

asynStatus AsynClient::writeOctet(const std::string &data, size_t *nWritten)
{
    return withInterface<asynOctet>(asynOctetType, [&](asynOctet *pOctet, void *pDrvPvt) {
        // Starts at 0 so that a refused request reports nothing written. If the port has no octet
        // interface this code does not run and nWritten is left alone.
        size_t written = 0;
        asynStatus status = request([&] {
            return pOctet->write(pDrvPvt, m_pasynUser, data.data(), data.size(), &written);
        });
        if (nWritten)
            *nWritten = written;
        return status;
    });
}

asynStatus AsynClient::readOctet(char *buffer, size_t maxChars, size_t *nRead, int *eomReason)
{
    return withInterface<asynOctet>(asynOctetType, [&](asynOctet *pOctet, void *pDrvPvt) {
        return request([&] {
            return pOctet->read(pDrvPvt, m_pasynUser, buffer, maxChars, nRead, eomReason);
        });
    });
}

asynStatus AsynClient::readString(std::string &value, size_t maxChars)
{
    // One zeroed byte more than the driver is told about keeps the buffer terminated even when it
    // is filled.
    std::vector<char> buffer(maxChars + 1, '\0');
    size_t nRead = 0;
    int eomReason = 0;
    asynStatus status = readOctet(buffer.data(), maxChars, &nRead, &eomReason);
    // The text ends at the first NUL or after nRead bytes, whichever comes first: "OK" followed by
    // three NULs with nRead 5 gives "OK". On failure value is unchanged.
    if (status == asynSuccess)
        value.assign(buffer.data(), strnlen(buffer.data(), nRead));
    return status;
}

asynStatus AsynClient::flushOctet()
{
    return withInterface<asynOctet>(asynOctetType, [&](asynOctet *pOctet, void *pDrvPvt) {
        return request([&] { return pOctet->flush(pDrvPvt, m_pasynUser); });
    });
}

asynStatus AsynClient::subscribeInt32()
{
    return subscribe<asynInt32>(asynInt32Type, int32Callback, &m_pInt32Subscription);
}

asynStatus AsynClient::subscribeFloat64()
{
    return subscribe<asynFloat64>(asynFloat64Type, float64Callback, &m_pFloat64Subscription);
}

asynStatus AsynClient::subscribeOctet()
{
    return subscribe<asynOctet>(asynOctetType, octetCallback, &m_pOctetSubscription);
}

asynUser *AsynClient::callbackUser()
{
    // Created at the first subscription, with the port and address of m_pasynUser, and then shared
    // by all three subscription types. Keeping it apart means that callback status and alarm
    // fields do not mix with those of requests.
    if (!m_pasynUserCallback) {
        int addr = 0;
        const char *portName = nullptr;
        pasynManager->getAddr(m_pasynUser, &addr);
        pasynManager->getPortName(m_pasynUser, &portName);
        m_pasynUserCallback = pasynManager->createAsynUser(nullptr, nullptr);
        pasynManager->connectDevice(m_pasynUserCallback, portName, addr);
    }
    // Copied on each call so that a new subscription carries the reason requests use at that
    // moment.
    m_pasynUserCallback->reason = m_pasynUser->reason;
    return m_pasynUserCallback;
}

std::vector<AsynClient::Update> AsynClient::updates() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_updates;
}

bool AsynClient::waitForUpdates(size_t count, double timeoutSeconds) const
{
    std::unique_lock<std::mutex> guard(m_mutex);
    // count is the total recorded since construction, not the number of new updates, so the wait
    // ends at once if enough have already arrived. The result is false if the total is still too
    // small at the timeout.
    return m_updated.wait_for(guard, std::chrono::duration<double>(timeoutSeconds),
                              [&] { return m_updates.size() >= count; });
}

void AsynClient::record(const Update &update)
{
    {
        // The lock is released before notify_all, so a woken waiter can take the mutex without
        // blocking on this thread.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_updates.push_back(update);
    }
    m_updated.notify_all();
}

void AsynClient::int32Callback(void *userPvt, asynUser *pasynUser, epicsInt32 data)
{
    // Fields belonging to the other data types are filled with zeros and an empty string; the same
    // holds for the float64 callback.
    static_cast<AsynClient *>(userPvt)->record({pasynUser->reason, pasynUser->auxStatus,
                                                pasynUser->alarmStatus, pasynUser->alarmSeverity,
                                                data, 0.0, std::string(), 0, 0});
}

void AsynClient::float64Callback(void *userPvt, asynUser *pasynUser, epicsFloat64 data)
{
    static_cast<AsynClient *>(userPvt)->record({pasynUser->reason, pasynUser->auxStatus,
                                                pasynUser->alarmStatus, pasynUser->alarmSeverity,
                                                0, data, std::string(), 0, 0});
}

void AsynClient::octetCallback(void *userPvt, asynUser *pasynUser, char *data, size_t numchars,
                               int eomReason)
{
    // The stored text stops at the first NUL, but numchars is recorded as delivered, so a test can
    // see both: 3 bytes "A", NUL, "B" give the text "A" and the count 3.
    static_cast<AsynClient *>(userPvt)->record({pasynUser->reason, pasynUser->auxStatus,
                                                pasynUser->alarmStatus, pasynUser->alarmSeverity,
                                                0, 0.0, std::string(data, strnlen(data, numchars)),
                                                numchars, eomReason});
}
