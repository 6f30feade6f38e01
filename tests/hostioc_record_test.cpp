// The record-processing helper: init once, then read or write, with each record type's own
// conversion and alarm handling, against the sample device support and subroutines.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "TestRecord.h"
#include "alarm.h"
#include "dbAccessDefs.h"
#include "dbDefs.h"
#include "devSup.h"
#include "hostioc/sampleSupport.h"
#include "link.h"
#include "menuAlarmSevr.h"
#include "menuConvert.h"
#include "menuFtype.h"
#include "recGbl.h"
#include "registryFunction.h"

namespace {

class HostiocRecord : public ::testing::Test {
protected:
    // Device support and subroutines are looked up by name, so they must be registered before a
    // record of any test initialises.
    void SetUp() override { registerSampleOnce(); }

    // The sample device's behaviour for a record: init result, then what its routine does.
    template <class R>
    SampleBehaviour &behave(const char *name, long initResult, void (*work)(R &), long ioResult)
    {
        // Behaviours are kept by record name, so a test can set one before it creates the record
        // and change it later through the same name. The returned reference also gives the call
        // counters.
        SampleBehaviour &b = sampleBehaviour(name);
        b.initResult = initResult;
        // Both values are captured by copy because the routine runs long after behave has
        // returned. As work is a plain function pointer, only lambdas without captures can be
        // passed.
        b.io = [work, ioResult](dbCommon *prec) {
            // The cast relies on each record type beginning with the dbCommon fields.
            work(*reinterpret_cast<R *>(prec));
            return ioResult;
        };
        return b;
    }
};

} // namespace

TEST_F(HostiocRecord, InitRunsOnceThenEachProcessingCallsTheRoutine)
{
    // The record type is spelled out because a lambda does not convert to a function pointer while
    // the template argument is being deduced.
    SampleBehaviour &b = behave<longinRecord>("rec:li", 0, [](longinRecord &r) { r.val = 42; }, 0);
    DeviceRecord<longinRecord> li("rec:li", "sample", "@B0 L0 some.path");
    // No init call comes first: processing initialises the record itself when needed, so two runs
    // give one init and two reads.
    EXPECT_EQ(0, li.process());
    EXPECT_EQ(0, li.process());
    EXPECT_EQ(1, b.nInit);
    EXPECT_EQ(2, b.nIo);
    EXPECT_EQ(42, li->val);
    EXPECT_EQ(0, li->udf);
    EXPECT_STREQ("rec:li", li->name);
}

TEST_F(HostiocRecord, LinkTextGivesTheLinkTypeAsADatabaseWould)
{
    // A leading @ makes an INST_IO link holding the text after the sign. A number or an empty text
    // makes a constant, and other text is taken as the name of a record.
    DeviceRecord<longinRecord> inst("rec:inst", "sample", "@B0 L3 a.b");
    DeviceRecord<longinRecord> constant("rec:const", "sample", "5");
    DeviceRecord<longinRecord> empty("rec:empty", "sample", "");
    DeviceRecord<longoutRecord> db("rec:db", "sample", "other:record");
    EXPECT_EQ(INST_IO, inst->inp.type);
    EXPECT_STREQ("B0 L3 a.b", inst->inp.value.instio.string);
    // Device support gets from a link to its record through this back pointer.
    EXPECT_EQ(reinterpret_cast<dbCommon *>(&inst.record()), inst->inp.precord);
    EXPECT_EQ(CONSTANT, constant->inp.type);
    EXPECT_EQ(CONSTANT, empty->inp.type);
    EXPECT_EQ(DB_LINK, db->out.type);
}

TEST_F(HostiocRecord, MissingOrShortDeviceSupportIsRefused)
{
    DeviceRecord<longinRecord> unknown("rec:unknown", "no such dtyp", "@x");
    EXPECT_EQ(S_dev_noDSET, unknown.init());
    // Init and processing report different codes for the same absent table, and the refused
    // processing leaves PACT set.
    EXPECT_EQ(S_dev_missingSup, unknown.process());
    EXPECT_EQ(TRUE, unknown->pact);
    DeviceRecord<longinRecord> shortTable("rec:short", "sample short table", "@x");
    EXPECT_EQ(S_dev_missingSup, shortTable.init());
    // The table is refused before its init routine is called, so the counter stays at 0.
    EXPECT_EQ(0, sampleBehaviour("rec:short").nInit);
}

TEST_F(HostiocRecord, PendingAlarmBecomesTheRecordAlarm)
{
    // The routine both raises a pending alarm and fails. Processing hands back the -1, moves the
    // pending alarm to STAT and SEVR and clears NSEV for the next run; UDF stays 1 as no value was
    // read.
    behave<longinRecord>(
        "rec:alarm", 0, [](longinRecord &r) { recGblSetSevr(&r, UDF_ALARM, INVALID_ALARM); }, -1);
    DeviceRecord<longinRecord> li("rec:alarm", "sample", "@x");
    EXPECT_EQ(-1, li.process());
    EXPECT_EQ(UDF_ALARM, li->stat);
    EXPECT_EQ(INVALID_ALARM, li->sevr);
    EXPECT_EQ(0, li->nsev);
    EXPECT_EQ(1, li->udf);
    // With no routine set the device reports success and raises nothing, so the next processing
    // clears the old severity.
    sampleBehaviour("rec:alarm").io = nullptr;
    EXPECT_EQ(0, li.process());
    EXPECT_EQ(NO_ALARM, li->sevr);
}

TEST_F(HostiocRecord, BiConvertsRvalUnlessTheReadReturnsTwo)
{
    struct Case {
        epicsUInt32 rval;
        long result;
        epicsEnum16 want;
    };
    // A result of 0 turns any nonzero RVAL, here 5, into 1. A result of 2 keeps the 7 the routine
    // wrote, where converting RVAL 0 would have given 0.
    const Case cases[] = {{5, 0, 1}, {0, 0, 0}, {0, 2, 7}};
    for (const Case &c : cases) {
        // The index in the name gives each case its own behaviour entry.
        std::string name = "rec:bi" + std::to_string(&c - cases);
        SampleBehaviour &b = sampleBehaviour(name);
        b.io = [c](dbCommon *prec) {
            biRecord &r = *reinterpret_cast<biRecord *>(prec);
            r.rval = c.rval;
            if (c.result == 2)
                r.val = 7;
            return c.result;
        };
        DeviceRecord<biRecord> bi(name.c_str(), "sample", "@x");
        // The 2 is only a sign to skip conversion; the caller sees it as success.
        EXPECT_EQ(0, bi.process());
        EXPECT_EQ(c.want, bi->val);
    }
}

TEST_F(HostiocRecord, MbbiMapsRvalThroughItsStateValues)
{
    struct Case {
        bool states;
        epicsUInt16 shft;
        epicsUInt32 rval;
        epicsEnum16 want;
    };
    // With states 1, 2 and 4, RVAL 4 is state 2, RVAL 3 matches none and gives 65535, and 16
    // shifted right by 2 is 4, again state 2. Without states VAL is the shifted RVAL: 9 >> 1 = 4.
    const Case cases[] = {
        {true, 0, 4, 2},     {true, 0, 1, 0}, {true, 0, 3, 65535},
        {true, 2, 16, 2},    {false, 0, 9, 9}, {false, 1, 9, 4},
    };
    for (const Case &c : cases) {
        std::string name = "rec:mbbi" + std::to_string(&c - cases);
        sampleBehaviour(name).io = [c](dbCommon *prec) {
            reinterpret_cast<mbbiRecord *>(prec)->rval = c.rval;
            return 0L;
        };
        DeviceRecord<mbbiRecord> mbbi(name.c_str(), "sample", "@x");
        // Shift and state values are set before the first processing, which is also when the
        // record finds out whether it has states.
        mbbi->shft = c.shft;
        if (c.states) {
            mbbi->zrvl = 1;
            mbbi->onvl = 2;
            mbbi->twvl = 4;
        }
        EXPECT_EQ(0, mbbi.process());
        EXPECT_EQ(c.states, mbbi->sdef != 0);
        EXPECT_EQ(c.want, mbbi->val) << name;
    }
}

TEST_F(HostiocRecord, MbbiStateStringAloneDefinesStates)
{
    sampleBehaviour("rec:mbbistr").io = [](dbCommon *prec) {
        reinterpret_cast<mbbiRecord *>(prec)->rval = 0;
        return 0L;
    };
    DeviceRecord<mbbiRecord> mbbi("rec:mbbistr", "sample", "@x");
    // One name is enough to set SDEF, though all state values are still 0. RVAL 0 then matches the
    // first of them, hence state 0.
    std::strcpy(mbbi->onst, "One");
    mbbi.process();
    EXPECT_EQ(1, mbbi->sdef);
    EXPECT_EQ(0, mbbi->val);
}

TEST_F(HostiocRecord, AiConvertsRvalOnZeroAndKeepsValOnTwo)
{
    behave<aiRecord>(
        "rec:ai0", 0, [](aiRecord &r) { r.rval = 10; }, 0);
    DeviceRecord<aiRecord> converting("rec:ai0", "sample", "@x");
    converting->roff = 1;
    converting->aslo = 2.0;
    converting->aoff = 0.5;
    converting->linr = menuConvertSLOPE;
    converting->eslo = 10.0;
    converting->eoff = -1.0;
    EXPECT_EQ(0, converting.process());
    // Raw offset, ASLO and AOFF come first, then the engineering slope and offset: (10 + 1) * 2 +
    // 0.5 = 22.5, and 22.5 * 10 - 1 = 224.
    EXPECT_DOUBLE_EQ(((10 + 1) * 2.0 + 0.5) * 10.0 - 1.0, converting->val);
    EXPECT_EQ(0, converting->udf);

    behave<aiRecord>(
        "rec:ai2", 0, [](aiRecord &r) { r.val = 3.25; r.rval = 99; }, 2);
    DeviceRecord<aiRecord> direct("rec:ai2", "sample", "@x");
    // The scaling fields are set only to show that a result of 2 bypasses them all: any one
    // applied would move VAL away from 3.25.
    direct->aslo = 7.0;
    direct->aoff = 5.0;
    direct->linr = menuConvertLINEAR;
    direct->eslo = 3.0;
    EXPECT_EQ(0, direct.process());
    EXPECT_DOUBLE_EQ(3.25, direct->val);
    EXPECT_EQ(0, direct->udf);

    behave<aiRecord>(
        "rec:ainan", 0, [](aiRecord &r) { r.val = std::nan(""); }, 2);
    DeviceRecord<aiRecord> notANumber("rec:ainan", "sample", "@x");
    notANumber.process();
    // UDF follows the value itself: a NaN leaves the record undefined even though the read
    // succeeded.
    EXPECT_EQ(1, notANumber->udf);
}

TEST_F(HostiocRecord, OutputInitResultDecidesTheConversion)
{
    struct Case {
        const char *name;
        long initResult;
        long want;
        double wantVal;
    };
    // Init result 0 converts RVAL back into VAL, 3 * 2.0 = 6. Result 2 keeps the 0.5 already
    // there, and any other value, such as 15, is refused with VAL untouched.
    const Case cases[] = {
        {"rec:ao0", 0, 0, 6.0},
        {"rec:ao2", 2, 0, 0.5},
        {"rec:ao15", 15, S_dev_badInitRet, 0.5},
    };
    for (const Case &c : cases) {
        sampleBehaviour(c.name).initResult = c.initResult;
        DeviceRecord<aoRecord> ao(c.name, "sample", "@x");
        // These fields must be in place before init, because that is where the back conversion
        // happens.
        ao->rval = 3;
        ao->aslo = 2.0;
        ao->val = 0.5;
        EXPECT_EQ(c.want, ao.init()) << c.name;
        EXPECT_DOUBLE_EQ(c.wantVal, ao->val) << c.name;
    }
}

TEST_F(HostiocRecord, OutputsPrepareWhatTheWriteRoutineSees)
{
    double aoOval = 0;
    // The routine holds a reference to a local, so no record named rec:ao may be processed with it
    // after this test returns.
    sampleBehaviour("rec:ao").io = [&aoOval](dbCommon *prec) {
        aoOval = reinterpret_cast<aoRecord *>(prec)->oval;
        return 0L;
    };
    // Each init returns 0, which converts RVAL into VAL: set VAL after it.
    DeviceRecord<aoRecord> ao("rec:ao", "sample", "@x");
    ao.init();
    ao->val = 1.25;
    EXPECT_EQ(0, ao.process());
    EXPECT_DOUBLE_EQ(1.25, aoOval);

    DeviceRecord<boRecord> bo("rec:bo", "sample", "@x");
    bo.init();
    bo->val = 1;
    bo.process();
    EXPECT_EQ(1u, bo->rval);

    DeviceRecord<mbboRecord> mbbo("rec:mbbo", "sample", "@x");
    mbbo->zrvl = 10;
    mbbo->onvl = 20;
    mbbo.init();
    mbbo->val = 1;
    mbbo.process();
    // State 1 is translated through ONVL, so the device sees 20 and not the index.
    EXPECT_EQ(20u, mbbo->rval);
    // The sixteen states run from 0 to 15, so 16 is the first value with no state; it raises an
    // alarm instead of reading past the state values.
    mbbo->val = 16;
    mbbo.process();
    EXPECT_EQ(SOFT_ALARM, mbbo->stat);
    EXPECT_EQ(INVALID_ALARM, mbbo->sevr);

    long written = 0;
    sampleBehaviour("rec:lo").io = [&written](dbCommon *prec) {
        written = reinterpret_cast<longoutRecord *>(prec)->val;
        return -2L;
    };
    DeviceRecord<longoutRecord> lo("rec:lo", "sample", "@x");
    // A longout has no raw value to convert back, so VAL can be set without calling init first.
    // The routine sees the value even though its failure code is returned.
    lo->val = -1;
    EXPECT_EQ(-2, lo.process());
    EXPECT_EQ(-1, written);
}

TEST_F(HostiocRecord, SubCallsItsRoutineAndRaisesSoftAtBrsvOnFailure)
{
    SubroutineRecord<subRecord> sub("rec:sub", "sampleSubroutine");
    // BRSV supplies the severity of the alarm raised when the subroutine returns a negative
    // status.
    sub->brsv = menuAlarmSevrMAJOR;
    sub->a = 2;
    sub->b = 0.5;
    EXPECT_EQ(0, sub.process());
    EXPECT_DOUBLE_EQ(2.5, sub->val);
    EXPECT_EQ(NO_ALARM, sub->sevr);
    EXPECT_EQ(0, sub->udf);
    sub->a = -1;
    EXPECT_EQ(-1, sub.process());
    // The failed call leaves the earlier result of 2 + 0.5 in VAL.
    EXPECT_DOUBLE_EQ(2.5, sub->val);
    EXPECT_EQ(SOFT_ALARM, sub->stat);
    EXPECT_EQ(MAJOR_ALARM, sub->sevr);
}

TEST_F(HostiocRecord, SubWithAnUnknownRoutineIsRefused)
{
    SubroutineRecord<subRecord> sub("rec:nosub", "noSuchSubroutine");
    EXPECT_EQ(S_db_BadSub, sub.init());
    // Processing repeats the refusal and also raises an alarm, which init by itself only reports
    // through its code.
    EXPECT_EQ(S_db_BadSub, sub.process());
    EXPECT_EQ(BAD_SUB_ALARM, sub->stat);
    EXPECT_EQ(INVALID_ALARM, sub->sevr);
}

namespace {
// VALA = A + B, with A a double and B a long; returns C as its status.
long sampleArraySubroutine(aSubRecord *prec)
{
    *static_cast<double *>(prec->vala) = *static_cast<double *>(prec->a) + *static_cast<epicsInt32 *>(prec->b);
    // The sum is stored before the status is returned, so VALA changes even when C holds a failure
    // code.
    return *static_cast<epicsInt32 *>(prec->c);
}
} // namespace

TEST_F(HostiocRecord, ASubAllocatesTypedArraysAndReportsTheRoutineResult)
{
    // The routine has internal linkage, so the record can find it only through this entry. The
    // cast fits the registry's general function type; the routine must still be called with an
    // aSubRecord pointer.
    registryFunctionAdd("sampleArraySubroutine", reinterpret_cast<REGISTRYFUNCTION>(sampleArraySubroutine));
    SubroutineRecord<aSubRecord> asub("rec:asub", "sampleArraySubroutine");
    // Types and counts must be set before init, which allocates the arrays from them. Inputs left
    // alone, such as A, hold one double.
    asub->ftb = menuFtypeLONG;
    asub->ftc = menuFtypeLONG;
    asub->nod = 4;
    asub->brsv = menuAlarmSevrMINOR;
    ASSERT_EQ(0, asub.init());
    EXPECT_EQ(4u, asub->ned);
    EXPECT_EQ(1u, asub->nea);
    // U and VALU are the last input and output, so these checks show that allocation reached the
    // end of both runs.
    EXPECT_NE(nullptr, asub->u);
    EXPECT_NE(nullptr, asub->valu);
    *static_cast<double *>(asub->a) = 1.5;
    *static_cast<epicsInt32 *>(asub->b) = 2;
    // C has not been written yet and its fresh array holds 0, so the status is success and VALA is
    // 1.5 + 2 = 3.5.
    EXPECT_EQ(0, asub.process());
    EXPECT_DOUBLE_EQ(3.5, *static_cast<double *>(asub->vala));
    EXPECT_EQ(0, asub->val);
    EXPECT_EQ(0, asub->udf);
    *static_cast<epicsInt32 *>(asub->c) = -3;
    EXPECT_EQ(-3, asub.process());
    // The status goes to VAL as well as to the caller, and being negative it raises the alarm at
    // BRSV.
    EXPECT_EQ(-3, asub->val);
    EXPECT_EQ(SOFT_ALARM, asub->stat);
    EXPECT_EQ(MINOR_ALARM, asub->sevr);
}
