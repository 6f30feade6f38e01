// Record device support and "FebPllConfig" against the simulated card, through the record helper:
// binding and refused links, reads with their conversions and alarms, writes, trace lines.
#include <cmath>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include <alarm.h>
#include <devSup.h>
#include <hostDevSup.h>
#include <menuAlarmSevr.h>
#include <menuConvert.h>
#include <kavel/sim/Card.h>

#include "ConsoleCapture.h"
#include "TestRecord.h"
#include "kavelDev.h"
#include "registers_bringup_support.h"

// Runs EPICS records against a simulated card and compares three things: the record fields, the
// register contents seen through Card, and the exact console text. A fixture configures device
// KAV0 on board 0 before each test and keeps its library pointer, so a test can preset registers
// without going through a record. Faults and presets have to be in place before the record is
// processed, and those for bring-up before kavelDevConfig runs. The trace levels are process-wide
// globals, so a test that raises one affects later tests until it is put back.
extern int DEBUG_KAVEL_DEV;

using kavel::sim::Card;

namespace {

const char* const kScratchPad = "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad";
const char* const kBlowoff1 = "ClinkDevRoot.ClinkPcie.Application.AppLane[1].EventBuilder.Blowoff";

// Records live as long as the process, as in an IOC, so that their private data stays reachable.
template <class R>
DeviceRecord<R>& makeRecord(const char* name, const std::string& link) {
    // Each record type R gets its own list. The list itself is allocated with new and never
    // deleted, so no static destructor runs at exit and the pointers in it stay valid until the
    // process ends.
    static std::vector<void*>* const records = new std::vector<void*>;
    DeviceRecord<R>* pRecord = new DeviceRecord<R>(name, "kavel", link.c_str());
    records->push_back(pRecord);
    return *pRecord;
}

// Builds the INST_IO text of a link: linkTo("A.B", "B0 L3") gives "@B0 L3 A.B". The board and lane
// come first, then one space and the register path.
std::string linkTo(const std::string& path, const char* boardLane = "B0 L0") { return "@" + std::string(boardLane) + " " + path; }

// Leaves board 0 configured and m_pLib set for the test body. A fatal assertion in SetUp makes
// gtest skip the body, so tests may use m_pLib without checking it.
class BoardRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both globals outlive a test, so they are set again here, ahead of the configuration that
        // follows.
        doFebFpgaReload = 0;
        DEBUG_KAVEL_DEV = 2;
        regtest::registerBoardSupport();
        ConsoleCapture quiet;
        // The assertion must come before the lookup below, whose result is dereferenced without a
        // check.
        ASSERT_EQ(0, kavelDevConfig("KAV0", 0));
        m_pLib = kavelDev::KavelFindByName("KAV0")->GetKavelLib();
        ASSERT_TRUE(m_pLib);
    }
    // Tests raise the level to 4, and TearDown also runs after a failed assertion, so the next
    // test starts at 2 again. DEBUG_VYX_KAVEL is not covered here; tests that raise it set it back
    // to 0 themselves.
    void TearDown() override { DEBUG_KAVEL_DEV = 2; }

    // A board device on board whose bring-up fails, so that it holds no library.
    static void addDeviceWithoutLibrary(unsigned board) {
        // The fault has to be set before kavelDevConfig, which opens the channels. The
        // configuration still returns 0, so the device can be found by its board number while its
        // library pointer is empty.
        Card::get(board)->setChannelOpenFails(0x100, true);
        ConsoleCapture quiet;
        ASSERT_EQ(0, kavelDevConfig(("KAV" + std::to_string(board)).c_str(), board));
    }

    // Writes through the library rather than a record, so a preset does not depend on the write
    // routines under test. Library output is swallowed and cannot reach a capture opened later.
    void set(const char* path, double value) {
        ConsoleCapture quiet;
        m_pLib->setVariable(path, value);
    }

    vyxKavelLibPtr m_pLib;
};

TEST_F(BoardRecords, LinksBindOrAreRefusedWithTheirLines) {
    addDeviceWithoutLibrary(2);
    const std::string scratch = kScratchPad;
    struct Case {
        std::string link;
        long init;
        std::string err;
    };
    // An init result of 2 means bound, 15 refused. Lane 3, a missing space in "B0L0" and extra
    // words after the path are all accepted. An unknown board, a board without library, a missing
    // path and a wrong letter each have their own message that repeats the link text. "5" is a
    // constant and "other:record" a link to another record, so both are refused by link type
    // before any parsing.
    const Case cases[] = {
        {linkTo(scratch), 2, ""},
        {linkTo(scratch, "B0 L3"), 2, ""},
        {"@B0L0" + scratch, 2, ""},
        {linkTo(scratch) + " and more", 2, ""},
        {linkTo(scratch, "B1 L0"), 15,
         "kavel_init_record: cannot find kavel device for INP or OUT field!\nB1 L0 " + scratch + "\n"},
        {linkTo(scratch, "B2 L0"), 15,
         "kavel_init_record: kavel device has no board library for INP or OUT field!\nB2 L0 " + scratch + "\n"},
        {"@B0 L0", 15, "kavel_init_record: cannot parse INP or OUT field!\nB0 L0\n"},
        {"@X0 L0 " + scratch, 15, "kavel_init_record: cannot parse INP or OUT field!\nX0 L0 " + scratch + "\n"},
        {"5", 15, "kavel_init_record: wrong link type \n"},
        {"other:record", 15, "kavel_init_record: wrong link type \n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto& li = makeRecord<longinRecord>(("test:li" + std::to_string(n++)).c_str(), c.link);
        ConsoleCapture capture;
        EXPECT_EQ(c.init, li.init()) << c.link;
        EXPECT_EQ(c.err, capture.stderrText()) << c.link;
        EXPECT_EQ("", capture.stdoutText()) << c.link;
        // The private data pointer is set exactly when the link was bound; a refused record keeps
        // it null, which is how later processing can tell.
        EXPECT_EQ(c.init == 2, li->dpvt != nullptr) << c.link;
    }

    auto& nullText = makeRecord<longinRecord>("test:null", linkTo(scratch));
    // Just the text pointer is cleared and the link type stays as it was, so the type check passes
    // and the null check answers with its own message.
    nullText->inp.value.instio.string = nullptr;
    ConsoleCapture capture;
    EXPECT_EQ(15, nullText.init());
    EXPECT_EQ("kavel_init_record: invalid link \n", capture.stderrText());
}

// The two links fail at different stages, "5" by its type and "@B0 L0" for want of a path, and
// both must leave the record unable to reach the card.
TEST_F(BoardRecords, RefusedRecordTouchesNoRegister) {
    auto& li = makeRecord<longinRecord>("test:li", "5");
    auto& lo = makeRecord<longoutRecord>("test:lo", "@B0 L0");
    {
        ConsoleCapture quiet;
        li.init();
        lo.init();
    }
    // Cleared after init, so that the log holds nothing but what processing does.
    Card::get(0)->clearRegisterLog();
    ConsoleCapture capture;
    EXPECT_EQ(-1, li.process());
    // A refused input ends with UDF_ALARM and a refused output with WRITE_ALARM, both at INVALID
    // severity, and neither prints a line on stdout.
    EXPECT_EQ(UDF_ALARM, li->stat);
    EXPECT_EQ(INVALID_ALARM, li->sevr);
    EXPECT_EQ(-1, lo.process());
    EXPECT_EQ(WRITE_ALARM, lo->stat);
    EXPECT_EQ(INVALID_ALARM, lo->sevr);
    EXPECT_EQ("", capture.stdoutText());
    EXPECT_TRUE(Card::get(0)->registerLog().empty());
}

TEST_F(BoardRecords, PathNotInTheMapBindsAndFailsEveryAccess) {
    const std::string path = "ClinkDevRoot.ClinkPcie.No.Such.Register";
    auto& li = makeRecord<longinRecord>("test:li", linkTo(path));
    auto& ai = makeRecord<aiRecord>("test:ai", linkTo(path));
    auto& bi = makeRecord<biRecord>("test:bi", linkTo(path));
    auto& mbbi = makeRecord<mbbiRecord>("test:mbbi", linkTo(path));
    auto& lo = makeRecord<longoutRecord>("test:lo", linkTo(path));
    {
        ConsoleCapture capture;
        // A well-formed link to an unknown path still binds with 2 and just prints a line; the
        // error shows up at each access.
        EXPECT_EQ(2, li.init());
        EXPECT_EQ("template kavel_init_record error: " + path + " not found!\n", capture.stdoutText());
    }
    const std::string readLine = "vyxKavelLib::readVarPath error: " + path + " not found!\n";
    {
        ConsoleCapture capture;
        EXPECT_EQ(-1, li.process());
        EXPECT_EQ(0, li->val);
        // Only the end of the output is compared, since other lines may stand before the library's
        // error line.
        EXPECT_EQ(readLine, capture.stdoutText().substr(capture.stdoutText().size() - readLine.size()));
    }
    ConsoleCapture quiet;
    // The ai, bi and mbbi records process with status 0 even though the read failed, unlike longin
    // with -1. For these the failure shows in the alarm fields, checked below.
    EXPECT_EQ(0, ai.process());
    EXPECT_EQ(0, bi.process());
    EXPECT_EQ(0, mbbi.process());
    // The casts work because every EPICS record structure begins with the dbCommon fields.
    for (dbCommon* pRecord : {reinterpret_cast<dbCommon*>(&li.record()), reinterpret_cast<dbCommon*>(&ai.record()),
                              reinterpret_cast<dbCommon*>(&bi.record()), reinterpret_cast<dbCommon*>(&mbbi.record())}) {
        EXPECT_EQ(UDF_ALARM, pRecord->stat) << pRecord->name;
        EXPECT_EQ(INVALID_ALARM, pRecord->sevr) << pRecord->name;
    }
    EXPECT_EQ(-1, lo.process());
    EXPECT_EQ(NO_ALARM, lo->stat);
}

TEST_F(BoardRecords, LongoutWritesAndLonginReadsTheScratchPad) {
    auto& lo = makeRecord<longoutRecord>("test:lo", linkTo(kScratchPad));
    // Uses another lane than the writer. The path alone picks the register, so both records meet
    // at the same one.
    auto& li = makeRecord<longinRecord>("test:li", linkTo(kScratchPad, "B0 L3"));
    auto card = Card::get(0);

    lo->val = 1234;
    EXPECT_EQ(0, lo.process());
    EXPECT_EQ(1234u, card->peek(kScratchPad));
    EXPECT_EQ(0, li.process());
    EXPECT_EQ(1234, li->val);
    EXPECT_EQ(NO_ALARM, li->sevr);

    set(kScratchPad, 4294967295.0);
    EXPECT_EQ(0, li.process());
    // VAL is a signed 32-bit field, so 4294967295 (0xffffffff) comes back as -1.
    EXPECT_EQ(-1, li->val);
}

TEST_F(BoardRecords, LongoutReachesEveryPatternOfAnUnsignedRegister) {
    const char* const msgDelay = "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.MsgDelay";  // 20 bits
    struct Case {
        const char* path;
        epicsInt32 val;
        uint64_t want;  // the register afterwards
        int status;
    };
    // A negative VAL is accepted when it fits the register's width in two's complement. For 20
    // bits the lowest is -524288, stored as 0x80000; -524289 is one too low and 0x100000 one too
    // high. Both are refused with -1, and the register keeps the preset 0x12345.
    const Case cases[] = {
        {kScratchPad, 0x7fffffff, 0x7fffffff, 0},
        {kScratchPad, -1, 0xffffffff, 0},
        {kScratchPad, INT32_MIN, 0x80000000, 0},
        {kScratchPad, -2, 0xfffffffe, 0},
        {msgDelay, 0xfffff, 0xfffff, 0},
        {msgDelay, -1, 0xfffff, 0},
        {msgDelay, -524288, 0x80000, 0},
        {msgDelay, -524289, 0x12345, -1},
        {msgDelay, 0x100000, 0x12345, -1},
    };
    for (const Case& c : cases) {
        auto& lo = makeRecord<longoutRecord>("test:lo", linkTo(c.path));
        auto& li = makeRecord<longinRecord>("test:li", linkTo(c.path));
        set(c.path, 0x12345);
        lo->val = c.val;
        ConsoleCapture capture;
        EXPECT_EQ(c.status, lo.process()) << c.path << " " << c.val;
        EXPECT_EQ(c.want, Card::get(0)->peek(c.path)) << c.path << " " << c.val;
        EXPECT_EQ(0, li.process());
        // The read does not sign-extend from the register's width: 0xffffffff reads as -1, but
        // 0xfffff in the 20-bit register reads as 1048575.
        EXPECT_EQ(static_cast<epicsInt32>(c.want), li->val) << c.path << " " << c.val;
        if (c.status != 0) {
            EXPECT_NE(std::string::npos, capture.stdoutText().find(": value beyond the field of model UInt20!\n"))
                << capture.stdoutText();
        }
    }

    // A register wider than 32 bits takes VAL sign-extended, with all 64 bits set for -1 (the
    // library's trace shows the value it was given; the register is read-only).
    const std::string serial = "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.FdSerial";
    auto& wide = makeRecord<longoutRecord>("test:wide", linkTo(serial));
    // Raised just around the one process call and put back to 0 after it, as the fixture does not
    // reset this global.
    DEBUG_VYX_KAVEL = 6;
    wide->val = -1;
    ConsoleCapture capture;
    wide.process();
    DEBUG_VYX_KAVEL = 0;
    EXPECT_NE(std::string::npos, capture.stdoutText().find(serial + " is uint64_t\n"));
    // The number is 2^64 - 1. Without sign extension from 32 bits the trace would show 4294967295.
    EXPECT_NE(std::string::npos, capture.stdoutText().find(", value = 18446744073709551615\n")) << capture.stdoutText();
}

// A failed read leaves a fixed value in VAL, -1 for a signed register and 0 for an unsigned one.
// The scratch pad holds 77 beforehand, so the 0 cannot have come from the register.
TEST_F(BoardRecords, FailedLonginReadShowsItsPreset) {
    const std::string temp = "ClinkDevRoot.ClinkFeb[0].BoardTemp.LocalTemp";  // Int8
    auto& signedLi = makeRecord<longinRecord>("test:signed", linkTo(temp));
    auto& unsignedLi = makeRecord<longinRecord>("test:unsigned", linkTo(kScratchPad));
    set(kScratchPad, 77);
    auto card = Card::get(0);
    card->setRegisterFails(temp, true);
    card->setRegisterFails(kScratchPad, true);
    ConsoleCapture quiet;
    EXPECT_EQ(-1, signedLi.process());
    EXPECT_EQ(-1, signedLi->val);
    EXPECT_EQ(-1, unsignedLi.process());
    EXPECT_EQ(0, unsignedLi->val);
    for (dbCommon* pRecord : {reinterpret_cast<dbCommon*>(&signedLi.record()),
                              reinterpret_cast<dbCommon*>(&unsignedLi.record())}) {
        EXPECT_EQ(UDF_ALARM, pRecord->stat) << pRecord->name;
        EXPECT_EQ(INVALID_ALARM, pRecord->sevr) << pRecord->name;
    }
}

TEST_F(BoardRecords, SignedRegisterGoesThroughTheSignedPaths) {
    const std::string temp = "ClinkDevRoot.ClinkFeb[0].BoardTemp.LocalTemp";
    DEBUG_KAVEL_DEV = 4;
    auto& li = makeRecord<longinRecord>("test:temp", linkTo(temp));
    {
        ConsoleCapture capture;
        EXPECT_EQ(0, li.process());
        // The raw byte is narrowed to int8_t first so that its top bit becomes the sign: a raw
        // 0xfb gives -5, not 251.
        const int64_t want = static_cast<int8_t>(Card::get(0)->peek(temp));
        EXPECT_EQ(want, li->val);
        // The word intValue marks the signed path; an unsigned register is traced as uintValue.
        EXPECT_NE(std::string::npos,
                  capture.stdoutText().find("read_li: test:temp status 0, intValue " + std::to_string(want) + "\n"))
            << capture.stdoutText();
    }
    // The write goes to the library as a signed value (the register is read-only, so it is refused).
    auto& lo = makeRecord<longoutRecord>("test:templo", linkTo(temp));
    {
        // Bound under a capture of its own, because at level 4 init prints a parse line, and the
        // write line is expected at the very start of the later output.
        ConsoleCapture quiet;
        EXPECT_EQ(2, lo.init());
    }
    lo->val = -5;
    DEBUG_VYX_KAVEL = 6;
    ConsoleCapture capture;
    EXPECT_EQ(-1, lo.process());
    DEBUG_VYX_KAVEL = 0;
    const std::string out = capture.stdoutText();
    // This line comes before the library's own trace, so its status 0 does not tell the outcome of
    // the write; the record's result is -1.
    EXPECT_EQ(0u, out.find("write_lo: test:templo status 0, intValue -5\n")) << out;
    // The name of a type is chosen by the compiler, so it is taken from typeid here instead of
    // being written out.
    EXPECT_NE(std::string::npos, out.find(", typeid = " + std::string(typeid(int64_t).name()) + ", modelId = Int8, value = -5\n"))
        << out;
    EXPECT_EQ(std::string::npos, out.find(" is uint64_t")) << out;
}

// What the read routines themselves return, before record support turns it into a status.
TEST_F(BoardRecords, ReadRoutinesReturnTheirOwnResults) {
    // Laid over the support tables that hostDevSupFind returns, so the order of the members must
    // match theirs: the entry count, four common routines, then the read or write routine and, for
    // ai and ao, the linear conversion.
    struct IoDset {
        long number;
        DEVSUPFUN report;
        DEVSUPFUN init;
        DEVSUPFUN init_record;
        DEVSUPFUN get_ioint_info;
        DEVSUPFUN io;
        DEVSUPFUN special_linconv;
    };
    // Gives null when no "kavel" support is registered for the record type; the assertion in the
    // loop stops the test before such a pointer is used.
    auto routine = [](const char* recordType) {
        const hostDevSup* pDevSup = hostDevSupFind(recordType, "kavel");
        return pDevSup ? reinterpret_cast<const IoDset*>(pDevSup->pdset) : nullptr;
    };
    const char* const types[] = {"ai", "ao", "bi", "bo", "longin", "longout", "mbbi", "mbbo"};
    for (const char* type : types) {
        const IoDset* pDset = routine(type);
        ASSERT_NE(nullptr, pDset) << type;
        const bool fLinconv = std::string(type) == "ai" || std::string(type) == "ao";
        EXPECT_EQ(fLinconv ? 6 : 5, pDset->number) << type;
        EXPECT_EQ(nullptr, pDset->report);
        EXPECT_EQ(nullptr, pDset->init);
        EXPECT_EQ(nullptr, pDset->get_ioint_info);
        EXPECT_NE(nullptr, pDset->init_record);
        EXPECT_NE(nullptr, pDset->io);
        // Tables with a count of 5 end before this member, so it may be read for ai and ao alone.
        if (fLinconv) {
            EXPECT_EQ(nullptr, pDset->special_linconv);
        }
    }

    set(kScratchPad, 5);
    struct Case {
        std::string path;
        long ai, bi, li, mbbi;
    };
    // The ai routine returns 2, "do not convert", whether or not the path exists. Of the four,
    // only longin passes the failure on as -1.
    const Case cases[] = {{kScratchPad, 2, 0, 0, 0}, {"ClinkDevRoot.No.Such", 2, 0, -1, 0}};
    for (const Case& c : cases) {
        auto& ai = makeRecord<aiRecord>("test:ai", linkTo(c.path));
        auto& bi = makeRecord<biRecord>("test:bi", linkTo(c.path));
        auto& li = makeRecord<longinRecord>("test:li", linkTo(c.path));
        auto& mbbi = makeRecord<mbbiRecord>("test:mbbi", linkTo(c.path));
        ConsoleCapture quiet;
        // The routines are called directly below, so the records must be bound first for their
        // private data to be there.
        ai.init();
        bi.init();
        li.init();
        mbbi.init();
        EXPECT_EQ(c.ai, routine("ai")->io(&ai.record())) << c.path;
        EXPECT_EQ(c.bi, routine("bi")->io(&bi.record())) << c.path;
        EXPECT_EQ(c.li, routine("longin")->io(&li.record())) << c.path;
        EXPECT_EQ(c.mbbi, routine("mbbi")->io(&mbbi.record())) << c.path;
    }
}

TEST_F(BoardRecords, InputConversionsAndOutputValues) {
    auto card = Card::get(0);
    set(kScratchPad, 1234);
    auto& ai = makeRecord<aiRecord>("test:ai", linkTo(kScratchPad));
    ai->linr = menuConvertLINEAR;
    ai->aslo = 2;
    ai->aoff = 5;
    ai->eslo = 3;
    EXPECT_EQ(0, ai.process());
    // The returned 2 makes record support skip its conversion. With other offsets at zero, the
    // slopes and offset set above would have turned 1234 into (1234 * 2 + 5) * 3 = 7419.
    EXPECT_EQ(1234.0, ai->val);
    EXPECT_EQ(0, ai->udf);

    auto& bi = makeRecord<biRecord>("test:bi", linkTo(kBlowoff1));
    auto& bo = makeRecord<boRecord>("test:bo", linkTo(kBlowoff1));
    EXPECT_EQ(0, bi.process());
    // Relies on Blowoff of lane 1 being 1 after bring-up; the writes below then take it to 0 and
    // back to 1.
    EXPECT_EQ(1u, bi->rval);
    EXPECT_EQ(1, bi->val);
    bo->val = 0;
    EXPECT_EQ(0, bo.process());
    EXPECT_EQ(0u, card->peek(kBlowoff1));
    EXPECT_EQ(0, bi.process());
    EXPECT_EQ(0u, bi->rval);
    EXPECT_EQ(0, bi->val);
    bo->val = 1;
    EXPECT_EQ(0, bo.process());
    EXPECT_EQ(1u, card->peek(kBlowoff1));

    // Bit 15 set: a bi reads any set bit as 1, an mbbi keeps all of the low 16 bits.
    set(kScratchPad, 0x8000);
    auto& wideBi = makeRecord<biRecord>("test:bi2", linkTo(kScratchPad));
    EXPECT_EQ(0, wideBi.process());
    EXPECT_EQ(1u, wideBi->rval);
    EXPECT_EQ(1, wideBi->val);
    set(kScratchPad, 0x1a345);
    auto& mbbi = makeRecord<mbbiRecord>("test:mbbi", linkTo(kScratchPad));
    // 0x1a345 cut to its low 16 bits is 0xa345. That equals the value of state one, so VAL becomes
    // 1. The second record defines no state values, and there VAL is the raw value itself.
    mbbi->onvl = 0xa345;
    EXPECT_EQ(0, mbbi.process());
    EXPECT_EQ(0xa345u, mbbi->rval);
    EXPECT_EQ(1, mbbi->val);
    auto& plain = makeRecord<mbbiRecord>("test:mbbi2", linkTo(kScratchPad));
    EXPECT_EQ(0, plain.process());
    EXPECT_EQ(0xa345, plain->val);

    auto& mbbo = makeRecord<mbboRecord>("test:mbbo", linkTo(kScratchPad));
    mbbo->zrvl = 10;
    mbbo->onvl = 20;
    mbbo->twvl = 30;
    mbbo->val = 2;
    EXPECT_EQ(0, mbbo.process());
    // The register receives the state number 2, not the 30 set as the value of state two.
    EXPECT_EQ(2u, card->peek(kScratchPad));

    auto& ao = makeRecord<aoRecord>("test:ao", linkTo(kScratchPad));
    ao->val = 77;
    EXPECT_EQ(0, ao.process());
    EXPECT_EQ(77u, card->peek(kScratchPad));
}

TEST_F(BoardRecords, TraceLinesAtTheirLevels) {
    set(kScratchPad, 1234);
    DEBUG_KAVEL_DEV = 4;
    // The lambdas hold references to the records of this test, so both loops below process the
    // same records again.
    struct Case {
        std::function<long()> run;
        std::string want;
    };
    auto& li = makeRecord<longinRecord>("test:li", linkTo(kScratchPad, "B0 L3"));
    {
        ConsoleCapture capture;
        li.init();
        EXPECT_EQ(std::string("template kavel_init_record Parse succeeded: Board 0, Lane 3, VarPath ") + kScratchPad + "\n",
                  capture.stdoutText());
    }
    auto& ai = makeRecord<aiRecord>("test:ai", linkTo(kScratchPad));
    auto& bi = makeRecord<biRecord>("test:bi", linkTo(kBlowoff1));
    auto& mbbi = makeRecord<mbbiRecord>("test:mbbi", linkTo(kScratchPad));
    auto& lo = makeRecord<longoutRecord>("test:lo", linkTo(kScratchPad));
    auto& ao = makeRecord<aoRecord>("test:ao", linkTo(kScratchPad));
    auto& bo = makeRecord<boRecord>("test:bo", linkTo(kBlowoff1));
    auto& mbbo = makeRecord<mbboRecord>("test:mbbo", linkTo(kScratchPad));
    {
        ConsoleCapture quiet;
        // Binding all of them here keeps their parse lines out of the captures below, which
        // compare the whole output. Both 0 and 2 count as success.
        for (long status : {ai.init(), bi.init(), mbbi.init(), lo.init(), ao.init(), bo.init(), mbbo.init()})
            EXPECT_EQ(status == 2 || status == 0, true);
    }
    lo->val = 1234;
    ao->val = 1234;
    bo->val = 1;
    // 1234 is 0x4d2, so the low four bits give state 2, the value in the last expected line.
    mbbo->val = 1234 & 0xF;
    // The order matters: the reads come first and see 1234, while the mbbo at the end leaves 2 in
    // the scratch pad.
    const Case cases[] = {
        {[&] { return li.process(); }, "read_li: test:li status 0, uintValue 1234\n"},
        {[&] { return ai.process(); }, "read_ai: test:ai status 0, aiValue 1234.000000\n"},
        {[&] { return bi.process(); }, "read_bi: test:bi status 0, biValue 0\n"},
        {[&] { return mbbi.process(); }, "read_mbbi: test:mbbi status 0, mbbiValue 0\n"},
        {[&] { return lo.process(); }, "write_lo: test:lo status 0, uintValue 1234\n"},
        {[&] { return ao.process(); }, "write_ao: test:ao status 0, value 1234.000000\n"},
        {[&] { return bo.process(); }, "write_bo: test:bo status 0, value 1\n"},
        {[&] { return mbbo.process(); }, "write_mbbo: test:mbbo status 0, value 2\n"},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        EXPECT_EQ(0, c.run());
        EXPECT_EQ(c.want, capture.stdoutText());
    }
    DEBUG_KAVEL_DEV = 2;
    // Level 2 must silence every one of these lines. The results are not compared, as the first
    // round has already changed the registers.
    for (const Case& c : cases) {
        ConsoleCapture capture;
        c.run();
        EXPECT_EQ("", capture.stdoutText());
    }
}

TEST_F(BoardRecords, FebPllConfigReportsMissingBoardsAndUnreadyFebs) {
    addDeviceWithoutLibrary(2);
    Card::get(0)->setBoardPresent(3, false);
    struct Case {
        double board;
        double feb;
        long result;
        double val;
        std::string out;
    };
    // Input A is the board and B the Feb; a fraction is cut off, so 1.9 asks for board 1. A
    // missing board or library returns 0 and leaves VAL at its preset 7, whereas an unready Feb
    // returns -1 and sets VAL to 0.
    const Case cases[] = {
        {1, 0, 0, 7, "FebPllConfig error: Kavel board 1 not found!\n"},
        {1.9, 0, 0, 7, "FebPllConfig error: Kavel board 1 not found!\n"},
        {NAN, 0, 0, 7, "FebPllConfig error: Kavel board 2147483648 not found!\n"},
        {2, 0, 0, 7, "FebPllConfig error: Kavel lib for board 2 not found!\n"},
        {0, 3, -1, 0, "FebPllConfig: Error Feb 3 not ready!\nFebPllConfig: Feb 3 Configuration Error -1\n"},
        {0, 5, -1, 0, "FebPllConfig: Error Feb 5 not ready!\nFebPllConfig: Feb 5 Configuration Error -1\n"},
    };
    for (const Case& c : cases) {
        SubroutineRecord<subRecord> sub("test:pll", "FebPllConfig");
        // For a negative result the sub record raises SOFT_ALARM with the severity held in BRSV,
        // which is where the MAJOR_ALARM below comes from.
        sub->brsv = menuAlarmSevrMAJOR;
        sub->val = 7;
        sub->a = c.board;
        sub->b = c.feb;
        sub->c = 50;
        ConsoleCapture capture;
        EXPECT_EQ(c.result, sub.process()) << c.out;
        EXPECT_EQ(c.val, sub->val) << c.out;
        const std::string out = capture.stdoutText();
        // Without this check a short output would make the unsigned subtraction below wrap round.
        ASSERT_GE(out.size(), c.out.size()) << out;
        EXPECT_EQ(c.out, out.substr(out.size() - c.out.size()));
        EXPECT_EQ(c.result < 0 ? SOFT_ALARM : NO_ALARM, sub->stat);
        EXPECT_EQ(c.result < 0 ? MAJOR_ALARM : NO_ALARM, sub->sevr);
    }
}

TEST_F(BoardRecords, FebPllConfigProgramsAReadyFeb) {
    SubroutineRecord<subRecord> sub("test:pll", "FebPllConfig");
    sub->a = 0;
    sub->b = 1;
    // The fraction is dropped, not rounded: 25.9 becomes 25 in VAL, in the name of the loaded file
    // and in the closing line.
    sub->c = 25.9;
    ConsoleCapture capture;
    EXPECT_EQ(0, sub.process());
    EXPECT_EQ(25.0, sub->val);
    const std::string out = capture.stdoutText();
    // The beginning and the end of the output are fixed; whatever is printed while the file is
    // loaded is not compared.
    EXPECT_EQ(0u, out.find("Configuring Feb[1] Pll...\nLoadConfigFile cfg/Feb1Pll25MHz.cfg...\n")) << out;
    const std::string tail = "Enable Pll ClinkDevRoot.ClinkFeb[1].ClinkTop\nFebPllConfig: Configured Feb 1 PLL for 25MHz\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(tail, out.substr(out.size() - tail.size()));
    EXPECT_EQ(NO_ALARM, sub->sevr);
}

}  // namespace
