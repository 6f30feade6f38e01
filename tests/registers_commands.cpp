// The board shell commands through libCom's IOC shell, as a startup script calls them: arguments
// left out, unknown names, their results, the shell variables, and a lane's images enabled.
#include <unistd.h>

#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include <iocsh.h>
#include <kavel/hardware/axi/AxiStreamDma.h>
#include <kavel/interfaces/stream/Slave.h>
#include <kavel/sim/Card.h>

#include "ConsoleCapture.h"
#include "kavelDev.h"
#include "registers_bringup_support.h"

// Drives the board commands by feeding text lines to the IOC shell, or by calling the exported
// functions directly, and compares the captured standard output and standard error with exact
// strings. A second check goes past the library: the simulated card behind board 0 is asked what
// its registers hold and which accesses it logged. SetUp prepares the shell, and most tests then
// call configure() to create KAV0 on board 0 before run() sends lines that look it up by name or
// board number. The card, the configured devices and the debug variables are global state, so the
// order of clearing, configuring and running inside a test matters.
extern int DEBUG_KAVEL_DEV;

using kavel::sim::Card;

namespace {

const char* const kScratchPad = "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad";

class BoardCommands : public ::testing::Test {
  protected:
    // The reload flag is a global that the bring-up test sets to 1 and leaves there, so it goes
    // back to 0 here before each test. Registration has to come before the first run(), because
    // the shell can run a command only once it knows it.
    void SetUp() override {
        doFebFpgaReload = 0;
        regtest::registerBoardSupport();
    }

    // A per-test file name in the temporary directory.
    static std::string tempPath(const std::string& name) {
        // Test name and process id together keep files apart when several test processes share
        // /tmp, for example /tmp/registers_commands_StartupScriptRunsTheCommands_4242_st.cmd for
        // process 4242.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return "/tmp/registers_commands_" + std::string(info->name()) + "_" + std::to_string(getpid()) + "_" + name;
    }

    struct Output {
        std::string out;
        std::string err;
    };
    // The capture must exist before the shell runs the line, and both texts are taken out of it
    // before it is destroyed on return. The result of iocshCmd is dropped: tests judge a command
    // by what it prints and does.
    static Output run(const std::string& line) {
        ConsoleCapture capture;
        iocshCmd(line.c_str());
        Output output;
        output.out = capture.stdoutText();
        output.err = capture.stderrText();
        return output;
    }
    // Calls the C function directly so that its result can be checked. The ASSERT leaves just this
    // helper on failure, and the calling test goes on. A second KAV0 is refused, so a test must
    // start with no device of that name.
    static void configure() {
        ConsoleCapture quiet;
        ASSERT_EQ(0, kavelDevConfig("KAV0", 0));
    }
};

// The order matters: the first half needs a process with no board configured, the second half
// builds on the KAV0 that the shell creates in between.
TEST_F(BoardCommands, KavelDevConfigArgumentsAndRefusals) {
    const Output noName = run("kavelDevConfig");
    EXPECT_EQ("NULL or zero length camera name.\nUsage: kavelDevConfig(name,board,chan,config)\n", noName.err);
    EXPECT_EQ(-1, kavelDevConfig("", 0));
    // The refused calls must leave nothing behind that a lookup by board could find.
    EXPECT_EQ(nullptr, kavelDev::KavelFindByBoard(0));

    // The board is looked up before the file is touched, so the message names the board and says
    // nothing of the file.
    const Output early = run("vyxLoadConfig 0 db/defaults_QUOR-I.txt");
    EXPECT_EQ("vyxLoadConfig error: Kavel board 0 not found!\n", early.out);

    // With the name alone, the numeric arguments that are left out arrive as 0, which gives board
    // 0 and lane 0, as the lookup by board below confirms.
    const Output config = run("kavelDevConfig KAV0");
    EXPECT_EQ("", config.err);
    kavelDev* pKavel = kavelDev::KavelFindByName("KAV0");
    ASSERT_NE(nullptr, pKavel);
    EXPECT_EQ(pKavel, kavelDev::KavelFindByBoard(0));
    EXPECT_TRUE(pKavel->GetKavelLib());

    // Here the name clashes although board 1 is free; in the next case the name is free and board
    // 0 lane 0 clashes. Each refusal prints two lines, one from CreateKavel and one from the
    // command.
    EXPECT_EQ("kavelDev kavelDev::CreateKavel: ERROR, Kavel name KAV0 already in use!\n"
              "kavelDevConfig failed for camera KAV0!\n",
              run("kavelDevConfig KAV0 1").err);
    EXPECT_EQ("kavelDev kavelDev::CreateKavel: ERROR, board 0 lane 0 already in use!\n"
              "kavelDevConfig failed for camera OTHER!\n",
              run("kavelDevConfig OTHER 0").err);
    EXPECT_EQ(-1, kavelDevConfig("OTHER", 0));
    // The name of a refused device stays unknown, so it is not entered before the lane has been
    // checked.
    EXPECT_EQ(nullptr, kavelDev::KavelFindByName("OTHER"));
}

TEST_F(BoardCommands, UsageAndUnknownNames) {
    configure();
    struct Case {
        const char* line;
        const char* out;
    };
    // Each row gives a line and its whole standard output. A command with a required argument
    // missing prints its usage, and an unknown camera or board gives an error; both go to standard
    // output. Names are matched with their case, so kav0 does not find KAV0. ShowAllKavel prints
    // nothing at -1, one line at the default level 0, and adds type and configuration at 1.
    const Case cases[] = {
        {"ShowVyxVar", "Usage: ShowVyxVariable camPortName varPath\n"
                       "Example: ShowVyxVariable CAM ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.BuildStamp\n"},
        {"ShowVyxVar KAV0", "Usage: ShowVyxVariable camPortName varPath\n"
                            "Example: ShowVyxVariable CAM ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.BuildStamp\n"},
        {"ShowVyxVar kav0 ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad",
         "ShowVyxVariable error: Kavel kav0 not found!\n"},
        {"SetVyxVar", "Usage: SetVyxVariable camPortName varPath value\n"
                      "Example: SetVyxVariable CAM ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad 123\n"},
        {"SetVyxVar NOPE ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad 5",
         "SetVyxVariable error: Kavel NOPE not found!\n"},
        {"DumpVyxVars KAV0", "Usage: DumpVyxVars camPortName dumpPath fWriteOnly fForceRead\n"
                             "Example: DumpVyxVars CAM dumpConfig.yml 1 1\n"},
        {"DumpVyxVars NOPE some.dump", "DumpVyxVars error: Kavel NOPE not found!\n"},
        {"vyxLoadConfig", "Usage: vyxLoadConfig boardNum Filename\nExample: vyxLoadConfig 0 db/adcDelay.cfg\n"},
        {"vyxLoadConfig 3 db/defaults_QUOR-I.txt", "vyxLoadConfig error: Kavel board 3 not found!\n"},
        {"ShowAllKavel", "\tKavel KAV0 is installed on board 0 Lane 0\n"},
        {"ShowAllKavel -1", ""},
        {"ShowAllKavel 1", "\tKavel KAV0 is installed on board 0 Lane 0\n\t\tType:  , configuration: \n"},
    };
    // Configuring the board may itself access registers. Clearing the log afterwards leaves the
    // check at the end to the commands of the table, none of which may reach the card.
    Card::get(0)->clearRegisterLog();
    for (const Case& c : cases) {
        const Output output = run(c.line);
        EXPECT_EQ(c.out, output.out) << c.line;
        EXPECT_EQ("", output.err) << c.line;
    }
    EXPECT_TRUE(Card::get(0)->registerLog().empty());
}

TEST_F(BoardCommands, ResultsOfTheExportedFunctions) {
    configure();
    ConsoleCapture quiet;
    // Show, dump and load give -1 for a missing argument or an unknown name. SetVyxVariable gives
    // 0 in the same cases, so its result does not tell a caller whether a value was written.
    EXPECT_EQ(-1, ShowVyxVariable(nullptr, kScratchPad, 0));
    EXPECT_EQ(-1, ShowVyxVariable("NOPE", kScratchPad, 0));
    EXPECT_EQ(0, ShowVyxVariable("KAV0", kScratchPad, 0));
    EXPECT_EQ(0, SetVyxVariable(nullptr, kScratchPad, 1));
    EXPECT_EQ(0, SetVyxVariable("KAV0", nullptr, 1));
    EXPECT_EQ(0, SetVyxVariable("NOPE", kScratchPad, 1));
    EXPECT_EQ(0, SetVyxVariable("KAV0", kScratchPad, 1));
    EXPECT_EQ(-1, DumpVyxVars("KAV0", nullptr, 0, 0));
    EXPECT_EQ(-1, DumpVyxVars("NOPE", "x.dump", 0, 0));
    EXPECT_EQ(-1, vyxLoadConfig(0, nullptr, 0));
    EXPECT_EQ(-1, vyxLoadConfig(9, "db/defaults_QUOR-I.txt", 0));
    EXPECT_EQ(0, ShowAllKavel(-1));
    EXPECT_EQ(0, ShowAllKavel(0));
}

TEST_F(BoardCommands, ShowSetDumpAndLoadReachTheRegisters) {
    configure();
    auto card = Card::get(0);

    EXPECT_EQ("", run(std::string("SetVyxVar KAV0 ") + kScratchPad + " 123").out);
    // peek asks the simulated card, not the library, so a value that stayed in a cached copy would
    // fail here.
    EXPECT_EQ(123u, card->peek(kScratchPad));
    EXPECT_EQ(std::string(kScratchPad) + ": 123\n", run(std::string("ShowVyxVar KAV0 ") + kScratchPad).out);
    // The trailing 2 is the level argument; above 0 the line also starts with the type of the
    // variable.
    EXPECT_EQ(std::string("UInt32: ") + kScratchPad + ": 123\n", run(std::string("ShowVyxVar KAV0 ") + kScratchPad + " 2").out);
    EXPECT_EQ("vyxKavelLib error: No.Such.Path not found!\n", run("SetVyxVar KAV0 No.Such.Path 1").out);

    const std::string dump = tempPath("registers.dump");
    const Output dumped = run("DumpVyxVars KAV0 " + dump + " 1 1");
    // Only the start of the message is compared, because the count that follows depends on the
    // register map.
    EXPECT_NE(std::string::npos, dumped.out.find("vyxKavelLib::dumpVariables: " + dump + " has ")) << dumped.out;
    std::ifstream in(dump);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, text.find(std::string(kScratchPad) + " = 123\n")) << text.substr(0, 500);
    std::remove(dump.c_str());

    const std::string settings = tempPath("settings.txt");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command opens it.
    std::ofstream(settings) << kScratchPad << " = 0x1F\n";
    const Output loaded = run("vyxLoadConfig 0 " + settings);
    EXPECT_EQ("vyxKavelLib::LoadConfigFile: Reading values from " + settings + " w/ 0.0000 sec delay/value ...\n"
              "vyxKavelLib::LoadConfigFile: Read 1 values from " + settings + "\n",
              loaded.out);
    // 0x1F is 31, which also differs from the 123 set earlier, so the load must have written it.
    EXPECT_EQ(31u, card->peek(kScratchPad));
    std::remove(settings.c_str());
}

TEST_F(BoardCommands, ValuesThatNoRegisterHoldsAreRefusedByName) {
    configure();
    auto card = Card::get(0);
    // 77 is a known value to compare with at the end: neither refused write may change it, not
    // even to a truncated one.
    run(std::string("SetVyxVar KAV0 ") + kScratchPad + " 77");
    const Output nan = run(std::string("SetVyxVar KAV0 ") + kScratchPad + " nan");
    EXPECT_EQ(std::string("vyxKavelLib::setVariable error: NaN is no value for ") + kScratchPad + "!\n", nan.out);
    // 4294967296 is 2 to the power 32, one more than a 32-bit field holds. Cut to 32 bits it would
    // be 0.
    const Output beyond = run(std::string("SetVyxVar KAV0 ") + kScratchPad + " 4294967296");
    EXPECT_EQ(std::string("vyxKavelLib::writeVarPath error: Variable: ") + kScratchPad +
                  ": value beyond the field of model UInt32!\n",
              beyond.out);
    EXPECT_EQ(77u, card->peek(kScratchPad));
}

TEST_F(BoardCommands, FileFailuresAreReportedAndTheResultsSayIt) {
    configure();
    const std::string missing = tempPath("missing.txt");
    // A directory can be opened for reading, but reading it fails, so this takes another error
    // path than the missing file.
    const std::string directory = "/tmp";
    ConsoleCapture capture;
    EXPECT_EQ(-1, vyxLoadConfig(0, missing.c_str(), 0));
    EXPECT_EQ(-1, vyxLoadConfig(0, directory.c_str(), 0));
    // /dev/full opens normally and fails writes for lack of space. With buffered output that can
    // show as late as the flush or close, so the result depends on those being checked too.
    EXPECT_EQ(-1, DumpVyxVars("KAV0", "/dev/full", 0, 0));
    EXPECT_EQ(-1, DumpVyxVars("KAV0", tempPath("no/such/dir").c_str(), 0, 0));
    const std::string dump = tempPath("good.dump");
    // After four failures a good dump and its load must still give 0, so no error state is carried
    // over.
    EXPECT_EQ(0, DumpVyxVars("KAV0", dump.c_str(), 1, 0));
    EXPECT_EQ(0, vyxLoadConfig(0, dump.c_str(), 0));
    std::remove(dump.c_str());
    const std::string err = capture.stderrText();
    const std::string out = capture.stdoutText();
    EXPECT_EQ("LoadConfigFile error: Unable to open " + missing + "\n" +
                  "LoadConfigFile error: Unable to read " + directory + "\n",
              err);
    EXPECT_NE(std::string::npos, out.find("vyxKavelLib::dumpVariables Error: Unable to write file:\n/dev/full\n")) << out;
    // The dump to /dev/full asks for every variable, the good one for writable ones, so a line
    // with the full count would mean that the failed dump claimed success.
    EXPECT_EQ(std::string::npos, out.find("Dumped " + std::to_string(regtest::mapVariableCount()) + " of")) << out;
    EXPECT_NE(std::string::npos,
              out.find("vyxKavelLib::dumpVariables Error: Unable to open write access for file:\n" +
                       tempPath("no/such/dir") + "\n"))
        << out;
}

TEST_F(BoardCommands, DumpAfterTheBringUpLoadsBackWithoutCommands) {
    // Both the flag and the short reload time must be set before configure(), since the bring-up
    // runs inside it.
    doFebFpgaReload = 1;
    auto card = Card::get(0);
    card->setReloadTime(0.3);
    configure();
    const char* const febScratch = "ClinkDevRoot.ClinkFeb[1].AxiVersion.ScratchPad";
    run(std::string("SetVyxVar KAV0 ") + febScratch + " 0xdeadbeef");
    const std::string dump = tempPath("bringup.dump");
    run("DumpVyxVars KAV0 " + dump + " 1 1");
    std::ifstream in(dump);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A command register is dumped as a comment. If this line were a live setting, loading the
    // dump would reload the FPGA again.
    EXPECT_NE(std::string::npos, text.find("# ClinkDevRoot.ClinkFeb[1].AxiVersion.FpgaReload = 1\n"));
    size_t nSettings = 0;
    // Counts the lines that do not start with "#", one setting each; the loader must report the
    // same number. An empty line would count as a setting too.
    for (const std::string& line : regtest::splitLines(text)) nSettings += line.compare(0, 1, "#") != 0 ? 1 : 0;

    // From here the log holds just the accesses of the load, not those of the bring-up or the
    // dump.
    card->clearRegisterLog();
    const Output loaded = run("vyxLoadConfig 0 " + dump);
    std::remove(dump.c_str());
    EXPECT_EQ("vyxKavelLib::LoadConfigFile: Reading values from " + dump + " w/ 0.0000 sec delay/value ...\n"
              "vyxKavelLib::LoadConfigFile: Read " + std::to_string(nSettings) + " values from " + dump + "\n",
              loaded.out);
    EXPECT_EQ("", loaded.err);
    vyxKavelLibPtr pLib = kavelDev::KavelFindByName("KAV0")->GetKavelLib();
    size_t nWrites = 0;
    for (const auto& access : card->registerLog()) {
        if (!access.write) continue;
        ++nWrites;
        EXPECT_TRUE(access.ok) << access.path;
        // No write of the load may go to a write-only register, as such a write is a command and
        // not a setting.
        EXPECT_NE("WO", pLib->getVariable(access.path)->mode()) << access.path;
    }
    // Without this, a load that wrote nothing would pass the loop above.
    EXPECT_GT(nWrites, 0u);
    EXPECT_EQ(0xdeadbeefu, card->peek(febScratch));
    EXPECT_TRUE(card->boardReady(1));
}

TEST_F(BoardCommands, StartupScriptRunsTheCommands) {
    const std::string script = tempPath("st.cmd");
    // The script mixes both forms that the shell accepts, arguments in parentheses with commas and
    // arguments after blanks. 0x2A is the 42 expected below.
    std::ofstream(script) << "kavelDevConfig(\"KAV0\", 0)\n"
                          << "SetVyxVar KAV0 " << kScratchPad << " 0x2A\n"
                          << "ShowVyxVar(\"KAV0\", \"" << kScratchPad << "\", 1)\n"
                          << "ShowAllKavel 0\n";
    Output output;
    {
        ConsoleCapture capture;
        EXPECT_EQ(0, iocsh(script.c_str()));
        output.out = capture.stdoutText();
        output.err = capture.stderrText();
    }
    EXPECT_EQ("", output.err);
    // The shell echoes each line of a script before it runs it.
    const std::string tail =
        std::string("UInt32: ") + kScratchPad + ": 42\nShowAllKavel 0\n\tKavel KAV0 is installed on board 0 Lane 0\n";
    // Guards the subtraction in the next line: with less output than the tail, the unsigned
    // difference would wrap around and substr would throw.
    ASSERT_GE(output.out.size(), tail.size()) << output.out;
    // Just the end is compared, since the echoed script lines before it are not the subject here.
    EXPECT_EQ(tail, output.out.substr(output.out.size() - tail.size()));
    EXPECT_EQ(42u, Card::get(0)->peek(kScratchPad));
    std::remove(script.c_str());
}

TEST_F(BoardCommands, DebugVariablesAreShellVariables) {
    // The first two checks rely on the starting values 2 and 0.
    EXPECT_EQ("DEBUG_KAVEL_DEV = 2\n", run("var DEBUG_KAVEL_DEV").out);
    EXPECT_EQ("DEBUG_VYX_KAVEL = 0\n", run("var DEBUG_VYX_KAVEL").out);
    run("var DEBUG_KAVEL_DEV 4");
    EXPECT_EQ(4, DEBUG_KAVEL_DEV);
    run("var DEBUG_VYX_KAVEL 3");
    EXPECT_EQ(3, DEBUG_VYX_KAVEL);
    // The variables are global to the process, so the starting values are put back for tests that
    // run later.
    DEBUG_KAVEL_DEV = 2;
    DEBUG_VYX_KAVEL = 0;
}

// Counts the frames that reach it and wakes a waiter.
class FrameCounter : public kavel::interfaces::stream::Slave {
  public:
    // The count changes under the lock that waitFor holds while it tests the count, so a frame
    // cannot slip in between that test and the start of the wait.
    void acceptFrame(kavel::interfaces::stream::FramePtr) override {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_nFrames;
        m_cond.notify_all();
    }
    // The count is the total since construction, so the call returns at once when enough frames
    // have already come. It gives false when the timeout ends first, and the predicate takes care
    // of spurious wakeups.
    bool waitFor(unsigned count, std::chrono::seconds timeout) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_cond.wait_for(guard, timeout, [&] { return m_nFrames >= count; });
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    unsigned m_nFrames = 0;
};

TEST_F(BoardCommands, EnablingALaneThroughSetVyxVarLetsItsImagesFlow) {
    configure();
    auto card = Card::get(0);
    card->setFrameRate(2, 50);
    auto pCounter = std::make_shared<FrameCounter>();
    // (2 << 8) + 1 is 513: the lane number 2 stands above the low eight bits.
    auto pChannel = kavel::hardware::axi::AxiStreamDma::create("/dev/tarvik_0", (2 << 8) + 1, true);
    // The counter is attached before the lane is enabled, so the first images have somewhere to
    // go.
    pChannel->addSlave(pCounter);
    EXPECT_EQ(0u, card->imagesMade(2));

    // Both settings are made before any image is expected: the trigger buffer of lane 2 is
    // enabled, then its event builder stops discarding.
    run("SetVyxVar KAV0 ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager.TriggerEventBuffer[2].MasterEnable 1");
    run("SetVyxVar KAV0 ClinkDevRoot.ClinkPcie.Application.AppLane[2].EventBuilder.Blowoff 0");
    // Three images need little time at the rate set above; the 20 seconds are a limit for slow
    // machines, not a wait that is normally used up.
    EXPECT_TRUE(pCounter->waitFor(3, std::chrono::seconds(20)));
    // Lane 1 was not enabled, so the settings for lane 2 must not have started it.
    EXPECT_EQ(0u, card->imagesMade(1));

    // The lane goes back to discarding before the channel stops, so images do not pile up for a
    // receiver that is gone.
    run("SetVyxVar KAV0 ClinkDevRoot.ClinkPcie.Application.AppLane[2].EventBuilder.Blowoff 1");
    pChannel->stop();
}

}  // namespace
