// asynPortDriver's parameter library: types and indices, undefined values, wrong types and bad
// indices, the callbacks that reach clients, the base reads and writes, and the port lock.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "asynPortDriver.h"
#include "AsynClient.h"
#include "ConsoleCapture.h"

namespace {

// Gives each test its own port, named after the running test, and works on it from two sides:
// directly through the driver object, and from outside through clients that look the port up by
// that same name. Values are stored per list, one list for each address, and stay there until
// callParamCallbacks hands the changes to subscribed clients. The tests then read what arrived
// from updates(). Literal indices such as 1 or 4 depend on the order in which the driver's
// constructor creates its parameters. Each driver is declared before its clients, so the clients
// are destroyed first.
std::string testPortName()
{
    return std::string("params_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Passed both as the interfaces the port offers and as those that can call back. The constructor
// adds asynDrvUserMask to the first set only, because that interface merely turns names into
// reasons and has no callbacks.
const int allInterfaces = asynInt32Mask | asynFloat64Mask | asynOctetMask | asynGenericPointerMask;

// A port with two addresses and one parameter of each supported type.
class ParamDriver : public asynPortDriver {
public:
    // Two addresses give lists 0 and 1. Without ASYN_CANBLOCK in the flags, requests run on the
    // caller's thread, and the auto-connect argument of 1 lets a client's first request connect
    // the port. The closing zeros leave thread priority and stack size at their defaults.
    explicit ParamDriver(const std::string &name)
        : asynPortDriver(name.c_str(), 2, allInterfaces | asynDrvUserMask, allInterfaces, 0, 1, 0, 0)
    {
        // Indices follow the order of these calls, INT 0, DBL 1, STR 2 and PTR 3, and the tests
        // below use those numbers, so a new parameter belongs at the end. Even there it makes
        // index 4 valid, which several tests need to be out of range.
        createParam("INT", asynParamInt32, &m_int);
        createParam("DBL", asynParamFloat64, &m_dbl);
        createParam("STR", asynParamOctet, &m_str);
        createParam("PTR", asynParamGenericPointer, &m_ptr);
    }

    // Trace masks are set through an asynUser, so the tests need the driver's own one.
    asynUser *self() { return pasynUserSelf; }

    // The -1 is no valid index and stands only until createParam fills the member in.
    int m_int = -1;
    int m_dbl = -1;
    int m_str = -1;
    int m_ptr = -1;
};

TEST(AsynParams, CreatedInOrderWithTheirTypes)
{
    ParamDriver driver(testPortName());
    struct Case { const char *name; int index; asynParamType type; };
    const Case cases[] = {{"INT", 0, asynParamInt32}, {"DBL", 1, asynParamFloat64},
                          {"STR", 2, asynParamOctet}, {"PTR", 3, asynParamGenericPointer}};
    for (const Case &c : cases) {
        int index = -1;
        const char *name = nullptr;
        asynParamType type = asynParamNotDefined;
        // createParam was called without a list, so the name must resolve to the same index in
        // both lists.
        for (int list = 0; list < 2; list++) {
            EXPECT_EQ(asynSuccess, driver.findParam(list, c.name, &index)) << c.name;
            EXPECT_EQ(c.index, index) << c.name;
        }
        EXPECT_EQ(asynSuccess, driver.getParamName(c.index, &name));
        EXPECT_STREQ(c.name, name);
        EXPECT_EQ(asynSuccess, driver.getParamType(c.index, &type));
        EXPECT_EQ(c.type, type) << c.name;
    }
    int count = 0;
    EXPECT_EQ(asynSuccess, driver.getNumParams(&count));
    EXPECT_EQ(4, count);

    int again = -1;
    // A name that exists is refused even when the type differs, yet the index of the existing
    // parameter is still handed back: 1 for DBL.
    EXPECT_EQ(asynError, driver.createParam("DBL", asynParamInt32, &again));
    EXPECT_EQ(1, again);
    int index = -1;
    EXPECT_EQ(asynParamNotFound, driver.findParam("NOPE", &index));
    const char *name = nullptr;
    // Four parameters make 0 to 3 valid, so 4 is the first index past the end.
    EXPECT_EQ(asynParamBadIndex, driver.getParamName(4, &name));
}

TEST(AsynParams, NeverSetValuesAnswerUndefined)
{
    ParamDriver driver(testPortName());
    // The outputs start with recognisable contents to show what a failed read does to them:
    // numbers are overwritten with 0, while the text buffer keeps its old string.
    epicsInt32 ival = 7;
    double dval = 7.0;
    char text[8] = "keep";
    EXPECT_EQ(asynParamUndefined, driver.getIntegerParam(driver.m_int, &ival));
    EXPECT_EQ(0, ival);
    EXPECT_EQ(asynParamUndefined, driver.getDoubleParam(driver.m_dbl, &dval));
    EXPECT_EQ(0.0, dval);
    EXPECT_EQ(asynParamUndefined, driver.getStringParam(driver.m_str, sizeof(text), text));
    EXPECT_STREQ("keep", text);

    AsynClient client(testPortName().c_str(), 0, "INT");
    // The client gets the specific undefined status, not a general asynError.
    EXPECT_EQ(asynParamUndefined, client.readInt32(&ival));

    EXPECT_EQ(asynSuccess, driver.setIntegerParam(driver.m_int, 42));
    // Ten characters are stored whole. The read below has a buffer of 8, so it returns the first
    // seven plus the terminator, "abcdefg", and still reports success.
    EXPECT_EQ(asynSuccess, driver.setStringParam(driver.m_str, "abcdefghij"));
    EXPECT_EQ(asynSuccess, client.readInt32(&ival));
    EXPECT_EQ(42, ival);
    EXPECT_EQ(asynSuccess, driver.getStringParam(driver.m_str, sizeof(text), text));
    EXPECT_STREQ("abcdefg", text);
    // Setters called without a list write to list 0, so the 42 is not visible in list 1.
    EXPECT_EQ(asynParamUndefined, driver.getIntegerParam(1, driver.m_int, &ival));

    // A status set on a parameter becomes the result of later reads, but the value is kept and
    // still returned, so 42 comes back along with asynTimeout.
    EXPECT_EQ(asynSuccess, driver.setParamStatus(driver.m_int, asynTimeout));
    EXPECT_EQ(asynTimeout, driver.getIntegerParam(driver.m_int, &ival));
    EXPECT_EQ(42, ival);
}

TEST(AsynParams, WrongTypesBadIndicesAndListsAreRefused)
{
    ParamDriver driver(testPortName());
    epicsInt32 ival = 0;
    double dval = 0.0;
    std::string sval;
    struct Case { const char *what; asynStatus got; asynStatus want; };
    // The calls run while the array is being initialised, from top to bottom, and the loop
    // afterwards only compares results. No set here succeeds, so the parameters stay undefined
    // throughout. The reads still answer asynParamWrongType, which shows that the type is checked
    // before the undefined state.
    const Case cases[] = {
        {"int into double", driver.setIntegerParam(driver.m_dbl, 1), asynParamWrongType},
        {"double into int", driver.setDoubleParam(driver.m_int, 1.0), asynParamWrongType},
        {"string into int", driver.setStringParam(driver.m_int, "x"), asynParamWrongType},
        {"int into pointer", driver.setIntegerParam(driver.m_ptr, 1), asynParamWrongType},
        {"int from string", driver.getIntegerParam(driver.m_str, &ival), asynParamWrongType},
        {"double from int", driver.getDoubleParam(driver.m_int, &dval), asynParamWrongType},
        {"string from double", driver.getStringParam(driver.m_dbl, sval), asynParamWrongType},
        {"set index 4", driver.setIntegerParam(4, 1), asynParamBadIndex},
        {"get index -1", driver.getIntegerParam(-1, &ival), asynParamBadIndex},
        {"list 2", driver.setIntegerParam(2, driver.m_int, 1), asynError},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, c.got) << c.what;
}

TEST(AsynParams, CallbacksReachClientsWithValueAndReason)
{
    ParamDriver driver(testPortName());
    AsynClient intClient(testPortName().c_str(), 0, "INT");
    AsynClient dblClient(testPortName().c_str(), 0, "DBL");
    AsynClient strClient(testPortName().c_str(), 0, "STR");
    AsynClient otherAddr(testPortName().c_str(), 1, "INT");
    // Subscribing comes before the first callParamCallbacks, since the test counts updates from
    // the very first one.
    ASSERT_EQ(asynSuccess, intClient.subscribeInt32());
    ASSERT_EQ(asynSuccess, dblClient.subscribeFloat64());
    ASSERT_EQ(asynSuccess, strClient.subscribeOctet());
    ASSERT_EQ(asynSuccess, otherAddr.subscribeInt32());

    // The lock is held over the sets and the callbacks together, so no other thread can change a
    // parameter between them.
    driver.lock();
    driver.setIntegerParam(driver.m_int, 5);
    driver.setDoubleParam(driver.m_dbl, 2.5);
    driver.setStringParam(driver.m_str, "text");
    // The status travels with the value: the client receives 2.5 as usual, with asynTimeout in
    // auxStatus.
    driver.setParamStatus(driver.m_dbl, asynTimeout);
    // Without an argument only address 0 is served, which is why the INT client on address 1 has
    // received nothing.
    driver.callParamCallbacks();
    driver.unlock();

    ASSERT_EQ(1u, intClient.updates().size());
    EXPECT_EQ(5, intClient.updates()[0].ival);
    EXPECT_EQ(driver.m_int, intClient.updates()[0].reason);
    ASSERT_EQ(1u, dblClient.updates().size());
    EXPECT_EQ(2.5, dblClient.updates()[0].dval);
    EXPECT_EQ(driver.m_dbl, dblClient.updates()[0].reason);
    EXPECT_EQ(asynTimeout, dblClient.updates()[0].auxStatus);
    ASSERT_EQ(1u, strClient.updates().size());
    EXPECT_EQ("text", strClient.updates()[0].sval);
    // The count includes the terminating null, so the four characters of "text" arrive as 5.
    EXPECT_EQ(5u, strClient.updates()[0].numchars);
    EXPECT_EQ(ASYN_EOM_END, strClient.updates()[0].eomReason);
    EXPECT_TRUE(otherAddr.updates().empty());

    // An unchanged value is not called back again; a change on address 1 reaches only its client.
    driver.lock();
    driver.setIntegerParam(driver.m_int, 5);
    driver.callParamCallbacks();
    driver.setIntegerParam(1, driver.m_int, 6);
    driver.callParamCallbacks(1);
    driver.unlock();
    EXPECT_EQ(1u, intClient.updates().size());
    ASSERT_EQ(1u, otherAddr.updates().size());
    EXPECT_EQ(6, otherAddr.updates()[0].ival);
}

TEST(AsynParams, AlarmFieldsAreCalledBackWhenTheyChange)
{
    // Pointers to members let status and severity go through exactly the same steps; field selects
    // the part of the update that must follow the setter.
    struct Case {
        const char *what;
        asynStatus (asynPortDriver::*set)(int, int, int);
        asynStatus (asynPortDriver::*get)(int, int, int *);
        int AsynClient::Update::*field;
    };
    const Case cases[] = {
        {"alarm status", &asynPortDriver::setParamAlarmStatus, &asynPortDriver::getParamAlarmStatus,
         &AsynClient::Update::alarmStatus},
        {"alarm severity", &asynPortDriver::setParamAlarmSeverity,
         &asynPortDriver::getParamAlarmSeverity, &AsynClient::Update::alarmSeverity},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The row's position in the table is added to the name, giving _0 and _1, so that each
        // case has a port of its own.
        ParamDriver driver(testPortName() + "_" + std::to_string(&c - cases));
        AsynClient client(driver.portName, 1, "INT");
        ASSERT_EQ(asynSuccess, client.subscribeInt32());
        driver.lock();
        driver.setIntegerParam(1, driver.m_int, 3);
        driver.callParamCallbacks(1);
        // Changing only the alarm field marks the parameter as changed, so the next
        // callParamCallbacks sends a second update although the value is still 3.
        EXPECT_EQ(asynSuccess, (driver.*c.set)(1, driver.m_int, 2));
        driver.callParamCallbacks(1);
        // Setting the same 2 again is no change, so the call after it adds nothing and the total
        // stays at two updates.
        EXPECT_EQ(asynSuccess, (driver.*c.set)(1, driver.m_int, 2));
        driver.callParamCallbacks(1);
        int value = -1;
        EXPECT_EQ(asynSuccess, (driver.*c.get)(1, driver.m_int, &value));
        EXPECT_EQ(2, value);
        // Alarm fields are kept per list: address 0 was never touched and still has 0.
        EXPECT_EQ(asynSuccess, (driver.*c.get)(0, driver.m_int, &value));
        EXPECT_EQ(0, value);
        EXPECT_EQ(asynParamBadIndex, (driver.*c.set)(1, 4, 2));
        EXPECT_EQ(asynParamBadIndex, (driver.*c.get)(1, 4, &value));
        driver.unlock();
        std::vector<AsynClient::Update> updates = client.updates();
        ASSERT_EQ(2u, updates.size());
        EXPECT_EQ(0, updates[0].*c.field);
        EXPECT_EQ(2, updates[1].*c.field);
        // An update caused by an alarm change carries the current value as well.
        EXPECT_EQ(3, updates[1].ival);
    }
}

TEST(AsynParams, RefusedAccessesAreTracedAndReadFailuresExplained)
{
    ParamDriver driver(testPortName());
    const std::string port = testPortName();
    // With no info bits the trace has no time or port prefix, so whole lines can be compared
    // exactly.
    pasynTrace->setTraceInfoMask(driver.self(), 0);
    struct Case {
        const char *what;
        int mask;
        // The access is stored as a function and run later, once its mask is set and the capture
        // is in place.
        std::function<void()> access;
        std::string trace;
    };
    // An invalid list produces two lines, one from the list check and one from the setter itself.
    // An undefined value is traced under ASYN_TRACE_FLOW only, so the same read is silent while
    // just errors are enabled.
    const Case cases[] = {
        {"wrong type", ASYN_TRACE_ERROR, [&] { driver.setIntegerParam(driver.m_dbl, 1); },
         "asynPortDriver:setIntegerParam: port=" + port + " error setting parameter 1 in list 0, wrong type\n"},
        {"bad index", ASYN_TRACE_ERROR, [&] { epicsInt32 v; driver.getIntegerParam(4, &v); },
         "asynPortDriver:getIntegerParam: port=" + port + " error getting parameter 4 in list 0, bad index\n"},
        {"invalid list", ASYN_TRACE_ERROR, [&] { driver.setDoubleParam(2, driver.m_dbl, 1.0); },
         "asynPortDriver:setDoubleParam: port=" + port + " invalid list 2\n"
         "asynPortDriver:setDoubleParam: port=" + port + " error setting parameter 1 in list 2, invalid list\n"},
        {"undefined, errors only", ASYN_TRACE_ERROR, [&] { double v; driver.getDoubleParam(driver.m_dbl, &v); }, ""},
        {"undefined, with flow", ASYN_TRACE_FLOW, [&] { double v; driver.getDoubleParam(driver.m_dbl, &v); },
         "asynPortDriver:getDoubleParam: port=" + port + " error getting parameter 1 in list 0, value undefined\n"},
    };
    for (const Case &c : cases) {
        pasynTrace->setTraceMask(driver.self(), c.mask);
        // Made before the access and destroyed at the end of each pass, so the text holds the
        // output of this case alone.
        ConsoleCapture capture;
        c.access();
        EXPECT_EQ(c.trace, capture.stderrText()) << c.what;
    }

    AsynClient client(port.c_str(), 0, "INT");
    pasynTrace->setTraceInfoMask(client.user(), 0);
    pasynTrace->setTraceMask(client.user(), ASYN_TRACEIO_DRIVER);
    epicsInt32 ival = 7;
    EXPECT_EQ(asynParamUndefined, client.readInt32(&ival));
    // The explanation is left in the client's asynUser. Status 10 is asynParamUndefined, and the
    // value is 0 because the failed read replaced the 7.
    EXPECT_EQ("asynPortDriver:readInt32: status=10, function=0, name=INT, value=0", client.errorMessage());
    // Capturing starts after the failed read, so only the line of the successful write is
    // compared. That line appears because ASYN_TRACEIO_DRIVER is enabled.
    ConsoleCapture capture;
    EXPECT_EQ(asynSuccess, client.writeInt32(9));
    EXPECT_EQ("asynPortDriver:writeInt32: function=0, name=INT, value=9\n", capture.stderrText());
}

TEST(AsynParams, GenericPointerCallbacksReachMatchingClients)
{
    ParamDriver driver(testPortName());
    struct Received { int reason; void *pointer; int count; };
    Received received = {-1, nullptr, 0};
    // Both callbacks are null because this asynUser never queues a request; it only identifies the
    // subscriber.
    asynUser *pasynUser = pasynManager->createAsynUser(nullptr, nullptr);
    ASSERT_EQ(asynSuccess, pasynManager->connectDevice(pasynUser, testPortName().c_str(), 0));
    // The reason is set by hand, without a name lookup, and together with address 0 it decides
    // which callbacks this client receives.
    pasynUser->reason = driver.m_ptr;
    asynInterface *pif = pasynManager->findInterface(pasynUser, asynGenericPointerType, 1);
    ASSERT_NE(nullptr, pif);
    asynGenericPointer *pPointer = static_cast<asynGenericPointer *>(pif->pinterface);
    void *registrar = nullptr;
    // A lambda without captures converts to the plain function pointer that asyn expects, so the
    // result has to travel through userPvt. The registrar filled in here is needed later to
    // cancel.
    ASSERT_EQ(asynSuccess, pPointer->registerInterruptUser(
                               pif->drvPvt, pasynUser,
                               [](void *userPvt, asynUser *pUser, void *pointer) {
                                   Received *pReceived = static_cast<Received *>(userPvt);
                                   *pReceived = {pUser->reason, pointer, pReceived->count + 1};
                               },
                               &received, &registrar));

    int payload = 0;
    EXPECT_EQ(asynSuccess, driver.doCallbacksGenericPointer(&payload, driver.m_ptr, 0));
    EXPECT_EQ(1, received.count);
    EXPECT_EQ(driver.m_ptr, received.reason);
    EXPECT_EQ(&payload, received.pointer);
    // The first of these calls has the wrong reason and the second the wrong address, and either
    // mismatch is enough to keep the count at 1.
    driver.doCallbacksGenericPointer(&payload, driver.m_int, 0);
    driver.doCallbacksGenericPointer(&payload, driver.m_ptr, 1);
    EXPECT_EQ(1, received.count);

    // The registration points at a local variable and at this asynUser, so it is cancelled before
    // either goes away.
    EXPECT_EQ(asynSuccess, pPointer->cancelInterruptUser(pif->drvPvt, pasynUser, registrar));
    driver.doCallbacksGenericPointer(&payload, driver.m_ptr, 0);
    EXPECT_EQ(1, received.count);
    pasynManager->freeAsynUser(pasynUser);
}

TEST(AsynParams, BaseReadsAndWritesStoreAndCallBack)
{
    ParamDriver driver(testPortName());
    AsynClient intClient(testPortName().c_str(), 0, "INT");
    AsynClient dblClient(testPortName().c_str(), 0, "DBL");
    // This client sits on address 1, so its write must leave the string in list 0 undefined, as
    // checked further down.
    AsynClient strClient(testPortName().c_str(), 1, "STR");
    ASSERT_EQ(asynSuccess, intClient.subscribeInt32());

    // The base write both stores the value and runs the callbacks, so the subscriber has its
    // update as soon as the call returns.
    EXPECT_EQ(asynSuccess, intClient.writeInt32(-3));
    ASSERT_EQ(1u, intClient.updates().size());
    EXPECT_EQ(-3, intClient.updates()[0].ival);
    epicsInt32 ival = 0;
    EXPECT_EQ(asynSuccess, intClient.readInt32(&ival));
    EXPECT_EQ(-3, ival);

    EXPECT_EQ(asynSuccess, dblClient.writeFloat64(1.25));
    double dval = 0.0;
    EXPECT_EQ(asynSuccess, dblClient.readFloat64(&dval));
    EXPECT_EQ(1.25, dval);

    size_t written = 0;
    // The explicit length keeps the embedded null in the request. All 7 characters are reported as
    // written, but the value is stored as a C string and ends at the null. The read returns "abc"
    // with a count of 4, terminator included.
    EXPECT_EQ(asynSuccess, strClient.writeOctet(std::string("abc\0xyz", 7), &written));
    EXPECT_EQ(7u, written);
    char buffer[16];
    size_t nRead = 0;
    int eomReason = 0;
    EXPECT_EQ(asynSuccess, strClient.readOctet(buffer, sizeof(buffer), &nRead, &eomReason));
    EXPECT_STREQ("abc", buffer);
    EXPECT_EQ(4u, nRead);
    EXPECT_EQ(ASYN_EOM_END, eomReason);
    std::string text;
    EXPECT_EQ(asynParamUndefined, driver.getStringParam(0, driver.m_str, text));

    EXPECT_EQ(asynSuccess, strClient.flushOctet());
    EXPECT_EQ(asynParamNotFound, intClient.drvUserCreate("NOPE"));
    EXPECT_THROW(AsynClient(testPortName().c_str(), 0, "NOPE"), std::runtime_error);
    // No parameter name is given, so the constructor looks nothing up and the reason is set by
    // hand. Address 2 is the first one past the port's two.
    AsynClient badAddr(testPortName().c_str(), 2, nullptr);
    badAddr.user()->reason = driver.m_int;
    // The connect that the request tries first refuses the address, so the request is refused.
    EXPECT_EQ(asynDisconnected, badAddr.readInt32(&ival));
    // Calling the driver directly skips the connect, so its own address check answers and leaves
    // the message in the asynUser.
    EXPECT_EQ(asynError, driver.readInt32(badAddr.user(), &ival));
    EXPECT_NE(nullptr, strstr(badAddr.errorMessage().c_str(), "invalid address=2"));
}

TEST(AsynParams, PortLockIsRecursive)
{
    ParamDriver driver(testPortName());
    AsynClient client(testPortName().c_str(), 0, "INT");
    ASSERT_EQ(asynSuccess, driver.lock());
    ASSERT_EQ(asynSuccess, driver.lock());
    // A request on the thread that holds the lock takes it once more.
    EXPECT_EQ(asynSuccess, client.writeInt32(9));
    // Two locks need two unlocks. If one were left over, the thread below would block in lock()
    // and join() would never return.
    EXPECT_EQ(asynSuccess, driver.unlock());
    EXPECT_EQ(asynSuccess, driver.unlock());

    epicsInt32 seen = 0;
    std::thread other([&] {
        driver.lock();
        driver.getIntegerParam(driver.m_int, &seen);
        driver.unlock();
    });
    other.join();
    EXPECT_EQ(9, seen);
}

} // namespace
