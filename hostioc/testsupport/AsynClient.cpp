// A test's asyn client: requests run as asyn's port thread runs them, callbacks recorded.
#include "AsynClient.h"

#include <string.h>

#include <chrono>
#include <stdexcept>

#include "asynManagerInternal.h"

AsynClient::AsynClient(const char *portName, int addr, const char *drvInfo)
    : m_portName(portName ? portName : "")
{
    m_pasynUser = pasynManager->createAsynUser(nullptr, nullptr);
    if (pasynManager->connectDevice(m_pasynUser, portName, addr) != asynSuccess) {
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
    void *pDrvPvt = nullptr;
    if (m_pInt32Subscription)
        if (asynInt32 *pInt32 = findInterface<asynInt32>(asynInt32Type, &pDrvPvt))
            pInt32->cancelInterruptUser(pDrvPvt, m_pasynUserCallback, m_pInt32Subscription);
    if (m_pFloat64Subscription)
        if (asynFloat64 *pFloat64 = findInterface<asynFloat64>(asynFloat64Type, &pDrvPvt))
            pFloat64->cancelInterruptUser(pDrvPvt, m_pasynUserCallback, m_pFloat64Subscription);
    if (m_pOctetSubscription)
        if (asynOctet *pOctet = findInterface<asynOctet>(asynOctetType, &pDrvPvt))
            pOctet->cancelInterruptUser(pDrvPvt, m_pasynUserCallback, m_pOctetSubscription);
    if (m_pasynUserCallback)
        pasynManager->freeAsynUser(m_pasynUserCallback);
    pasynManager->freeAsynUser(m_pasynUser);
}

template <typename Interface>
Interface *AsynClient::findInterface(const char *type, void **pDrvPvt)
{
    asynInterface *pif = pasynManager->findInterface(m_pasynUser, type, 1);
    if (!pif)
        return nullptr;
    *pDrvPvt = pif->drvPvt;
    return static_cast<Interface *>(pif->pinterface);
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
    return status == asynSuccess ? call() : status;
}

asynStatus AsynClient::drvUserCreate(const char *drvInfo)
{
    void *pDrvPvt = nullptr;
    asynDrvUser *pDrvUser = findInterface<asynDrvUser>(asynDrvUserType, &pDrvPvt);
    if (!pDrvUser)
        return missing(asynDrvUserType);
    return pDrvUser->create(pDrvPvt, m_pasynUser, drvInfo, nullptr, nullptr);
}

asynStatus AsynClient::connect()
{
    void *pDrvPvt = nullptr;
    asynCommon *pCommon = findInterface<asynCommon>(asynCommonType, &pDrvPvt);
    if (!pCommon)
        return missing(asynCommonType);
    return pCommon->connect(pDrvPvt, m_pasynUser);
}

asynStatus AsynClient::disconnect()
{
    void *pDrvPvt = nullptr;
    asynCommon *pCommon = findInterface<asynCommon>(asynCommonType, &pDrvPvt);
    if (!pCommon)
        return missing(asynCommonType);
    return pCommon->disconnect(pDrvPvt, m_pasynUser);
}

bool AsynClient::isConnected()
{
    int connected = 0;
    pasynManager->isConnected(m_pasynUser, &connected);
    return connected != 0;
}

asynStatus AsynClient::writeInt32(epicsInt32 value)
{
    void *pDrvPvt = nullptr;
    asynInt32 *pInt32 = findInterface<asynInt32>(asynInt32Type, &pDrvPvt);
    if (!pInt32)
        return missing(asynInt32Type);
    return request([&] { return pInt32->write(pDrvPvt, m_pasynUser, value); });
}

asynStatus AsynClient::readInt32(epicsInt32 *value)
{
    void *pDrvPvt = nullptr;
    asynInt32 *pInt32 = findInterface<asynInt32>(asynInt32Type, &pDrvPvt);
    if (!pInt32)
        return missing(asynInt32Type);
    return request([&] { return pInt32->read(pDrvPvt, m_pasynUser, value); });
}

asynStatus AsynClient::writeFloat64(double value)
{
    void *pDrvPvt = nullptr;
    asynFloat64 *pFloat64 = findInterface<asynFloat64>(asynFloat64Type, &pDrvPvt);
    if (!pFloat64)
        return missing(asynFloat64Type);
    return request([&] { return pFloat64->write(pDrvPvt, m_pasynUser, value); });
}

asynStatus AsynClient::readFloat64(double *value)
{
    void *pDrvPvt = nullptr;
    asynFloat64 *pFloat64 = findInterface<asynFloat64>(asynFloat64Type, &pDrvPvt);
    if (!pFloat64)
        return missing(asynFloat64Type);
    return request([&] { return pFloat64->read(pDrvPvt, m_pasynUser, value); });
}

asynStatus AsynClient::writeOctet(const std::string &data, size_t *nWritten)
{
    void *pDrvPvt = nullptr;
    asynOctet *pOctet = findInterface<asynOctet>(asynOctetType, &pDrvPvt);
    if (!pOctet)
        return missing(asynOctetType);
    size_t written = 0;
    asynStatus status = request([&] {
        return pOctet->write(pDrvPvt, m_pasynUser, data.data(), data.size(), &written);
    });
    if (nWritten)
        *nWritten = written;
    return status;
}

asynStatus AsynClient::readOctet(char *buffer, size_t maxChars, size_t *nRead, int *eomReason)
{
    void *pDrvPvt = nullptr;
    asynOctet *pOctet = findInterface<asynOctet>(asynOctetType, &pDrvPvt);
    if (!pOctet)
        return missing(asynOctetType);
    return request([&] { return pOctet->read(pDrvPvt, m_pasynUser, buffer, maxChars, nRead, eomReason); });
}

asynStatus AsynClient::readString(std::string &value, size_t maxChars)
{
    std::vector<char> buffer(maxChars + 1, '\0');
    size_t nRead = 0;
    int eomReason = 0;
    asynStatus status = readOctet(buffer.data(), maxChars, &nRead, &eomReason);
    if (status == asynSuccess)
        value.assign(buffer.data(), strnlen(buffer.data(), nRead));
    return status;
}

asynStatus AsynClient::flushOctet()
{
    void *pDrvPvt = nullptr;
    asynOctet *pOctet = findInterface<asynOctet>(asynOctetType, &pDrvPvt);
    if (!pOctet)
        return missing(asynOctetType);
    return request([&] { return pOctet->flush(pDrvPvt, m_pasynUser); });
}

asynStatus AsynClient::subscribeInt32()
{
    void *pDrvPvt = nullptr;
    asynInt32 *pInt32 = findInterface<asynInt32>(asynInt32Type, &pDrvPvt);
    if (!pInt32)
        return missing(asynInt32Type);
    return pInt32->registerInterruptUser(pDrvPvt, callbackUser(), int32Callback, this,
                                         &m_pInt32Subscription);
}

asynStatus AsynClient::subscribeFloat64()
{
    void *pDrvPvt = nullptr;
    asynFloat64 *pFloat64 = findInterface<asynFloat64>(asynFloat64Type, &pDrvPvt);
    if (!pFloat64)
        return missing(asynFloat64Type);
    return pFloat64->registerInterruptUser(pDrvPvt, callbackUser(), float64Callback, this,
                                           &m_pFloat64Subscription);
}

asynStatus AsynClient::subscribeOctet()
{
    void *pDrvPvt = nullptr;
    asynOctet *pOctet = findInterface<asynOctet>(asynOctetType, &pDrvPvt);
    if (!pOctet)
        return missing(asynOctetType);
    return pOctet->registerInterruptUser(pDrvPvt, callbackUser(), octetCallback, this,
                                         &m_pOctetSubscription);
}

asynUser *AsynClient::callbackUser()
{
    if (!m_pasynUserCallback) {
        int addr = 0;
        const char *portName = nullptr;
        pasynManager->getAddr(m_pasynUser, &addr);
        pasynManager->getPortName(m_pasynUser, &portName);
        m_pasynUserCallback = pasynManager->createAsynUser(nullptr, nullptr);
        pasynManager->connectDevice(m_pasynUserCallback, portName, addr);
    }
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
    return m_updated.wait_for(guard, std::chrono::duration<double>(timeoutSeconds),
                              [&] { return m_updates.size() >= count; });
}

void AsynClient::record(const Update &update)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_updates.push_back(update);
    }
    m_updated.notify_all();
}

void AsynClient::int32Callback(void *userPvt, asynUser *pasynUser, epicsInt32 data)
{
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
    static_cast<AsynClient *>(userPvt)->record({pasynUser->reason, pasynUser->auxStatus,
                                                pasynUser->alarmStatus, pasynUser->alarmSeverity,
                                                0, 0.0, std::string(data, strnlen(data, numchars)),
                                                numchars, eomReason});
}
