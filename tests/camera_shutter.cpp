// The Up900 shutter aSub routines: acquire time and trigger mode to shutter settings and back.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "ConsoleCapture.h"

#include <aSubRecord.h>
#include <epicsExport.h>
#include <registryFunction.h>

// Calls the two shutter routines as plain functions on hand-filled aSub records, without a running
// IOC database. ShutterRecord supplies the memory behind the record's field pointers; a test
// attaches the fields with forProcess or forReadBack, calls the routine and reads the outputs from
// the same object. Tables cover both directions, and the remaining tests cover absent fields, NaN,
// debug output and registration by name.
extern "C" long Up900Shutter_Process(aSubRecord* pRecord);
extern "C" long Up900Shutter_RBV_Process(aSubRecord* pRecord);
extern "C" REGISTRAR pvar_func_register_func_Up900Shutter_Process;
extern "C" REGISTRAR pvar_func_register_func_Up900Shutter_RBV_Process;
extern int DEBUG_VYX_CAMLINK;

namespace {

// Inside this namespace the plain name finds this constant before the C library's nan function.
const double nan = std::numeric_limits<double>::quiet_NaN();

// The record points into the object that contains it, so it must not be copied once its fields are
// attached: the copy's pointers would still lead to the first object.
struct ShutterRecord
{
    aSubRecord rec;
    // An aSub field is an untyped pointer, and A and VALA differ in type between the two routines.
    // Hence a and vala as doubles, and ai and valai as integers.
    double a, c, d, vala, valc;
    epicsInt32 ai, b, valai, valb;

    ShutterRecord()
    {
        // Leaves every field pointer null, so a field that isn't attached counts as absent.
        std::memset(&rec, 0, sizeof(rec));
        // No expected result in the tables is -1, so an output still at -1 was not written.
        a = c = d = vala = valc = -1.0;
        ai = b = valai = valb = -1;
    }

    // The fields of Up900Shutter_Process: A, B, C in; VALA, VALB, VALC out.
    ShutterRecord& forProcess(double acquireTime, int triggerMode, double scale)
    {
        a = acquireTime;
        b = triggerMode;
        c = scale;
        rec.a = &a;
        rec.b = &b;
        rec.c = &c;
        rec.vala = &valai;
        rec.valb = &valb;
        rec.valc = &valc;
        // Returning the object lets a caller detach a field in the same statement.
        return *this;
    }

    // The fields of Up900Shutter_RBV_Process: A, B, C, D in; VALA, VALB out.
    ShutterRecord& forReadBack(int speed, int mode, const double* pWidth, const double* pScale)
    {
        ai = speed;
        b = mode;
        if (pWidth)
            c = *pWidth;
        if (pScale)
            d = *pScale;
        rec.a = &ai;
        rec.b = &b;
        // A null argument leaves the field itself null, which differs from a connected field
        // holding 0.
        rec.c = pWidth ? &c : NULL;
        rec.d = pScale ? &d : NULL;
        rec.vala = &vala;
        rec.valb = &valb;
        return *this;
    }
};

struct ForwardCase { double acquireTime; int triggerMode; double scale; int speed; int mode; double pulseWidth; };

TEST(CameraShutter, ProcessTable)
{
    // The last column is time times scale in every row: 0.001 * 1000000 = 1000. Trigger mode 0
    // gives shutter mode 1 and the others give 0. The same speed code means a shorter time in
    // shutter mode 0, so 0.004 with trigger mode 1 is code 3. Trigger mode 2 takes code 15, and
    // NaN ends at the shortest time, code 15 or 14.
    const ForwardCase cases[] = {
        {1.0 / 60, 0, 1.0, 2, 1, 1.0 / 60},
        {0.004, 1, 1.0, 3, 0, 0.004},
        {1.0, 0, 0.0, 0, 1, 0.0},
        {1.0 / 15, 0, 0.0, 0, 1, 0.0},
        {0.05, 0, 0.0, 1, 1, 0.0},
        {0.02, 0, 0.0, 2, 1, 0.0},
        {0.00001, 0, 0.0, 15, 1, 0.0},
        {0.5, 1, 0.0, 0, 0, 0.0},
        {0.1, 1, 0.0, 1, 0, 0.0},
        {0.05, 1, 0.0, 1, 0, 0.0},
        {0.00001, 1, 0.0, 14, 0, 0.0},
        {0.001, 2, 1000000.0, 15, 0, 1000.0},
        {0.002, 3, 10.0, 0, 0, 0.02},
        {0.002, 5, 10.0, 0, 0, 0.02},
        {nan, 0, 0.0, 15, 1, nan},
        {nan, 1, 0.0, 14, 0, nan},
    };
    for (const ForwardCase& tc : cases) {
        ShutterRecord r;
        r.forProcess(tc.acquireTime, tc.triggerMode, tc.scale);
        SCOPED_TRACE(testing::Message() << "acquireTime " << tc.acquireTime << " mode " << tc.triggerMode);
        EXPECT_EQ(Up900Shutter_Process(&r.rec), 0);
        EXPECT_EQ(r.valai, tc.speed);
        EXPECT_EQ(r.valb, tc.mode);
        // NaN compares unequal even to itself, so it needs its own check.
        if (std::isnan(tc.pulseWidth))
            EXPECT_TRUE(std::isnan(r.valc));
        else
            EXPECT_DOUBLE_EQ(r.valc, tc.pulseWidth);
    }
}

struct ReadBackCase { int speed; int mode; bool withC; bool withD; double c; double d; double acquireTime; int triggerMode; };

TEST(CameraShutter, ReadBackTable)
{
    // Code 3 in mode 1 and code 2 in mode 0 both mean 1/125 s = 0.008. Codes outside the table
    // fall back to 1/15 s in mode 1 and to 10 s in mode 0. Code 15 in mode 0 takes the time from C
    // / D, 1000 / 1000000 = 0.001, and gives 0 when D is 0 or absent. Mode 7 behaves as mode 0.
    const ReadBackCase cases[] = {
        {3, 1, false, false, 0, 0, 0.008, 0},
        {0, 1, false, false, 0, 0, 1.0 / 15, 0},
        {16, 1, false, false, 0, 0, 1.0 / 15, 0},
        {15, 1, false, false, 0, 0, 1.0 / 31000, 0},
        {2, 0, false, false, 0, 0, 0.008, 1},
        {1, 0, false, false, 0, 0, 1.0 / 60, 1},
        {14, 0, false, false, 0, 0, 1.0 / 31000, 1},
        {15, 0, true, true, 1000.0, 1000000.0, 0.001, 2},
        {15, 0, true, true, 1000.0, 0.0, 0.0, 2},
        {15, 0, true, false, 1000.0, 0.0, 0.0, 2},
        {0, 0, false, false, 0, 0, 10.0, 1},
        {-1, 0, false, false, 0, 0, 10.0, 1},
        {2, 7, false, false, 0, 0, 0.008, 1},
    };
    for (const ReadBackCase& tc : cases) {
        ShutterRecord r;
        r.forReadBack(tc.speed, tc.mode, tc.withC ? &tc.c : NULL, tc.withD ? &tc.d : NULL);
        SCOPED_TRACE(testing::Message() << "code " << tc.speed << " mode " << tc.mode);
        EXPECT_EQ(Up900Shutter_RBV_Process(&r.rec), 0);
        EXPECT_DOUBLE_EQ(r.vala, tc.acquireTime);
        EXPECT_EQ(r.valb, tc.triggerMode);
    }
}

// Every code of the shutter-time table, in both shutter modes.
TEST(CameraShutter, ReadBackOfEveryCode)
{
    const double perSecond[15] = {30, 60, 125, 250, 500, 1000, 2000, 3000, 4000, 5000, 6000, 7500, 10000, 15000, 31000};
    for (int code = 1; code <= 15; ++code) {
        SCOPED_TRACE(testing::Message() << "code " << code);
        ShutterRecord freeRun;
        freeRun.forReadBack(code, 1, NULL, NULL);
        EXPECT_EQ(Up900Shutter_RBV_Process(&freeRun.rec), 0);
        // Compared exactly, so the routine must yield the same double as this division.
        EXPECT_EQ(freeRun.vala, 1.0 / perSecond[code - 1]);
        EXPECT_EQ(freeRun.valb, 0);
        // In mode 0 this code stands for a pulse width, not a table time, and perSecond[15] would
        // lie past the end of the array.
        if (code == 15)
            continue;
        ShutterRecord external;
        external.forReadBack(code, 0, NULL, NULL);
        EXPECT_EQ(Up900Shutter_RBV_Process(&external.rec), 0);
        // Mode 0 is shifted by one entry: code 1 gives 1/60 s here but 1/30 s in mode 1.
        EXPECT_EQ(external.vala, 1.0 / perSecond[code]);
        EXPECT_EQ(external.valb, 1);
    }
}

// A scale of 0 yields 0, but NaN isn't equal to 0 and so reaches the division.
TEST(CameraShutter, NanScaleStillDivides)
{
    ShutterRecord r;
    const double width = 1000.0;
    r.forReadBack(15, 0, &width, &nan);
    EXPECT_EQ(Up900Shutter_RBV_Process(&r.rec), 0);
    EXPECT_TRUE(std::isnan(r.vala));
    EXPECT_EQ(r.valb, 2);
}

TEST(CameraShutter, MissingInputsWriteNothing)
{
    ShutterRecord r;
    // One absent input is enough to leave all three outputs untouched, though A and B are valid.
    r.forProcess(0.001, 0, 1.0).rec.c = NULL;
    EXPECT_EQ(Up900Shutter_Process(&r.rec), 0);
    EXPECT_EQ(r.valai, -1);
    EXPECT_EQ(r.valb, -1);
    EXPECT_EQ(r.valc, -1.0);

    ShutterRecord rb;
    rb.forReadBack(3, 1, NULL, NULL).rec.b = NULL;
    EXPECT_EQ(Up900Shutter_RBV_Process(&rb.rec), 0);
    EXPECT_EQ(rb.vala, -1.0);
    EXPECT_EQ(rb.valb, -1);
}

TEST(CameraShutter, NullOutputsAreSkipped)
{
    ShutterRecord r;
    r.forProcess(0.001, 2, 1000000.0);
    r.rec.vala = NULL;
    r.rec.valc = NULL;
    EXPECT_EQ(Up900Shutter_Process(&r.rec), 0);
    // The one output still attached gets its value; absent outputs don't stop the others.
    EXPECT_EQ(r.valb, 0);
    EXPECT_EQ(r.valai, -1);
    EXPECT_EQ(r.valc, -1.0);
}

TEST(CameraShutter, DebugLinesOnStandardOutput)
{
    ShutterRecord r;
    r.forProcess(0.001, 2, 1000000.0);
    ShutterRecord rb;
    const double width = 1000.0, scale = 1000000.0;
    rb.forReadBack(15, 0, &width, &scale);
    std::string quiet, out;
    {
        // Runs at whatever level is already set, which must be low enough to print nothing.
        ConsoleCapture cap;
        Up900Shutter_Process(&r.rec);
        Up900Shutter_RBV_Process(&rb.rec);
        quiet = cap.stdoutText();
    }
    DEBUG_VYX_CAMLINK = 2;
    {
        ConsoleCapture cap;
        Up900Shutter_Process(&r.rec);
        Up900Shutter_RBV_Process(&rb.rec);
        out = cap.stdoutText();
    }
    // Set before the comparisons, so later tests don't run at level 2.
    DEBUG_VYX_CAMLINK = 1;
    EXPECT_EQ(quiet, "");
    EXPECT_EQ(out,
              "Up900Shutter_Process: acquireTime=0.001000, pw=1000, triggerMode=2, rawShutterSpeed=15, rawShutterMode=0\n"
              "Up900Shutter_RBV_Process: rawShutterSpeed 15, acquireTime=0.001000, triggerMode=2\n");
}

TEST(CameraShutter, RegisteredByName)
{
    // These are variables holding registrar functions. They must be called before the lookups,
    // which otherwise would depend on something else having registered the names.
    pvar_func_register_func_Up900Shutter_Process();
    pvar_func_register_func_Up900Shutter_RBV_Process();
    // The registry hands back a generic function type, so the routine is cast to it for the
    // comparison.
    EXPECT_EQ(registryFunctionFind("Up900Shutter_Process"),
              reinterpret_cast<REGISTRYFUNCTION>(Up900Shutter_Process));
    EXPECT_EQ(registryFunctionFind("Up900Shutter_RBV_Process"),
              reinterpret_cast<REGISTRYFUNCTION>(Up900Shutter_RBV_Process));
}

}
