// A test's asyn client: one asynUser on a port and address, whose reason is the parameter that
// a drvInfo text names. Each call runs as asyn's port thread runs a request: an auto-connect
// port, then address, that is not connected is connected first (at most once in two seconds
// after a disconnect), then the driver's method runs on the calling thread under the port lock;
// after it, a port that it disconnected as a whole is connected again as asyn does for an
// auto-connect port. Value callbacks can be recorded and waited for.
//     AsynClient acquire("cam1", 0, "ACQUIRE");  acquire.writeInt32(1);
//     AsynClient status("cam1", 0, "STATUS");  status.subscribeInt32();
//     status.waitForUpdates(1, 5.0);  int value = status.updates().back().ival;
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "asynDriver.h"
#include "asynCommon.h"
#include "asynDrvUser.h"
#include "asynFloat64.h"
#include "asynInt32.h"
#include "asynOctet.h"

class AsynClient {
public:
    // One value callback as the client received it.
    struct Update {
        int reason;
        int auxStatus;
        int alarmStatus;
        int alarmSeverity;
        epicsInt32 ival;
        double dval;
        std::string sval;
        size_t numchars;
        int eomReason;
    };

    // Throws std::runtime_error when the port is unknown or drvInfo names no parameter.
    AsynClient(const char *portName, int addr = 0, const char *drvInfo = nullptr);
    ~AsynClient();
    AsynClient(const AsynClient &) = delete;
    AsynClient &operator=(const AsynClient &) = delete;

    asynUser *user() { return m_pasynUser; }
    int reason() const { return m_pasynUser->reason; }
    std::string errorMessage() const { return m_pasynUser->errorMessage; }
    void setTimeout(double seconds) { m_pasynUser->timeout = seconds; }

    // The driver's drvUserCreate: on success the parameter becomes this client's reason.
    asynStatus drvUserCreate(const char *drvInfo);
    // The driver's asynCommon connect and disconnect on this asynUser.
    asynStatus connect();
    asynStatus disconnect();
    // asynManager's view of the port or address this client is on.
    bool isConnected();

    asynStatus writeInt32(epicsInt32 value);
    asynStatus readInt32(epicsInt32 *value);
    asynStatus writeFloat64(double value);
    asynStatus readFloat64(double *value);
    asynStatus writeOctet(const std::string &data, size_t *nWritten = nullptr);
    asynStatus readOctet(char *buffer, size_t maxChars, size_t *nRead, int *eomReason);
    // A parameter's text: the bytes read up to the first NUL.
    asynStatus readString(std::string &value, size_t maxChars = 256);
    asynStatus flushOctet();

    // Records the value callbacks of this client's reason and address.
    asynStatus subscribeInt32();
    asynStatus subscribeFloat64();
    asynStatus subscribeOctet();
    std::vector<Update> updates() const;
    // Waits until at least count callbacks have arrived; false after the time-out.
    bool waitForUpdates(size_t count, double timeoutSeconds) const;

private:
    template <typename Interface>
    Interface *findInterface(const char *type, void **pDrvPvt);
    // Calls call(pInterface, pDrvPvt), or reports the interface missing.
    template <typename Interface, typename Call>
    asynStatus withInterface(const char *type, Call call);
    template <typename Interface, typename Callback>
    asynStatus subscribe(const char *type, Callback callback, void **ppSubscription);
    template <typename Interface>
    void unsubscribe(const char *type, void *pSubscription);
    asynStatus missing(const char *type);
    template <typename Call>
    asynStatus request(Call call);
    // A connect or disconnect request: the driver's asynCommon method, without auto-connect.
    template <typename Call>
    asynStatus connectRequest(Call call);
    asynUser *callbackUser();
    void record(const Update &update);

    static void int32Callback(void *userPvt, asynUser *pasynUser, epicsInt32 data);
    static void float64Callback(void *userPvt, asynUser *pasynUser, epicsFloat64 data);
    static void octetCallback(void *userPvt, asynUser *pasynUser, char *data, size_t numchars,
                              int eomReason);

    asynUser *m_pasynUser = nullptr;
    // The callbacks write their status fields into an asynUser of their own, as device
    // support keeps one for interrupts beside the one for requests.
    asynUser *m_pasynUserCallback = nullptr;
    std::string m_portName;
    void *m_pInt32Subscription = nullptr;
    void *m_pFloat64Subscription = nullptr;
    void *m_pOctetSubscription = nullptr;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_updated;
    std::vector<Update> m_updates;
};
