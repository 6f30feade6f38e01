// libCom through the project's headers: layouts, the IOC shell, exit hooks, time formatting,
// mutexes, threads, redirectable stdio; and the dbCore stand-ins built on it.
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ConsoleCapture.h"
#include "aSubRecord.h"
#include "alarm.h"
#include "dbCommon.h"
#include "epicsExit.h"
#include "epicsMutex.h"
#include "epicsStdio.h"
#include "epicsThread.h"
#include "epicsTime.h"
#include "iocsh.h"
#include "mbbiRecord.h"
#include "recGbl.h"
#include "registryFunction.h"
#include "subRecord.h"

// The layouts libCom was built with (x86_64).
static_assert(sizeof(iocshArgBuf) == 16 && offsetof(iocshArgBuf, aval.av) == 8, "iocshArgBuf");
// The pointer takes 8 bytes and the 4-byte type follows at offset 8; padding fills the struct to
// 16, which is the stride libCom uses over an array of them.
static_assert(sizeof(iocshArg) == 16 && offsetof(iocshArg, type) == 8, "iocshArg");
static_assert(sizeof(iocshFuncDef) == 24 && offsetof(iocshFuncDef, arg) == 16, "iocshFuncDef");
static_assert(sizeof(iocshVarDef) == 24 && offsetof(iocshVarDef, pval) == 16, "iocshVarDef");
static_assert(iocshArgPersistentString == 5 && sizeof(iocshArgType) == 4, "iocshArgType");
static_assert(sizeof(epicsTimeStamp) == 8 && offsetof(epicsTimeStamp, nsec) == 4, "epicsTimeStamp");
static_assert(epicsMutexLockError == 2 && SOFT_ALARM == 15 && UDF_ALARM == 17 && ALARM_NSTATUS == 22, "enums");
static_assert(sizeof(epicsInt8) == 1 && sizeof(epicsInt64) == 8 && sizeof(epicsEnum16) == 2, "epicsTypes");
// Record code indexes these runs from their first field.
static_assert(offsetof(subRecord, l) == offsetof(subRecord, a) + 11 * sizeof(double), "sub A..L");
// Twenty-one pointers, A to U, so U sits 20 pointers after A. A field inserted between them would
// shift each later index.
static_assert(offsetof(aSubRecord, u) == offsetof(aSubRecord, a) + 20 * sizeof(void *), "aSub A..U");
static_assert(offsetof(aSubRecord, nou) == offsetof(aSubRecord, noa) + 20 * 4, "aSub NOA..NOU");
static_assert(offsetof(aSubRecord, onvu) == offsetof(aSubRecord, onva) + 20 * 4, "aSub ONVA..ONVU");
static_assert(offsetof(mbbiRecord, ffvl) == offsetof(mbbiRecord, zrvl) + 15 * 4, "mbbi ZRVL..FFVL");
// Each state string takes 26 bytes, so the sixteenth starts 15 * 26 = 390 bytes after the first.
static_assert(offsetof(mbbiRecord, ffst) == offsetof(mbbiRecord, zrst) + 15 * 26, "mbbi ZRST..FFST");
// Code casts between dbCommon and the record types, which works only while the common fields lie
// at the same offsets in both.
static_assert(offsetof(mbbiRecord, nsev) == offsetof(dbCommon, nsev), "records begin as dbCommon");

namespace {

// What cmdCallFunc saw on its latest call. The count of calls grows over the whole run, so a test
// compares it with an earlier reading. The -1 starting values match none of the expected
// arguments.
struct Received {
    int calls = 0;
    int count = -1;
    double gain = -1;
    bool labelNull = false;
    std::string label;
} received;

const iocshArg cmdArg0 = {"count", iocshArgInt};
const iocshArg cmdArg1 = {"gain", iocshArgDouble};
const iocshArg cmdArg2 = {"label", iocshArgString};
const iocshArg *const cmdArgs[] = {&cmdArg0, &cmdArg1, &cmdArg2};
// The 3 must equal the length of cmdArgs, and cmdCallFunc reads exactly args[0] to args[2]. The
// definition has static storage because the shell keeps using it after registration.
const iocshFuncDef cmdFuncDef = {"hostiocTestCmd", 3, cmdArgs};

void cmdCallFunc(const iocshArgBuf *args)
{
    received.calls++;
    received.count = args[0].ival;
    received.gain = args[1].dval;
    // Nullness is kept apart from the text: a std::string cannot be built from a null pointer, and
    // an empty label alone would not tell an omitted argument from "".
    received.labelNull = args[2].sval == nullptr;
    received.label = args[2].sval ? args[2].sval : "";
}

int testLevel = 2;
double testGain = 1.0;
// The entry with a null name ends the table; registration reads up to it, so it must stay last.
// The pointers give the shell direct access to the two variables above.
iocshVarDef testVars[] = {
    {"hostiocTestLevel", iocshArgInt, &testLevel},
    {"hostiocTestGain", iocshArgDouble, &testGain},
    {nullptr, iocshArgInt, nullptr},
};

} // namespace

TEST(HostiocLibCom, ShellCommandReceivesIntDoubleAndStringArguments)
{
    struct Case {
        const char *line;
        int count;
        double gain;
        const char *label; // nullptr: the argument arrives as a null pointer
    };
    // Integers follow C prefixes: 0x10 is 16 and 010 is octal 8. Parentheses and commas separate
    // words as blanks do. An omitted number arrives as 0, an omitted string as a null pointer.
    const Case cases[] = {
        {"hostiocTestCmd 0x10 2.5 abc", 16, 2.5, "abc"},
        {"hostiocTestCmd 010 -1e3 \"two words\"", 8, -1000.0, "two words"},
        {"hostiocTestCmd(7, 0.25, \"x\")", 7, 0.25, "x"},
        {"hostiocTestCmd 7", 7, 0.0, nullptr},
        {"hostiocTestCmd", 0, 0.0, nullptr},
    };
    iocshRegister(&cmdFuncDef, cmdCallFunc);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        int calls = received.calls;
        EXPECT_EQ(0, iocshCmd(c.line));
        // Exactly one more call shows that the values below come from this line and are not left
        // over from the case before.
        EXPECT_EQ(calls + 1, received.calls);
        EXPECT_EQ(c.count, received.count);
        EXPECT_DOUBLE_EQ(c.gain, received.gain);
        EXPECT_EQ(c.label == nullptr, received.labelNull);
        EXPECT_EQ(c.label ? c.label : "", received.label);
    }
    EXPECT_NE(0, iocshCmd("hostiocNoSuchCommand 1"));
}

TEST(HostiocLibCom, ShellVariablesAreSetAndShownByVar)
{
    iocshRegisterVariable(testVars);
    const iocshVarDef *pdef = iocshFindVariable("hostiocTestLevel");
    ASSERT_NE(nullptr, pdef);
    EXPECT_EQ(&testLevel, pdef->pval);
    EXPECT_EQ(0, iocshCmd("var hostiocTestLevel 5"));
    EXPECT_EQ(0, iocshCmd("var hostiocTestGain 0.5"));
    EXPECT_EQ(5, testLevel);
    EXPECT_DOUBLE_EQ(0.5, testGain);
    // Capture starts after the two assignments, so the text compared comes only from var with a
    // name and no value, which prints the variable.
    ConsoleCapture cap;
    iocshCmd("var hostiocTestLevel");
    EXPECT_EQ("hostiocTestLevel = 5\n", cap.stdoutText());
}

namespace {
// Writes to stderr because EXPECT_EXIT matches its pattern against the child's stderr.
void printHook(void *arg)
{
    fprintf(stderr, "exit hook %s\n", static_cast<const char *>(arg));
    fflush(stderr);
}
} // namespace

TEST(HostiocLibCom, ExitHooksRunInReverseOrderOfRegistration)
{
    // The threadsafe style starts the test binary afresh for the child instead of only forking, so
    // threads left by earlier tests do not matter.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // epicsExit ends the process, hence the child. Hooks added through either call share one list,
    // and the pattern is anchored at both ends so that extra output fails too.
    EXPECT_EXIT(
        {
            epicsAtExit(printHook, const_cast<char *>("first"));
            epicsAtExit3(printHook, const_cast<char *>("second"), "second");
            epicsAtExit3(printHook, const_cast<char *>("third"), "third");
            epicsExit(0);
        },
        ::testing::ExitedWithCode(0), "^exit hook third\nexit hook second\nexit hook first\n$");
}

TEST(HostiocLibCom, TimeToStrftimeFormatsFractionDigits)
{
    // The formatter gives local time, so the zone is pinned to UTC before the expected texts can
    // hold. The setting stays for the rest of the process.
    setenv("TZ", "UTC", 1);
    tzset();
    // 2020-01-02 03:04:05 UTC
    const epicsTimeStamp stamp = {1577934245u - POSIX_TIME_AT_EPICS_EPOCH, 41710592u};
    // One nanosecond short of the next second: rounding to three digits must not give 1000 or
    // carry into the seconds, so 05.999 is wanted.
    const epicsTimeStamp nearlyNext = {stamp.secPastEpoch, 999999999u};
    const epicsTimeStamp undefinedStamp = {0, 0};
    struct Case {
        const char *format;
        const epicsTimeStamp *stamp;
        const char *want;
    };
    // Fractions are rounded to the digits asked for: .041710592 becomes .0417, .042 or .041711,
    // and %f without a width gives all nine digits. The zero stamp replaces the whole time by
    // <undefined>.
    const Case cases[] = {
        {"%H:%M:%S.%04f", &stamp, "03:04:05.0417"},
        {"%H:%M:%S.%03f", &stamp, "03:04:05.042"},
        {"%H:%M:%S.%06f", &stamp, "03:04:05.041711"},
        {"%Y-%m-%d %H:%M:%S.%f", &stamp, "2020-01-02 03:04:05.041710592"},
        {"%S.%03f", &nearlyNext, "05.999"},
        {"%H:%M:%S.%04f", &undefinedStamp, "<undefined>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        char buf[64];
        size_t n = epicsTimeToStrftime(buf, sizeof buf, c.format, c.stamp);
        EXPECT_EQ(c.want, std::string(buf));
        // The return value counts the characters written without the terminating null.
        EXPECT_EQ(strlen(c.want), n);
    }
}

TEST(HostiocLibCom, MutexIsRecursiveAndExcludesOtherThreads)
{
    epicsMutexId id = epicsMutexMustCreate();
    ASSERT_EQ(epicsMutexLockOK, epicsMutexLock(id));
    ASSERT_EQ(epicsMutexLockOK, epicsMutexLock(id));
    epicsMutexLockStatus other = epicsMutexLockOK;
    // The attempt needs a second thread, since the owner would simply lock again. The join comes
    // before the result is read, and the initial OK value means that a timeout can only come from
    // this attempt.
    std::thread([&] { other = epicsMutexTryLock(id); }).join();
    EXPECT_EQ(epicsMutexLockTimeout, other);
    epicsMutexUnlock(id);
    // Two locks need two unlocks; after only one the mutex would still belong to this thread and
    // the next attempt would time out.
    epicsMutexUnlock(id);
    // The thread that gets the lock also releases it, so the mutex is free when it is destroyed.
    std::thread([&] {
        other = epicsMutexTryLock(id);
        if (other == epicsMutexLockOK)
            epicsMutexUnlock(id);
    }).join();
    EXPECT_EQ(epicsMutexLockOK, other);
    epicsMutexDestroy(id);

    epicsMutex mutex;
    mutex.lock();
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();
    mutex.unlock();
}

TEST(HostiocLibCom, ThreadQueriesAnswerAsLibComDoes)
{
    EXPECT_EQ(524288u, epicsThreadGetStackSize(epicsThreadStackSmall));
    EXPECT_EQ(1048576u, epicsThreadGetStackSize(epicsThreadStackMedium));
    EXPECT_EQ(2097152u, epicsThreadGetStackSize(epicsThreadStackBig));
    // Test bodies run on the process's main thread, which libCom did not create but still names.
    EXPECT_STREQ("_main_", epicsThreadGetNameSelf());
}

TEST(HostiocLibCom, StdioHeaderRedirectsPrintfPutsAndPutchar)
{
    ConsoleCapture cap(ConsoleCapture::SplitThreadStdout);
    printf("printf %d\n", 1);
    // Five characters and the newline that puts adds make 6.
    EXPECT_EQ(6, puts("puts!"));
    putchar('c');
    // The std:: spelling has to be redirected as well. Its newline ends the line begun by putchar.
    std::printf("\n");
    fprintf(stdout, "stdout\n");
    EXPECT_EQ("printf 1\nputs!\nc\nstdout\n", cap.threadStdoutText());
    // Nothing may slip past the thread's redirected stream to the process's own stdout.
    EXPECT_EQ("", cap.stdoutText());
}

// External linkage and an unmangled name let the registry find this routine as a global symbol
// without any registration.
extern "C" void hostiocGlobalRoutine(void) {}

namespace {
// Internal linkage keeps this one out of the global symbols, so only its registration can make it
// findable.
void localRoutine(void) {}
} // namespace

TEST(HostiocDbCore, FunctionRegistryAddsOnceAndFallsBackToGlobalSymbols)
{
    EXPECT_EQ(1, registryFunctionAdd("hostiocLocalRoutine", localRoutine));
    // A second add under a taken name returns 0 and leaves the first routine in place, as the
    // lookup below confirms.
    EXPECT_EQ(0, registryFunctionAdd("hostiocLocalRoutine", hostiocGlobalRoutine));
    EXPECT_EQ(localRoutine, registryFunctionFind("hostiocLocalRoutine"));
    EXPECT_EQ(nullptr, registryFunctionFind("hostiocNoSuchRoutine"));
    {
        std::string name = "hostiocGlobalRoutine"; // the cache must not keep this buffer
        EXPECT_EQ(hostiocGlobalRoutine, registryFunctionFind(name.c_str()));
    }
    EXPECT_EQ(hostiocGlobalRoutine, registryFunctionFind("hostiocGlobalRoutine"));
}

TEST(HostiocDbCore, SetSevrRaisesOnlyAHigherPendingAlarm)
{
    struct Case {
        epicsEnum16 stat;
        epicsEnum16 sevr;
        int raised;
        epicsEnum16 nsta;
        epicsEnum16 nsev;
    };
    // The steps share one record, so their order matters. Severities rank MINOR, MAJOR, INVALID:
    // an equal one (the second step) or a lower one (the last) changes neither NSTA nor NSEV.
    const Case steps[] = {
        {READ_ALARM, MINOR_ALARM, 1, READ_ALARM, MINOR_ALARM},
        {SOFT_ALARM, MINOR_ALARM, 0, READ_ALARM, MINOR_ALARM},
        {UDF_ALARM, INVALID_ALARM, 1, UDF_ALARM, INVALID_ALARM},
        {COMM_ALARM, MAJOR_ALARM, 0, UDF_ALARM, INVALID_ALARM},
    };
    // Zeroed fields mean no pending alarm, so the first step has something to raise from.
    dbCommon rec{};
    for (const Case &s : steps) {
        EXPECT_EQ(s.raised, recGblSetSevr(&rec, s.stat, s.sevr));
        EXPECT_EQ(s.nsta, rec.nsta);
        EXPECT_EQ(s.nsev, rec.nsev);
    }
}
