// Typed register access, conversion writes, display, listing and dump of the board library,
// over RAM memory interfaces with injected faults.
#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>

#include <gtest/gtest.h>

#include "registers_access_fixture.h"

using namespace regtest;

// Declared by hand with C linkage, so that the last test can compare this pointer with the address
// of DEBUG_VYX_KAVEL.
extern "C" int* pvar_int_DEBUG_VYX_KAVEL;

namespace {

const std::string kScratch = "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad";
// This register refuses writes: setUInt on it throws, and a dump limited to writable registers
// leaves it out because its mode is "RO".
const std::string kVersion = "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.FpgaVersion";
const std::string kWide = "ClinkDevRoot.ClinkPcie.Test.Wide";
const std::string kSigned = "ClinkDevRoot.ClinkPcie.Test.Signed";
const std::string kFlag = "ClinkDevRoot.ClinkPcie.Test.Flag";
const std::string kReal = "ClinkDevRoot.ClinkPcie.Test.Real";
const std::string kSingle = "ClinkDevRoot.ClinkPcie.Test.Single";
const std::string kName = "ClinkDevRoot.ClinkPcie.Test.Name";
const std::string kChar = "ClinkDevRoot.ClinkPcie.Test.Char";
// The library has no numeric access for this model. setVariable refuses it, showVariable prints no
// more than its type, and a dump reports it and goes on.
const std::string kFixed = "ClinkDevRoot.ClinkPcie.Test.Fixed";
// A write here is not followed by a read-back, yet the register still counts as writable in a
// dump.
const std::string kKick = "ClinkDevRoot.ClinkPcie.Test.Kick";
const std::string kModuleId = "ClinkDevRoot.ClinkPcie.Test.Module.Identifier";
// Unlike the other registers read by name here, a failed read of this one returns -1 without
// printing anything.
const std::string kSfpId = "ClinkDevRoot.ClinkFeb[1].Sfp[0].Identifier";

// Holds one library over RAM for each test. GoogleTest builds a new fixture object per test, so
// poked values and injected faults never carry over to the next one. The helpers turn a register
// path into its RAM interface and address and place the fault there.
class RegistersAccess : public ::testing::Test {
  protected:
    RegistersAccess() : lib(mapText(accessRegs())) {
        // All four lanes start ready, so that a listing or dump leaves no front-end board out.
        // Tests of the lane filter switch lane 2 off again.
        for (unsigned lane = 0; lane < 4; ++lane) lib.setFebReady(lane, true);
    }

    // Makes every read of the register fail with a bus error.
    void failReads(const std::string& path) {
        // ramOf fills in address and bit by reference and returns the RAM interface. The fault is
        // keyed by the address alone, so the bit offset goes unused here and in the helpers below.
        uint64_t address;
        unsigned bit;
        lib.ramOf(path, address, bit)->failReads(address, true);
    }
    void failWrites(const std::string& path) {
        uint64_t address;
        unsigned bit;
        lib.ramOf(path, address, bit)->failWrites(address, true);
    }
    void throwOnAccess(const std::string& path) {
        uint64_t address;
        unsigned bit;
        lib.ramOf(path, address, bit)->throwOnAccess(address);
    }
    // Byte counts from the register's first address, and mask picks the bits that come back
    // changed. With byte 0 and mask 0x01, a stored 4 reads back as 5.
    void corruptReads(const std::string& path, unsigned byte, uint8_t mask) {
        uint64_t address;
        unsigned bit;
        lib.ramOf(path, address, bit)->corruptReads(address + byte, mask);
    }
    // The framework's text for a bus error on a register, as the library prints it.
    std::string readErrorText(const std::string& path) {
        // The fault stays in place after the return. Callers rely on this: they take the text
        // first, and the library call that follows then runs into the same error.
        failReads(path);
        try {
            lib.getVariable(path)->getUInt(-1);
        } catch (std::exception& e) {
            return e.what();
        }
        // Reached only when the read did not throw.
        return "";
    }

    TestKavelLib lib;
};

TEST_F(RegistersAccess, UnknownPathReadLeavesValueAndTable) {
    const size_t before = lib.getVariableList().size();
    uint64_t value = 77;
    // Starts at 0, so the -1 expected below can only come from the call.
    int status = 0;
    Console console = capture([&] { status = lib.readVarPath("ClinkDevRoot.ClinkPcie.NoSuch", value); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(console.out, "vyxKavelLib::readVarPath error: ClinkDevRoot.ClinkPcie.NoSuch not found!\n");
    // Size and count would both change if the lookup added an entry for a missing path, as
    // operator[] of a std::map does.
    EXPECT_EQ(lib.getVariableList().size(), before);
    EXPECT_EQ(lib.getVariableList().count("ClinkDevRoot.ClinkPcie.NoSuch"), 0u);
}

// The type of the output argument selects the conversion, so the same scratch register is read as
// an integer, a double and a string.
TEST_F(RegistersAccess, ReadsEveryValueType) {
    lib.pokeValue(kScratch, 0xdeadbeef);
    // As 32-bit two's complement 0xfffffffe is -2. Without sign extension the 64-bit result would
    // be 4294967294.
    lib.pokeValue(kSigned, 0xfffffffe);
    lib.pokeValue(kFlag, 1);
    // Uses the upper half of the 64 bits too, so a read cut down to 32 bits would show.
    lib.pokeValue(kWide, 0x123456789abcdef0ULL);
    uint64_t u = 0;
    int64_t i = 0;
    bool b = false;
    double d = 0;
    std::string s;
    Console console = capture([&] {
        EXPECT_EQ(lib.readVarPath(kScratch.c_str(), u), 0);
        EXPECT_EQ(lib.readVarPath(kSigned.c_str(), i), 0);
        EXPECT_EQ(lib.readVarPath(kFlag.c_str(), b), 0);
        EXPECT_EQ(lib.readVarPath(kScratch.c_str(), d), 0);
        EXPECT_EQ(lib.readVarPath(kScratch.c_str(), s), 0);
    });
    EXPECT_EQ(u, 0xdeadbeefu);
    EXPECT_EQ(i, -2);
    EXPECT_TRUE(b);
    // 0xdeadbeef is 3735928559. A double holds every 32-bit integer exactly, so comparing with ==
    // is sound here.
    EXPECT_EQ(d, 3735928559.0);
    EXPECT_EQ(s, "3735928559");
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(lib.readVarPath(kWide.c_str(), u), 0);
    EXPECT_EQ(u, 0x123456789abcdef0ULL);
}

// The text of a read error depends on which register failed. The table pairs each path with a
// function that builds the expected output from the path and the framework's error text.
TEST_F(RegistersAccess, ReadErrorMessagesByName) {
    struct Case {
        std::string path;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        std::string (*expected)(const std::string& path, const std::string& error);
    };
    // Three outcomes: the ordinary message, one that names the path a second time after "from",
    // and no output at all. The status is -1 in each case.
    const Case cases[] = {
        {kScratch,
         [](const std::string& p, const std::string& e) {
             return "vyxKavelLib::readVarPath " + p + " kavel error: " + e + "!\n";
         }},
        {kModuleId,
         [](const std::string& p, const std::string& e) {
             return "vyxKavelLib::readVarPath " + p + " kavel error from " + p + ": " + e + "!\n";
         }},
        {kSfpId, [](const std::string&, const std::string&) { return std::string(); }},
    };
    for (const Case& c : cases) {
        // Has to come before the library call, since it both fetches the error text and leaves the
        // register failing.
        const std::string error = readErrorText(c.path);
        uint64_t value = 5;
        int status = 0;
        Console console = capture([&] { status = lib.readVarPath(c.path.c_str(), value); });
        EXPECT_EQ(status, -1) << c.path;
        // A failed read must leave the caller's variable as it was.
        EXPECT_EQ(value, 5u) << c.path;
        EXPECT_EQ(console.out, c.expected(c.path, error)) << c.path;
    }
}

TEST_F(RegistersAccess, RefusedConversionIsAKavelError) {
    // This is 2 to the power 63, one more than the largest int64_t, 9223372036854775807. The read
    // as a signed number is therefore refused instead of turning negative.
    lib.pokeValue(kWide, 0x8000000000000000ULL);
    int64_t value = 3;
    Console console = capture([&] { EXPECT_EQ(lib.readVarPath(kWide.c_str(), value), -1); });
    EXPECT_EQ(value, 3);
    // rfind with start position 0 can match only at the beginning, so this tests a prefix and
    // leaves the framework's own wording open.
    EXPECT_EQ(console.out.rfind("vyxKavelLib::readVarPath " + kWide + " kavel error: ", 0), 0u) << console.out;
}

// An exception that is not the framework's own gives messages without the word "kavel". The one
// fault is met in turn by a read, a write, a show and a dump, and each call catches it instead of
// letting it out.
TEST_F(RegistersAccess, OtherStandardExceptions) {
    // The fault covers reads and writes alike, so the write below already fails at its first
    // access.
    throwOnAccess(kScratch);
    uint64_t value = 3;
    int status = 0;
    Console console = capture([&] { status = lib.readVarPath(kScratch.c_str(), value); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(console.out, "vyxKavelLib::readVarPath " + kScratch + " error: injected fault!\n");

    console = capture([&] { status = lib.writeVarPath(kScratch.c_str(), uint64_t(1)); });
    EXPECT_EQ(status, -1);
    // The write message does not name the register, while the read message above does.
    EXPECT_EQ(console.out, "vyxKavelLib::writeVarPath error: injected fault!\n");

    console = capture([&] { lib.showVariable(kScratch.c_str(), false); });
    EXPECT_EQ(console.out, "ShowVyxVariable error: injected fault!\n");

    TempDir dir;
    const std::string file = dir.file("dump.txt");
    console = capture([&] { lib.dumpVariables(file.c_str(), false, true, false); });
    // Searched for rather than compared whole, because the dump prints other lines as well.
    EXPECT_NE(console.out.find("vyxKavelLib::dumpVariables error: injected fault!\n"), std::string::npos);
}

TEST_F(RegistersAccess, ReadTraceAboveFive) {
    lib.pokeValue(kScratch, 42);
    DebugLevel level(6);
    uint64_t value = 0;
    Console console = capture([&] { lib.readVarPath(kScratch.c_str(), value); });
    // The text of typeid(...).name() differs between compilers, so the expected line calls it
    // instead of spelling it out.
    EXPECT_EQ(console.out, "vyxKavelLib::readVarPath: " + kScratch + ", typeid = " + typeid(uint64_t).name() +
                               ", modelId = UInt32, valueRet = 42\n");
    failReads(kFlag);
    // Starts true so that the trace of the failed read shows valueRet = 1, the caller's untouched
    // value. A cleared variable would print 0.
    bool flag = true;
    console = capture([&] { lib.readVarPath(kFlag.c_str(), flag); });
    EXPECT_NE(console.out.find("vyxKavelLib::readVarPath: " + kFlag + ", typeid = " + typeid(bool).name() +
                               ", modelId = Bool1, valueRet = 1\n"),
              std::string::npos)
        << console.out;
}

TEST_F(RegistersAccess, WriteOnlyIsNotReadBack) {
    // At level 3 a write that is read back prints its setValue and getValue. The empty output
    // expected below therefore also shows that no read-back took place.
    DebugLevel level(3);
    RamSlavePtr ram = lib.ram("PCIe_Bar0");
    // Taken just before the write, so that reads made earlier do not matter. An unchanged count
    // afterwards proves that the write caused no read on this interface.
    const size_t reads = ram->readCount();
    int status = -1;
    Console console = capture([&] { status = lib.writeVarPath(kKick.c_str(), uint64_t(1)); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(ram->readCount(), reads);
    EXPECT_GT(ram->writeCount(), 0u);
}

TEST_F(RegistersAccess, GoodWritePrintsOnlyAboveTwo) {
    struct Case {
        int level;
        std::string out;
    };
    // Levels 2 and 3 stand on either side of the threshold: a good write is silent up to 2 and
    // prints one line from 3 on.
    const Case cases[] = {
        {0, ""},
        {2, ""},
        {3, "vyxKavelLib::writeVarPath: " + kScratch + ", setValue=5, getValue=5\n"},
    };
    for (const Case& c : cases) {
        DebugLevel level(c.level);
        int status = -1;
        Console console = capture([&] { status = lib.writeVarPath(kScratch.c_str(), uint64_t(5)); });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(console.out, c.out) << "level " << c.level;
    }
}

// The status tells how far a write got. It is -1 when the register is not found or the write
// itself fails, and -2 when the write went through but another value came back.
TEST_F(RegistersAccess, ReadBackThatDiffersReturnsMinusTwo) {
    // Bit 0 comes back set, so the 4 written below is read as 5.
    corruptReads(kScratch, 0, 0x01);
    int status = 0;
    Console console = capture([&] { status = lib.writeVarPath(kScratch.c_str(), uint64_t(4)); });
    EXPECT_EQ(status, -2);
    EXPECT_EQ(console.out, "vyxKavelLib::writeVarPath: " + kScratch + ", setValue=4, Error getValue=5\n");

    // A fraction written to an unsigned register is truncated there and reads back different.
    console = capture([&] { status = lib.writeVarPath("ClinkDevRoot.ClinkFeb[0].AxiVersion.ScratchPad", 3.5); });
    EXPECT_EQ(status, -2);
    EXPECT_EQ(console.out,
              "vyxKavelLib::writeVarPath: ClinkDevRoot.ClinkFeb[0].AxiVersion.ScratchPad, setValue=3.5, "
              "Error getValue=3\n");
}

// The read-back is compared as numbers, not as bits. NaN is unequal even to itself, so writing it
// gives -2 however exactly it was stored, while +0.0 and -0.0 are equal although their bits
// differ.
TEST_F(RegistersAccess, NotANumberNeverEqualsAndSignedZeroDoes) {
    int status = 0;
    capture([&] { status = lib.writeVarPath(kReal.c_str(), std::numeric_limits<double>::quiet_NaN()); });
    EXPECT_EQ(status, -2);
    capture([&] { status = lib.writeVarPath(kSingle.c_str(), std::numeric_limits<float>::quiet_NaN()); });
    EXPECT_EQ(status, -2);

    // The double lies in memory with its lowest byte first, so byte 7 is the one that holds the
    // sign.
    corruptReads(kReal, 7, 0x80);  // the sign bit reads back set: +0.0 comes back as -0.0
    Console console = capture([&] { status = lib.writeVarPath(kReal.c_str(), 0.0); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(console.out, "");
    double back = 1;
    lib.readVarPath(kReal.c_str(), back);
    // Since == cannot tell the two zeros apart, signbit is what proves that the sign really came
    // back changed and the write above was put to the test.
    EXPECT_TRUE(std::signbit(back));
}

// Takes the failure through three stages: a register that refuses writes, a bus error during the
// write, and a bus error on the read-back. The first two give -1.
TEST_F(RegistersAccess, FrameworkErrorOnWriteAndOnReadBack) {
    std::string writeError;
    // Provokes the framework's own error directly, so that its wording can be expected from the
    // library without repeating it here.
    try {
        uint64_t one = 1;
        lib.getVariable(kVersion)->setUInt(one, -1);
    } catch (std::exception& e) {
        writeError = e.what();
    }
    // Stops the test if nothing was thrown, because the expected line below would then be built
    // from an empty text.
    ASSERT_FALSE(writeError.empty());
    int status = 0;
    Console console = capture([&] { status = lib.writeVarPath(kVersion.c_str(), uint64_t(1)); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(console.out, "vyxKavelLib::writeVarPath error: " + writeError + "!\n");

    // This register normally accepts writes, so here the error comes from the bus and not from the
    // access mode.
    failWrites(kSigned);
    console = capture([&] { status = lib.writeVarPath(kSigned.c_str(), int64_t(-9)); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(console.out.rfind("vyxKavelLib::writeVarPath error: ", 0), 0u);

    // From here on reads of the scratch register fail while writes still work.
    const std::string readError = readErrorText(kScratch);
    console = capture([&] { status = lib.writeVarPath(kScratch.c_str(), uint64_t(9)); });
    // The value has been written by the time the read-back throws. The error is printed, but the
    // status stays 0.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(console.out, "vyxKavelLib::writeVarPath error: " + readError + "!\n");
    uint64_t address;
    unsigned bit;
    // peek looks into the RAM itself, past the injected read fault, and so can confirm that the 9
    // arrived.
    EXPECT_EQ(lib.ramOf(kScratch, address, bit)->peek(address), 9);
}

TEST_F(RegistersAccess, EmptyHandleAndUnknownPathOnWrite) {
    int status = 0;
    // A default-constructed handle points to no register. The call has to detect that before using
    // it, and reports it with its own message and -1.
    Console console = capture([&] { status = lib.writeVarPath(kavel::interfaces::memory::VariablePtr(), true); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(console.out, "vyxKavelLib::writeVarPath error: Invalid VariablePtr!\n");
    console = capture([&] { status = lib.writeVarPath("ClinkDevRoot.Nothing", 1.0); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(console.out, "vyxKavelLib::writeVarPath error: ClinkDevRoot.Nothing not found!\n");
}

// Level 6 also lies above 2, so the trace ends with the setValue and getValue line that a good
// write prints from level 3 on.
TEST_F(RegistersAccess, WriteTraceAboveFive) {
    DebugLevel level(6);
    Console console = capture([&] { lib.writeVarPath(kScratch.c_str(), uint64_t(7)); });
    EXPECT_EQ(console.out, "vyxKavelLib::writeVarPath: " + kScratch + " is uint64_t\n" +
                               "vyxKavelLib::writeVarPath: " + kScratch + ", typeid = " + typeid(uint64_t).name() +
                               ", modelId = UInt32, value = 7\n" + kScratch +
                               " type is UInt, nBits 32, byteSize 4\n" + "vyxKavelLib::writeVarPath: " + kScratch +
                               ", setValue=7, getValue=7\n");
    // The bool write has no "is uint64_t" line; the other three lines have the same form as above.
    console = capture([&] { lib.writeVarPath(kFlag.c_str(), true); });
    EXPECT_EQ(console.out, "vyxKavelLib::writeVarPath: " + kFlag + ", typeid = " + typeid(bool).name() +
                               ", modelId = Bool1, value = 1\n" + kFlag + " type is Bool, nBits 1, byteSize 1\n" +
                               "vyxKavelLib::writeVarPath: " + kFlag + ", setValue=1, getValue=1\n");
}

TEST_F(RegistersAccess, SetVariableConvertsByModel) {
    struct Case {
        std::string path;
        double value;
        std::string read;  // the register's value afterwards, as a double-free text
    };
    // The wide cases probe the edges of 64 bits. 9223372036854775808 no longer fits a signed
    // integer, -1.0 wraps to 18446744073709551615, and 18446744073709549568 is the largest double
    // below 2 to the power 64.
    const Case cases[] = {
        {kWide, 9223372036854775808.0, "9223372036854775808"},
        {kWide, -1.0, "18446744073709551615"},
        {kWide, 3.9, "3"},
        {kWide, 18446744073709549568.0, "18446744073709549568"},
        {kSigned, -2.7, "-2"},
        {kSigned, 2.7, "2"},
        {kFlag, 0.5, "1"},
        {kFlag, -0.0, "0"},
        {kFlag, std::numeric_limits<double>::quiet_NaN(), "1"},
        {kSingle, 0.1, std::to_string(static_cast<double>(0.1f))},
        {kReal, -1234.5678, std::to_string(-1234.5678)},
    };
    for (const Case& c : cases) {
        // The flag is first set to the opposite of the expected result and the others to 0, so a
        // call that wrote nothing could not pass for a flag.
        lib.pokeValue(c.path, c.path == kFlag ? (c.read == "1" ? 0 : 1) : 0);
        Console console = capture([&] { lib.setVariable(c.path.c_str(), c.value); });
        EXPECT_EQ(console.out, "") << c.path << " " << c.value;
        std::string text;
        kavel::interfaces::memory::VariablePtr var = lib.getVariable(c.path);
        // The numbers are those of modelId2String: 6 is Float, 7 Double and 3 Int. What remains in
        // this table, UInt and Bool, is read as unsigned.
        if (var->modelId() == 6 || var->modelId() == 7)
            text = std::to_string(var->getDouble(-1));
        else if (var->modelId() == 3)
            text = std::to_string(var->getInt(-1));
        else
            text = std::to_string(var->getUInt(-1));
        EXPECT_EQ(text, c.read) << c.path << " " << c.value;
    }
}

TEST_F(RegistersAccess, SetVariableRefusesOtherModels) {
    RamSlavePtr ram = lib.ram("PCIe_Bar0");
    // Compared again at the end: a refused model must be turned down before anything reaches the
    // bus.
    const size_t writes = ram->writeCount();
    Console console = capture([&] { lib.setVariable(kChar.c_str(), 65.0); });
    // The type is the model's name followed by its number of bits. This message ends without a
    // line break, unlike the "not found" ones.
    EXPECT_EQ(console.out, "vyxKavelLib::setVariable error: Type String8 not supported.");
    console = capture([&] { lib.setVariable(kFixed.c_str(), 1.0); });
    EXPECT_EQ(console.out, "vyxKavelLib::setVariable error: Type Fixed16 not supported.");
    EXPECT_EQ(ram->writeCount(), writes);
}

// The two parts are joined as they stand, with no separator added, so the second one has to bring
// its own dot. Without it the names run together into ClinkTopRstPll, which is not found.
TEST_F(RegistersAccess, SetVariableJoinsRootAndPath) {
    Console console = capture([&] { lib.setVariable("ClinkDevRoot.ClinkFeb[2].ClinkTop", ".RstPll", 1.0); });
    EXPECT_EQ(console.out, "");
    EXPECT_TRUE(lib.getVariable("ClinkDevRoot.ClinkFeb[2].ClinkTop.RstPll")->getBool(-1));
    console = capture([&] { lib.setVariable("ClinkDevRoot.ClinkFeb[2].ClinkTop", "RstPll", 1.0); });
    EXPECT_EQ(console.out, "vyxKavelLib error: ClinkDevRoot.ClinkFeb[2].ClinkTopRstPll not found!\n");
    console = capture([&] { lib.setVariable("ClinkDevRoot.Nope", 1.0); });
    EXPECT_EQ(console.out, "vyxKavelLib error: ClinkDevRoot.Nope not found!\n");
}

TEST_F(RegistersAccess, ShowVariableByModel) {
    lib.pokeValue(kScratch, 4000000000u);
    // Larger than 2147483647, so it would print as a negative number if it were handled as a
    // signed 32-bit value.
    lib.pokeValue(kSigned, 0xfffffff9);
    lib.pokeValue(kFlag, 1);
    // The first character sits in the lowest byte: 0x68 is "h" and the top byte, 0x6f, is "o".
    lib.pokeValue(kName, 0x6f6c6c6568ULL);  // "hello"
    struct Case {
        std::string path;
        bool verbose;
        std::string out;
    };
    // With verbose set, the type and its bits come first. The Fixed register prints that prefix
    // and nothing more, not even a line break. The last path names a device instead of a register,
    // so it is not found.
    const Case cases[] = {
        {kScratch, true, "UInt32: " + kScratch + ": 4000000000\n"},
        {kScratch, false, kScratch + ": 4000000000\n"},
        {kSigned, true, "Int32: " + kSigned + ": -7\n"},
        {kFlag, true, "Bool1: " + kFlag + ": True\n"},
        {kName, false, kName + ": 'hello'\n"},
        {kReal, true, "Double64: " + kReal + ": 0.000000\n"},
        {kFixed, true, "Fixed16: "},
        {"ClinkDevRoot.ClinkPcie", true, "vyxKavelLib error: ClinkDevRoot.ClinkPcie not found!\n"},
    };
    for (const Case& c : cases) {
        Console console = capture([&] { lib.showVariable(c.path.c_str(), c.verbose); });
        EXPECT_EQ(console.out, c.out) << c.path;
    }
    lib.pokeValue(kFlag, 0);
    Console console = capture([&] { lib.showVariable(kFlag.c_str(), false); });
    EXPECT_EQ(console.out, kFlag + ": False\n");

    const std::string error = readErrorText(kSigned);
    console = capture([&] { lib.showVariable(kSigned.c_str(), true); });
    // The type prefix is printed before the register is read, so the error continues on the same
    // line.
    EXPECT_EQ(console.out, "Int32: ShowVyxVariable error: " + error + "!\n");
}

TEST_F(RegistersAccess, ListingInPathOrderWithFebFilter) {
    lib.setFebReady(2, false);
    Console console = capture([&] { lib.showVariableList(true); });
    const auto& variables = lib.getVariableList();
    // The count in the heading covers the whole table, including the registers of the lane that
    // the listing then skips.
    std::string expected = "vyxKavelLib::showVariableList: " + std::to_string(variables.size()) + " variables\n";
    for (const auto& entry : variables) {
        if (entry.first.find("ClinkFeb[2]") != std::string::npos) continue;
        expected += entry.first + " Type " + std::to_string(entry.second->modelId()) +
                    std::to_string(entry.second->bitTotal()) + "\n";
    }
    EXPECT_EQ(console.out, expected);
    // Model number and bit count stand side by side without a space: 232 is model 2 (UInt) with 32
    // bits, and 41 is model 4 (Bool) with 1 bit.
    EXPECT_NE(console.out.find(kScratch + " Type 232\n"), std::string::npos);
    EXPECT_NE(console.out.find(kFlag + " Type 41\n"), std::string::npos);
    EXPECT_LT(console.out.find("ClinkDevRoot.ClinkFeb[3]"), console.out.find("ClinkDevRoot.ClinkPcie"));
}

// The dump texts that a dump should write, and their count, for the library's present state.
std::pair<std::string, size_t> expectedDump(TestKavelLib& lib, bool writableOnly, const std::string& absentFeb) {
    // Walks the same table in the same order as the dump, so a test can compare the complete file
    // text. An entry whose getDumpValue throws appears neither in the text nor in the count.
    std::string content;
    size_t dumped = 0;
    for (const auto& entry : lib.getVariableList()) {
        // An empty absentFeb means no filter. It must be tested first, because find with an empty
        // string matches at position 0 and would skip every entry.
        if (!absentFeb.empty() && entry.first.find(absentFeb) != std::string::npos) continue;
        if (writableOnly && entry.second->mode() == "RO") continue;
        try {
            content += entry.second->getDumpValue(false);
            // Counted only after the text was added, so an entry that throws leaves both results
            // unchanged.
            ++dumped;
        } catch (std::exception&) {
        }
    }
    return {content, dumped};
}

std::string dumpLines(const std::string& file, size_t registers, size_t dumped) {
    // The total is the full table size even when filters are in force. Callers cut the result
    // after its first line break to insert the entry errors, which are printed between the two
    // lines.
    const std::string n = std::to_string(registers);
    return "vyxKavelLib::dumpVariables: " + file + " has " + n + " registers\n" +
           "vyxKavelLib::dumpVariables: Dumped " + std::to_string(dumped) + " of " + n + " registers...\n";
}

TEST_F(RegistersAccess, DumpWithFiltersAndCounts) {
    TempDir dir;
    lib.setFebReady(2, false);
    const size_t registers = lib.getVariableList().size();
    for (bool writableOnly : {false, true}) {
        const std::string file = dir.file(writableOnly ? "writable.txt" : "all.txt");
        Console console = capture([&] { lib.dumpVariables(file.c_str(), writableOnly, true, false); });
        const auto expected = expectedDump(lib, writableOnly, "ClinkFeb[2]");
        EXPECT_EQ(readFile(file), expected.first);
        // The one Fixed register has no dump text: its entry is reported and left out.
        const std::string lines = dumpLines(file, registers, expected.second);
        const size_t split = lines.find('\n') + 1;
        EXPECT_EQ(console.out, lines.substr(0, split) + "vyxKavelLib::dumpVariables kavel error: Variable: " + kFixed +
                                   ": numeric access not supported for model unsupported16!\n" + lines.substr(split));
        // Strictly less, since at least the Fixed register and those of lane 2 are missing.
        EXPECT_LT(expected.second, registers);
        EXPECT_EQ(readFile(file).find("ClinkFeb[2]"), std::string::npos);
        // The file was already found equal to the expected text, so these checks hold for both.
        // The read-only version register is gone, while the register that is not read back stays
        // in.
        if (writableOnly) {
            EXPECT_EQ(expected.first.find(kVersion), std::string::npos);
            EXPECT_NE(expected.first.find(kKick + " = "), std::string::npos);
            EXPECT_NE(expected.first.find(kScratch + " = "), std::string::npos);
        }
    }
}

TEST_F(RegistersAccess, DumpCountLinesAndEntryErrors) {
    TempDir dir;
    // Besides fetching the text, this leaves the scratch register failing for the dump below.
    const std::string error = readErrorText(kScratch);
    const std::string file = dir.file("dump.txt");
    Console console = capture([&] { lib.dumpVariables(file.c_str(), false, true, false); });
    const auto expected = expectedDump(lib, false, "");
    const std::string fixedError = "vyxKavelLib::dumpVariables kavel error: Variable: " + kFixed +
                                   ": numeric access not supported for model unsupported16!\n";
    const std::string scratchError = "vyxKavelLib::dumpVariables kavel error: " + error + "!\n";
    // The scratch pad, whose reads fail, cannot be taken from its copy either: the expected dump
    // leaves it out.
    const std::string lines = dumpLines(file, lib.getVariableList().size(), expected.second);
    // In path order the AxiPcieCore registers come before the Test ones.
    const size_t split = lines.find('\n') + 1;
    // Both errors appear in path order between the two count lines, so one failing entry does not
    // end the dump.
    EXPECT_EQ(console.out, lines.substr(0, split) + scratchError + fixedError + lines.substr(split));
    EXPECT_EQ(readFile(file).find(kScratch + " = "), std::string::npos);
    EXPECT_NE(readFile(file).find(kVersion + " = "), std::string::npos);
}

TEST_F(RegistersAccess, DumpToUnopenableFile) {
    TempDir dir;
    // The directories in this path do not exist, so the file cannot be created. The message is
    // then the only output, without count lines.
    const std::string file = dir.file("no/such/dir/dump.txt");
    Console console = capture([&] { lib.dumpVariables(file.c_str(), false, false, false); });
    EXPECT_EQ(console.out, "vyxKavelLib::dumpVariables Error: Unable to open write access for file:\n" + file + "\n");
}

TEST(RegistersAccessEmpty, ListingAndDumpReportEmptyTable) {
    // An empty map text yields a library without registers, which is why this test does without
    // the fixture.
    TestKavelLib lib("");
    TempDir dir;
    const std::string file = dir.file("empty.txt");
    // The old content shows whether the file gets touched: it is emptied although there is nothing
    // to dump.
    writeFile(file, "old content");
    Console console = capture([&] {
        lib.showVariableList(false);
        lib.dumpVariables(file.c_str(), false, false, false);
    });
    EXPECT_EQ(console.out,
              "vyxKavelLib::showVariableList Error: Kavel VariableList is empty!\n"
              "vyxKavelLib::dumpVariables Error: Kavel VariableList is empty!\n");
    EXPECT_EQ(readFile(file), "");
}

TEST_F(RegistersAccess, FebReadyFollowsTheLinkBit) {
    for (unsigned lane = 0; lane < 4; ++lane) {
        lib.setFebReady(lane, lane % 2 == 0);
        EXPECT_EQ(lib.FebReady(lane), lane % 2 == 0) << lane;
    }
    bool ready = true;
    // Only lanes 0 to 3 have a link register. For lane 4 the lookup fails, and FebReady turns that
    // into false plus the message of readVarPath.
    Console console = capture([&] { ready = lib.FebReady(4); });
    EXPECT_FALSE(ready);
    EXPECT_EQ(console.out,
              "vyxKavelLib::readVarPath error: ClinkDevRoot.ClinkPcie.Hsio.VyxMon[4].RxStatus.RemRxLinkReady "
              "not found!\n");
    // A link bit that cannot be read also counts as not ready.
    failReads("ClinkDevRoot.ClinkPcie.Hsio.VyxMon[0].RxStatus.RemRxLinkReady");
    console = capture([&] { ready = lib.FebReady(0); });
    EXPECT_FALSE(ready);
    EXPECT_NE(console.out.find(" kavel error: "), std::string::npos);
}

TEST(RegistersModelText, AllModels) {
    struct Case {
        uint32_t id;
        const char* text;
    };
    // Known numbers run from 0 to 8, with 128 standing apart. 9, 129 and the largest 32-bit value
    // check that the neighbours and the far end give "Invalid".
    const Case cases[] = {{0, "PyFunc"}, {1, "Bytes"},  {2, "UInt"},   {3, "Int"},      {4, "Bool"},
                          {5, "String"}, {6, "Float"},  {7, "Double"}, {8, "Fixed"},    {9, "Invalid"},
                          {128, "Custom"}, {129, "Invalid"}, {0xffffffff, "Invalid"}};
    for (const Case& c : cases) EXPECT_EQ(modelId2String(c.id), c.text) << c.id;
}

TEST(RegistersDebugLevel, ExportedForTheShellAndStartsAtZero) {
    EXPECT_EQ(pvar_int_DEBUG_VYX_KAVEL, &DEBUG_VYX_KAVEL);
    // When all tests run in one process, this also depends on the DebugLevel objects of earlier
    // tests having put the level back.
    EXPECT_EQ(DEBUG_VYX_KAVEL, 0);
}

}  // namespace
