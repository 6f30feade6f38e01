// The board device against the simulated card: creation and its refusals, the console lines of
// a first connection, the registry, the listings, a failed connection and the exit hooks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <epicsExit.h>
#include <epicsThread.h>
#include <kavel/Version.h>
#include <kavel/sim/Card.h>

#include "ChildProcess.h"
#include "ConsoleCapture.h"
#include "PrintedText.h"
#include "kavelDev.h"
#include "registers_bringup_support.h"

using kavel::sim::Card;

namespace {

// Lets a bring-up fail at once: the lane 1 register channel does not open.
void breakBoard(unsigned board) { Card::get(board)->setChannelOpenFails(0x100, true); }

// drv is the firmware version as the driver prints it, in lower-case hex without a prefix: the
// 0xB04 that SetUp stores in card 0 is expected as "b04". The library line takes its version from
// the framework at run time, so a framework update needs no change here.
std::string versionLines(const std::string& drv) {
    return "kavelDev Driver  version: " + drv + "\nkavelDev Library version: " + kavel::Version::current() + "\n";
}

// The fixture sets globals and the simulated card, but it does not empty the device registry.
// RegistryFindsByNameAndBoardAndListsInNameOrder expects an empty listing at its start, and a name
// or board already in use is refused, so the tests count on starting in a process with no devices,
// for instance one process per test.
class BoardDevice : public ::testing::Test {
  protected:
    // Runs before a test configures its board, because the bring-up prints the firmware version
    // and the trace level decides which lines appear. A level left above 0 would add lines to the
    // texts that the tests compare exactly.
    void SetUp() override {
        doFebFpgaReload = 0;
        DEBUG_VYX_KAVEL = 0;
        Card::get(0)->setFirmwareVersion(0xB04);
    }
    // A failed ASSERT leaves the test body early, but TearDown still runs, so a raised trace level
    // does not reach the next test.
    void TearDown() override { DEBUG_VYX_KAVEL = 0; }
};

TEST_F(BoardDevice, FirstConnectionPrintsTheVersionsTwiceAndDisablesTriggerZero) {
    ConsoleCapture capture;
    EXPECT_EQ(0, kavelDevConfig("KAV0", 0));
    const std::string out = capture.stdoutText();
    EXPECT_EQ("", capture.stderrText());

    // At level 0 the output must end with two version pairs, one for each time the bring-up prints
    // them. What the library prints ahead of them is not compared.
    const std::string tail = versionLines("b04") + versionLines("b04");
    // Guards the substr below: if out were shorter than tail, the unsigned difference would wrap
    // round and substr would throw instead of giving a readable failure.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(tail, out.substr(out.size() - tail.size()));

    kavelDev* pKavel = kavelDev::KavelFindByName("KAV0");
    ASSERT_NE(nullptr, pKavel);
    ASSERT_TRUE(pKavel->GetKavelLib());
    // The card's log is turned into write transactions and held against the full bring-up list
    // with the writes that switch trigger 0 off appended at its end. Another write during a first
    // connection has to be added to this expectation as well.
    const auto transactions = regtest::writeTransactions(Card::get(0)->registerLog());
    std::vector<regtest::RegWrite> expected = regtest::bringUpWrites({false, {true, true, true, true}, {true, true, true, true}, false});
    for (const auto& write : regtest::triggerWrites(0, false)) expected.push_back(write);
    EXPECT_TRUE(regtest::writesAre(expected, transactions));
}

TEST_F(BoardDevice, FirstConnectionAtLevelOneTellsEveryStep) {
    DEBUG_VYX_KAVEL = 1;
    ConsoleCapture capture;
    EXPECT_EQ(0, kavelDevConfig("KAV0", 0));
    const std::string out = capture.stdoutText();
    // kavelDevConfig does its work on the calling thread, so the name of the test's own thread is
    // the one expected in the "in thread" lines.
    const std::string thread = epicsThreadGetNameSelf();

    // The output is cut in three. The library's own lines between libStart and libEnd are left
    // out, and the device's lines before and after them are compared in full. find returns the
    // first match, so libEnd is the first version pair and the second pair lies inside the last
    // part.
    const size_t libStart = out.find("vyxKavelLib: -- Core Axi Version --");
    const size_t libEnd = out.find("kavelDev Driver  version:");
    ASSERT_NE(std::string::npos, libStart);
    ASSERT_NE(std::string::npos, libEnd);
    EXPECT_EQ("Creating kavelDev: KAV0\n"
              "kavelDev::ConnectKavel: KAV0 in thread " + thread + " ...\n"
              "kavelDev::Reopen: KAV0 in thread " + thread + " ...\n"
              "kavelDev::_Reopen: KAV0 Reopening Dev ...\n",
              out.substr(0, libStart));
    // This part runs to the end of the output, so one more line at level 1 fails the test. The
    // first version pair belongs to _Reopen and the second to _Reconfigure, which is why the pair
    // appears twice.
    EXPECT_EQ(versionLines("b04") +
                  "kavelDev kavelDev::_Reopen: KAV0 framegrabber opened on card 0, ch 0\n"
                  "kavelDev::Reconfigure: KAV0 in thread " + thread + " ...\n"
                  "kavelDev::_Reconfigure: KAV0 in thread " + thread + " ...\n" +
                  versionLines("b04") +
                  "kavelDev::Reconfigure: KAV0 done in thread " + thread + "\n"
                  "kavelDev kavelDev::ConnectKavel: VYX Framegrabber KAV0 0 connected!\n"
                  "kavelDev::ConnectKavel: connected in thread " + thread + " ...\n",
              out.substr(libEnd));
}

// A failed connection is not a failed configuration: kavelDevConfig still returns 0 and the device
// stays in the registry. The failure shows in the printed lines and in GetKavelLib(), which gives
// nothing.
TEST_F(BoardDevice, FailedFirstConnectionTriesTwiceAndStaysRegistered) {
    breakBoard(0);
    // Counted before the configuration, so the later check compares against whatever receive
    // threads already ran and does not assume zero.
    const size_t nReceivers = regtest::threadsNamed("kavelRx").size();
    ConsoleCapture capture;
    EXPECT_EQ(0, kavelDevConfig("KAV0", 0));
    const std::string out = capture.stdoutText();
    const std::string err = capture.stderrText();
    // Neither bring-up leaves a receive thread of the channel it opened.
    EXPECT_EQ(nReceivers, regtest::threadsNamed("kavelRx").size());

    // The list shows the two attempts in order: Reopen fails first, Reconfigure then runs a whole
    // second bring-up, and after that ConnectKavel gives up. Each attempt has the same five
    // starred entries, and the star after "failed: " leaves the cause open.
    const std::vector<std::string> expected = {
        "*", "*", "*", "*", "*",  // version lines, PCIe_Bar0, WBXv3[0]
        "vyxKavelLib::create error: bring-up of board 0 failed: *",
        "kavelDev kavelDev::_Reopen: ERROR, Unable to open camera for kavelDev card 0, lane 0",
        "kavelDev kavelDev::Reopen: Reopen error!",
        "*", "*", "*", "*", "*",
        "vyxKavelLib::create error: bring-up of board 0 failed: *",
        "kavelDev kavelDev::_Reopen: ERROR, Unable to open camera for kavelDev card 0, lane 0",
        "kavelDev kavelDev::Reconfigure: Reconfigure error!",
        "kavelDev::ConnectKavel: KAV0 failed to initialize camera!"};
    EXPECT_TRUE(regtest::linesMatch(expected, out));
    EXPECT_EQ("kavelDevConfig failed for camera KAV0!\n", err);

    kavelDev* pKavel = kavelDev::KavelFindByName("KAV0");
    ASSERT_NE(nullptr, pKavel);
    EXPECT_FALSE(pKavel->GetKavelLib());

    // The lambdas capture nothing, so they convert to plain function pointers. name is the prefix
    // that the operation prints, which need not match the class it is called on: vyxLoadConfig
    // reports itself as vyxKavelDev.
    struct Case {
        int (*call)(kavelDev*);
        const char* name;
    };
    const Case cases[] = {
        {[](kavelDev* p) { return p->DumpVyxVars("never.dump", true, true); }, "kavelDev::DumpVyxVars"},
        {[](kavelDev* p) { return p->SetVyxVariable("ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad", 1); },
         "kavelDev::SetVyxVariable"},
        {[](kavelDev* p) { return p->ShowVyxVariable("ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad", 1); },
         "kavelDev::ShowVyxVariable"},
        {[](kavelDev* p) { return p->vyxLoadConfig("db/defaults_QUOR-I.txt", 0); }, "vyxKavelDev::vyxLoadConfig"},
    };
    // Without a library each of the four operations must answer -1 with a single line. A new
    // capture per case keeps the text of one call out of the comparison for the next.
    for (const Case& c : cases) {
        ConsoleCapture opCapture;
        EXPECT_EQ(-1, c.call(pKavel));
        EXPECT_EQ(std::string(c.name) + " error: KAV0 VYX Dev not configured!\n", opCapture.stdoutText());
    }
    ConsoleCapture listCapture;
    // Level 4 would also list the variables of a connected device. With no library just the two
    // device lines appear, and the type and configuration stay blank.
    EXPECT_EQ(0, kavelDev::ShowAllKavel(4));
    EXPECT_EQ("\tKavel KAV0 is installed on board 0 Lane 0\n\t\tType:  , configuration: \n", listCapture.stdoutText());
}

// The cases run in order and depend on each other: the first creates KAV0, which both reopen cases
// look up. Each creation takes a board of its own, because a board in use is refused, and boards 2
// and 3 are broken to force the reopen error.
TEST_F(BoardDevice, LevelGatedLinesAppearAboveTheirLevel) {
    struct Case {
        int level;
        const char* line;
        bool fShown;
        std::function<void()> action;
    };
    // Returns the action instead of running it, so that the creation happens inside the loop,
    // after the level is set and the capture has started. name and board are captured by value
    // because the lambda outlives this call.
    const auto create = [](const char* name, unsigned board) {
        return [name, board] { EXPECT_EQ(0, kavelDevConfig(name, board)); };
    };
    const auto reopen = [] { kavelDev::KavelFindByName("KAV0")->Reopen(); };
    // Each line is tried on both sides of its threshold: KavelAdd is absent at level 2 and present
    // at 3, while the two _Reopen lines are absent at 0 and present at 1.
    const Case cases[] = {
        {2, "KavelAdd: KAV0", false, create("KAV0", 0)},
        {3, "KavelAdd: KAV1", true, create("KAV1", 1)},
        {0, "kavelDev::_Reopen: KAV0 old Dev closed.", false, reopen},
        {1, "kavelDev::_Reopen: KAV0 old Dev closed.", true, reopen},
        {0, "kavelDev::Reopen: _Reopen error -1", false, [&] { breakBoard(2); create("KAV2", 2)(); }},
        {1, "kavelDev::Reopen: _Reopen error -1", true, [&] { breakBoard(3); create("KAV3", 3)(); }},
    };
    for (const Case& c : cases) {
        DEBUG_VYX_KAVEL = c.level;
        ConsoleCapture capture;
        c.action();
        // find compares whole lines, so a line with other text before or after the expected words
        // does not count as shown.
        const std::vector<std::string> lines = regtest::splitLines(capture.stdoutText());
        DEBUG_VYX_KAVEL = 0;
        EXPECT_EQ(c.fShown, std::find(lines.begin(), lines.end(), c.line) != lines.end())
            << c.line << " at level " << c.level;
    }
}

TEST_F(BoardDevice, CreationRefusesBeforeItBuildsAnything) {
    ASSERT_EQ(0, kavelDevConfig("KAV0", 0));
    // Drops what the creation of KAV0 logged, so that the empty log at the end speaks for the
    // refused calls alone.
    Card::get(0)->clearRegisterLog();

    struct Case {
        const char* name;
        int board;
        const char* model;
        const char* err;
    };
    // Each row has one reason to be refused. "KAV0" is paired with the free board 1, so the name
    // alone clashes, and "OTHER" with board 0, so the board alone clashes. The last two rows have
    // a free name and a free board and lack just the configuration.
    const Case cases[] = {
        {nullptr, 1, "m",
         "kavelDev kavelDev::CreateKavel: ERROR, NULL or zero length camera name. Check parameters to kavelDevConfig()!\n"},
        {"", 1, "m",
         "kavelDev kavelDev::CreateKavel: ERROR, NULL or zero length camera name. Check parameters to kavelDevConfig()!\n"},
        {"KAV0", 1, "m", "kavelDev kavelDev::CreateKavel: ERROR, Kavel name KAV0 already in use!\n"},
        {"OTHER", 0, "m", "kavelDev kavelDev::CreateKavel: ERROR, board 0 lane 0 already in use!\n"},
        {"OTHER", 1, nullptr, "kavelDev kavelDev::CreateKavel: ERROR, NULL or zero length camera configuration.\n"},
        {"OTHER", 1, "", "kavelDev kavelDev::CreateKavel: ERROR, NULL or zero length camera configuration.\n"},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        EXPECT_EQ(-1, kavelDev::CreateKavel(c.name, c.board, 0, c.model, "Base", 10, 10, 0, 0, 0, 0));
        EXPECT_EQ(c.err, capture.stderrText());
        EXPECT_EQ("", capture.stdoutText());
    }
    // A refused creation must leave no trace: neither the name nor board 1 may be found, and card
    // 0 must not have seen a register access.
    EXPECT_EQ(nullptr, kavelDev::KavelFindByName("OTHER"));
    EXPECT_EQ(nullptr, kavelDev::KavelFindByBoard(1));
    EXPECT_TRUE(Card::get(0)->registerLog().empty());
}

TEST_F(BoardDevice, RegistryFindsByNameAndBoardAndListsInNameOrder) {
    {
        ConsoleCapture capture;
        EXPECT_EQ(0, kavelDev::ShowAllKavel(4));
        EXPECT_EQ("", capture.stdoutText());
    }
    // With board 1 broken, A_board1 is registered without a library. Both kinds of device are then
    // listed side by side, and the variable list can come from b_board0 alone.
    breakBoard(1);
    ASSERT_EQ(0, kavelDevConfig("b_board0", 0));
    {
        ConsoleCapture quiet;
        ASSERT_EQ(0, kavelDevConfig("A_board1", 1));
    }
    kavelDev* pBoard0 = kavelDev::KavelFindByName("b_board0");
    kavelDev* pBoard1 = kavelDev::KavelFindByName("A_board1");
    ASSERT_NE(nullptr, pBoard0);
    ASSERT_NE(nullptr, pBoard1);
    // Names match exactly: another case or a mere prefix of a registered name finds nothing.
    EXPECT_EQ(nullptr, kavelDev::KavelFindByName("B_board0"));
    EXPECT_EQ(nullptr, kavelDev::KavelFindByName("b_board"));
    EXPECT_EQ(pBoard0, kavelDev::KavelFindByBoard(0));
    EXPECT_EQ(pBoard1, kavelDev::KavelFindByBoard(1));
    EXPECT_EQ(nullptr, kavelDev::KavelFindByBoard(2));
    EXPECT_TRUE(kavelDev::IsKavelLaneUsed(1, 0));
    EXPECT_FALSE(kavelDev::IsKavelLaneUsed(1, 1));

    // The digits follow the listing order, not the board: first0 is A_board1 on board 1. It was
    // created second but sorts first, as 'A' comes before 'b'.
    const std::string first0 = "\tKavel A_board1 is installed on board 1 Lane 0\n";
    const std::string first1 = "\tKavel b_board0 is installed on board 0 Lane 0\n";
    const std::string second = "\t\tType:  , configuration: \n";
    struct Case {
        int level;
        std::string want;
    };
    // Level -1 prints nothing, 0 gives one line per device, and 1 and 2 both add the type line.
    const Case cases[] = {{-1, ""},
                          {0, first0 + first1},
                          {1, first0 + second + first1 + second},
                          {2, first0 + second + first1 + second}};
    for (const Case& c : cases) {
        ConsoleCapture capture;
        EXPECT_EQ(0, kavelDev::ShowAllKavel(c.level));
        EXPECT_EQ(c.want, capture.stdoutText()) << "level " << c.level;
    }
    // From level 3 a device with a library also lists its variables. A_board1 has none, so the
    // list starts after the lines of b_board0. Just the head and one sample entry are compared,
    // because the list covers the whole map.
    for (int level : {3, 4}) {
        ConsoleCapture capture;
        EXPECT_EQ(0, kavelDev::ShowAllKavel(level));
        const std::string out = capture.stdoutText();
        const std::string head = first0 + second + first1 + second + "vyxKavelLib::showVariableList: " +
                                 std::to_string(regtest::mapVariableCount()) + " variables\n";
        EXPECT_EQ(head, out.substr(0, head.size())) << "level " << level;
        EXPECT_NE(std::string::npos, out.find("ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad Type 232\n"));
    }
}

TEST_F(BoardDevice, ReportAndTheOperationsNoCommandCalls) {
    ASSERT_EQ(0, kavelDevConfig("KAV0", 0));
    kavelDev* pKavel = kavelDev::KavelFindByName("KAV0");
    ASSERT_NE(nullptr, pKavel);

    // Both reports go into one text. Level 0 gives the status line alone and level 1 repeats it
    // and adds the details, so the status line stands there twice.
    const std::string text = printedText([&](FILE* fp) {
        pKavel->report(fp, 0);
        pKavel->report(fp, 1);
    });
    EXPECT_EQ(std::string("VYX Framegrabber port ?: Connected\n"
                          "VYX Framegrabber port ?: Connected\n"
                          "  Kavel name:       KAV0\n"
                          "  Kavel model:      \n"
                          "  Config model:      noModel\n"
                          "  Config file:       \n"
                          "  Drv Version:       b04\n"
                          "  Lib Version:       ") + kavel::Version::current() + "\n"
                          "  board:              0\n"
                          "  Lane:              0\n"
                          "  TraceLevel:  \t 0\n"
                          "\n",
              text);

    EXPECT_EQ(0u, pKavel->GetTraceLevel());
    // GetTraceLevel follows the global variable and keeps no copy: it gives 0 before this line and
    // 4 after it. The level stays at 4 until TearDown.
    DEBUG_VYX_KAVEL = 4;
    EXPECT_EQ(4u, pKavel->GetTraceLevel());
    {
        ConsoleCapture capture;
        EXPECT_EQ(0, pKavel->UpdateStatus(3));
        EXPECT_EQ("kavelDev::UpdateStatus: KAV0 in thread " + std::string(epicsThreadGetNameSelf()) + " ...\n",
                  capture.stdoutText());
    }
    {
        ConsoleCapture capture;
        EXPECT_EQ(0, pKavel->DisconnectKavel());
        EXPECT_EQ("kavelDev kavelDev::DisconnectKavel: disconnecting camera KAV0\nvyxKavelLib::disconnect\n",
                  capture.stdoutText());
    }
    // The reference stays: the device still answers as connected.
    EXPECT_TRUE(pKavel->GetKavelLib());

    // Takes the device out of both lookups, by name and by board. It comes last because the checks
    // above need the device registered or connected.
    kavelDev::KavelRemove(pKavel);
    EXPECT_EQ(nullptr, kavelDev::KavelFindByName("KAV0"));
    EXPECT_EQ(nullptr, kavelDev::KavelFindByBoard(0));
}

// A step delay that is no finite number is refused before the file is read; one of 0 or below
// loads without pausing.
TEST_F(BoardDevice, LoadConfigRefusesADelayThatIsNotFinite) {
    {
        ConsoleCapture quiet;
        ASSERT_EQ(0, kavelDevConfig("KAV0", 0));
    }
    auto card = Card::get(0);
    const std::string scratch = "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad";
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's settings file.
    const std::string settings = "/tmp/registers_kaveldev_delay_" + std::to_string(getpid()) + ".txt";
    struct Case {
        double delay;
        std::string shown;  // the delay as the refusal or the opening line prints it
        bool fRefused;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // -inf is below 0 and still refused, so the check for a finite number has to come before the
    // rule that 0 or less means no pause.
    const Case cases[] = {{std::nan(""), "nan", true}, {-inf, "-inf", true}, {inf, "inf", true},
                          {0.0, "0.0000", false}, {-1.0, "-1.0000", false}};
    // Each case writes a new value, 0x51 to 0x55. The accepted loads therefore expect 0x54 and
    // 0x55, and a value left over from an earlier case cannot pass for a successful load.
    uint64_t value = 0x50;
    for (const Case& c : cases) {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before vyxLoadConfig opens it.
        std::ofstream(settings) << scratch << " = " << ++value << "\n";
        const uint64_t before = card->peek(scratch);
        card->clearRegisterLog();
        ConsoleCapture capture;
        const int status = vyxLoadConfig(0, settings.c_str(), c.delay);
        const std::string out = capture.stdoutText();
        if (c.fRefused) {
            EXPECT_EQ(-1, status) << c.shown;
            EXPECT_EQ("vyxLoadConfig error: stepDelay " + c.shown + " is not a finite number!\n", out);
            EXPECT_TRUE(card->registerLog().empty()) << c.shown;
            EXPECT_EQ(before, card->peek(scratch)) << c.shown;
        } else {
            EXPECT_EQ(0, status) << c.shown;
            EXPECT_EQ("vyxKavelLib::LoadConfigFile: Reading values from " + settings + " w/ " + c.shown +
                          " sec delay/value ...\nvyxKavelLib::LoadConfigFile: Read 1 values from " + settings + "\n",
                      out);
            EXPECT_EQ(value, card->peek(scratch)) << c.shown;
        }
    }
    std::remove(settings.c_str());
}

// Record threads look boards up and copy their library while the shell configures another
// board and the exit hook shuts the first one down.
TEST_F(BoardDevice, LookupsOnOtherThreadsDoNotRaceConfigurationOrShutdown) {
    ASSERT_EQ(0, kavelDevConfig("KAV0", 0));
    breakBoard(1);
    // A fixed amount of lookups each: the race detector needs no timing overlap, and nothing spins.
    std::vector<std::thread> readers;
    // KAV0 exists before the readers start, so their lookups of board 0 have a device to find.
    // Board 1 may or may not be registered at that time, and its result is ignored.
    for (int n = 0; n < 2; ++n) {
        readers.emplace_back([] {
            for (int lookup = 0; lookup < 2000; ++lookup) {
                kavelDev* pKavel = kavelDev::KavelFindByBoard(0);
                if (pKavel) pKavel->GetKavelLib();
                kavelDev::KavelFindByBoard(1);
            }
        });
    }
    {
        ConsoleCapture quiet;
        EXPECT_EQ(0, kavelDevConfig("KAV1", 1));
        // Shutdown drops the library that the readers are copying through GetKavelLib, while the
        // configuration above adds to the registry they search. These are the two overlaps the
        // test is for.
        kavelDev::KavelFindByName("KAV0")->Shutdown();
    }
    // The threads must be joined before the vector goes out of scope, as destroying a joinable
    // std::thread ends the process.
    for (std::thread& reader : readers) reader.join();
    // Shutdown takes the library away but leaves the device in the registry, so the lookup still
    // succeeds and can be dereferenced.
    EXPECT_FALSE(kavelDev::KavelFindByBoard(0)->GetKavelLib());
    EXPECT_NE(nullptr, kavelDev::KavelFindByBoard(1));
}

// Runs in a process of its own, started by ExitHooksPrintAndDisconnect.
TEST_F(BoardDevice, DISABLED_ExitHookChild) {
    // Gives the parent one device of each kind: KAV0 with a library and KAV1 without. The order of
    // the two creations below fixes the order of the hook lines that the parent expects.
    breakBoard(1);
    ASSERT_EQ(0, kavelDevConfig("KAV0", 0));
    ASSERT_EQ(0, kavelDevConfig("KAV1", 1));
    // Separates the output of the configuration from that of the hooks. It is flushed so that it
    // is written before epicsExit runs them.
    printf("--- exit\n");
    fflush(stdout);
    epicsExit(0);
}

TEST(BoardDeviceExit, ExitHooksPrintAndDisconnect) {
    char exe[4096];
    // readlink does not terminate the text it writes, so one byte is kept back for the '\0' added
    // below.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    // The program starts itself again with a filter for the one child test. Tests named DISABLED_
    // are skipped by default, so the extra flag is needed, and the exit hooks then end the child
    // and not this process.
    const ChildResult child =
        runChild({exe, "--gtest_also_run_disabled_tests", "--gtest_filter=BoardDevice.DISABLED_ExitHookChild"});
    EXPECT_EQ(0, child.exitCode) << child.out << child.err;
    // The comparison below starts at mark + 9, the length of the mark with its newline. Changing
    // the mark means changing that number too.
    const size_t mark = child.out.find("--- exit\n");
    ASSERT_NE(std::string::npos, mark) << child.out;
    // Hooks run in reverse order of registration: the device without a library first.
    EXPECT_EQ("kavelDev::ExitHook\nkavelDev::Shutdown\n"
              "kavelDev::ExitHook\nkavelDev::Shutdown\nvyxKavelLib::disconnect\nkavelLib disconnected\n",
              child.out.substr(mark + 9));
}

}  // namespace
