// The card bring-up against the simulated card: console lines, the order of the register writes,
// FPGA reload and timing-link waits, failures, the factory, triggers and disconnect.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <kavel/Version.h>
#include <kavel/sim/AddrMap.h>
#include <kavel/sim/Card.h>

#include "ConsoleCapture.h"
#include "registers_bringup_support.h"
#include "vyxKavelLib.h"

using kavel::sim::Card;
using regtest::RegWrite;

namespace {

const bool kAll[4] = {true, true, true, true};
const bool kNone[4] = {false, false, false, false};

// Each test expects to be the first in its process to bring up its board. create keeps a finished
// library for good and prints nothing on a second call, so an earlier bring-up would leave a later
// test without console lines or register writes. The static helpers assemble the expected console
// text, cut sections out of the real one and count reads in the card's log.
class BoardBringUp : public ::testing::Test {
  protected:
    // The flag is 1 when the program starts. Clearing it keeps the FPGA reload and its waits out
    // of the tests that do not ask for them.
    void SetUp() override { doFebFpgaReload = 0; }

    // Version and interface lines, up to the parse.
    static std::vector<std::string> openingLines(const std::string& firmware, const std::string& build) {
        std::vector<std::string> lines;
        // An empty firmware text stands for a version that could not be obtained. The three
        // version lines are then missing and the output starts with the memory interfaces.
        if (!firmware.empty()) {
            lines.push_back("vyxKavelLib: -- Core Axi Version --");
            lines.push_back("firmwareVersion : " + firmware);
            lines.push_back("buildString     : " + build);
        }
        lines.push_back("vyxKavelLib: addMemory AxiMemMap interface PCIe_Bar0");
        for (int lane = 0; lane < 4; ++lane)
            lines.push_back("vyxKavelLib: addMemory wbxFeb interface WBXv3[" + std::to_string(lane) + "]");
        lines.push_back("Parsing " + std::to_string(regtest::mapTextLength()) + " length KAVEL_ADDR_MAP");
        lines.push_back("KAVEL_ADDR_MAP parsed successfully");
        return lines;
    }

    // From the register read to the closing listing of a card whose boards ready[] are ready.
    static std::vector<std::string> closingLines(const bool ready[4]) {
        // The counts come from the address map and the defaults file, so a change to either needs
        // no new numbers here.
        const std::string count = std::to_string(regtest::mapVariableCount());
        const std::string nDefaults = std::to_string(regtest::defaultsWrites("db/defaults_QUOR-I.txt").size());
        // A closing * stands for text that varies from run to run, such as a counter's value, and
        // is left open by the comparison.
        std::vector<std::string> lines = {
            "vyxKavelLib::vyxKavelLib: Reading " + count + " variables",
            "vyxKavelLib::vyxKavelLib: Read " + count + " variables",
            "Configuring for QUOR-I timing ...",
            "Configured for QUOR-I timing",
            "vyxKavelLib::LoadConfigFile: Reading values from db/defaults_QUOR-I.txt w/ 0.0030 sec delay/value ...",
            "vyxKavelLib::LoadConfigFile: Read " + nDefaults + " values from db/defaults_QUOR-I.txt",
            "String2048: ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.BuildStamp: '*",
            "UInt32: ClinkDevRoot.ClinkPcie.Application.AppLane[0].EventBuilder.DataCnt[0]: *",
            "UInt32: ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.FpgaVersion: *",
            "UInt32: ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.UpTimeCnt: *"};
        // Lane 0 shows two registers and the other lanes show one. A lane that is not ready
        // contributes no line.
        if (ready[0]) {
            lines.push_back("UInt32: ClinkDevRoot.ClinkFeb[0].AxiVersion.FpgaVersion: *");
            lines.push_back("UInt32: ClinkDevRoot.ClinkFeb[0].AxiVersion.UpTimeCnt: *");
        }
        for (int feb = 1; feb < 4; ++feb) {
            if (ready[feb]) lines.push_back("UInt32: ClinkDevRoot.ClinkFeb[" + std::to_string(feb) + "].AxiVersion.UpTimeCnt: *");
        }
        return lines;
    }

    // The first list is taken by value, so the function extends its own copy and calls can be
    // nested.
    static std::vector<std::string> concat(std::vector<std::string> first, const std::vector<std::string>& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }

    // The lines from the first that begins with from up to the one before the first that begins with to.
    static std::vector<std::string> section(const std::string& text, const std::string& from, const std::string& to) {
        // The search for the end starts at the first match, so an earlier line with the closing
        // prefix does no harm. If the first prefix is missing the result is empty, and if the
        // second is missing it runs to the last line.
        std::vector<std::string> lines = regtest::splitLines(text);
        auto begins = [](const std::string& prefix) {
            // The prefix is captured by copy because the returned lambda outlives the call that
            // made it.
            return [prefix](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; };
        };
        auto first = std::find_if(lines.begin(), lines.end(), begins(from));
        auto last = std::find_if(first, lines.end(), begins(to));
        return std::vector<std::string>(first, last);
    }

    // Reads of the link status from the release of the receiver reset (C_RxReset back to 0)
    // up to the pulse that clears the receive counters.
    static size_t linkReadsDuringTheWaits(const std::vector<kavel::sim::RegisterAccess>& log) {
        // Follows the log with two flags: a 1 written to C_RxReset arms it, and the next write of
        // another value starts the counting. A 0 written before any 1 is ignored, so an earlier
        // clearing of the reset cannot start the count too soon.
        const std::string frameRx = "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.";
        bool fResetHigh = false;
        bool fWaiting = false;
        size_t nReads = 0;
        for (const auto& access : log) {
            if (access.write && access.path == frameRx + "C_RxReset") {
                if (access.value == 1) fResetHigh = true;
                else if (fResetHigh) fWaiting = true;
            }
            // Stands ahead of the counting and ends the loop, so reads of the link made after the
            // counters are cleared do not enter the total.
            if (fWaiting && access.write && access.path == frameRx + "ClearRxCounters" && access.value == 1) break;
            if (fWaiting && !access.write && access.path == frameRx + "RxLinkUp") ++nReads;
        }
        return nReads;
    }
};

TEST_F(BoardBringUp, FullBringUpPrintsItsStepsAndWritesInOrder) {
    // Has to be set before create, because the whole bring-up runs inside that call.
    doFebFpgaReload = 1;
    auto card = Card::get(0);
    // Printed and returned as lower-case hexadecimal without a prefix, so 0xB04 is expected as
    // "b04".
    card->setFirmwareVersion(0xB04);
    card->setBuildString("sim build 42");
    // Short enough for the boards to be back at the first pass, so each lane reports "Ready."
    // once.
    card->setReloadTime(0.3);

    ConsoleCapture capture;
    const auto start = std::chrono::steady_clock::now();
    vyxKavelLibPtr pLib = vyxKavelLib::create(0);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const std::string out = capture.stdoutText();
    ASSERT_TRUE(pLib);

    // The reload's one pass and its closing wait, the timing set-up's fixed waits and the
    // pause after every default value.
    const size_t nDefaults = regtest::defaultsWrites("db/defaults_QUOR-I.txt").size();
    // Only a lower limit, since a busy machine may take longer. With 100 default values, for
    // example, it would be 1.0 + 5.0 + 2.006 + 0.3 = 8.306 seconds.
    EXPECT_GE(elapsed.count(), 1.0 + 5.0 + 2.006 + 0.003 * nDefaults);

    // All four reloads are started before the first board is waited for, hence two loops and not
    // pairs of lines.
    std::vector<std::string> reloadLines;
    for (int lane = 0; lane < 4; ++lane) reloadLines.push_back("Initiating Feb[" + std::to_string(lane) + "] FpgaReload");
    for (int lane = 0; lane < 4; ++lane) reloadLines.push_back("Feb[" + std::to_string(lane) + "] Ready.");
    EXPECT_TRUE(regtest::linesMatch(concat(concat(openingLines("b04", "sim build 42"), reloadLines), closingLines(kAll)), out));
    EXPECT_EQ("", capture.stderrText());

    // As the tests use them, the arguments say whether a reload is requested, which lanes are
    // ready before it, which are ready after it, and whether the mini timing generator is on. The
    // order of the writes counts, not just their presence.
    EXPECT_TRUE(regtest::writesAre(regtest::bringUpWrites({true, {true, true, true, true}, {true, true, true, true}, false}),
                                   regtest::writeTransactions(card->registerLog())));
    EXPECT_EQ("b04", pLib->GetDrvVersion());
    EXPECT_EQ(kavel::Version::current(), pLib->GetLibVersion());
}

TEST_F(BoardBringUp, CardWithoutReadyBoardsReloadsNothing) {
    doFebFpgaReload = 1;
    auto card = Card::get(0);
    // The reload flag stays on, so it must be the missing boards that keep the reload from
    // starting.
    for (unsigned lane = 0; lane < 4; ++lane) card->setBoardPresent(lane, false);

    ConsoleCapture capture;
    ASSERT_TRUE(vyxKavelLib::create(0));
    const std::string out = capture.stdoutText();

    EXPECT_EQ(std::string::npos, out.find("FpgaReload"));
    EXPECT_EQ(std::string::npos, out.find("Ready."));
    // Searched in both spellings, because a lane that is waited for in vain prints "not ready."
    // with a small letter.
    EXPECT_EQ(std::string::npos, out.find("ready."));
    // The colon and space in front limit the search to lines that show a register's value.
    EXPECT_EQ(std::string::npos, out.find(": ClinkDevRoot.ClinkFeb"));
    EXPECT_NE(std::string::npos, out.find("UInt32: ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.UpTimeCnt: "));
    EXPECT_TRUE(regtest::writesAre(regtest::bringUpWrites({true, {false, false, false, false}, {false, false, false, false}, false}),
                                   regtest::writeTransactions(card->registerLog())));
}

TEST_F(BoardBringUp, BoardThatNeverComesBackTimesOutAfterFivePasses) {
    doFebFpgaReload = 1;
    auto card = Card::get(0);
    // The other three lanes are back by the first pass, which leaves lane 2 as the only one that
    // can use up the passes.
    card->setReloadTime(0.3);
    card->setBoardReturnsAfterReload(2, false);

    ConsoleCapture capture;
    ASSERT_TRUE(vyxKavelLib::create(0));
    const std::string out = capture.stdoutText();

    std::vector<std::string> expected = {"Initiating Feb[0] FpgaReload", "Initiating Feb[1] FpgaReload",
                                         "Initiating Feb[2] FpgaReload", "Initiating Feb[3] FpgaReload",
                                         "Feb[0] Ready.", "Feb[1] Ready.", "Feb[2] not ready.", "Feb[3] Ready."};
    // The first pass reports every lane, the later ones only the lane still missing. Together that
    // makes five "not ready." lines for lane 2 before the timeout.
    for (int pass = 2; pass <= 5; ++pass) expected.push_back("Feb[2] not ready.");
    expected.push_back("Timeout waiting for Feb[2]!");
    EXPECT_EQ(expected, section(out, "Initiating Feb[0]", "vyxKavelLib::vyxKavelLib: Reading"));
    EXPECT_EQ(std::string::npos, out.find(": ClinkDevRoot.ClinkFeb[2]"));
    EXPECT_NE(std::string::npos, out.find("UInt32: ClinkDevRoot.ClinkFeb[3].AxiVersion.UpTimeCnt: "));
    // Lane 2 is ready before the reload but not after it, so the second and third arguments
    // differ.
    EXPECT_TRUE(regtest::writesAre(regtest::bringUpWrites({true, {true, true, true, true}, {true, true, false, true}, false}),
                                   regtest::writeTransactions(card->registerLog())));
}

TEST_F(BoardBringUp, TimingLinkThatStaysDownTimesOutBothWaits) {
    auto card = Card::get(0);
    card->setTimingSource(false);

    ConsoleCapture capture;
    // Neither timeout is fatal: create still returns a library and the bring-up carries on to the
    // defaults.
    ASSERT_TRUE(vyxKavelLib::create(0));
    const std::string out = capture.stdoutText();

    // The card keeps RxDown latched while the link is down, so its read-back differs.
    const std::vector<std::string> expected = {
        "Configuring for QUOR-I timing ...",
        "ConfigureQuorTimingV1: Wait 1: Timeout waiting for RxLinkUp",
        "vyxKavelLib::writeVarPath: ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.RxDown, setValue=0, Error getValue=1",
        "ConfigureQuorTimingV1: Wait 2: Timeout waiting for RxLinkUp",
        "Configured for QUOR-I timing"};
    EXPECT_EQ(expected, section(out, "Configuring for QUOR-I", "vyxKavelLib::LoadConfigFile"));
    const auto log = card->registerLog();
    // 202 reads by each wait, and the read-backs of C_RxReset and RxDown, which share the block.
    EXPECT_EQ(2u * 202 + 2, linkReadsDuringTheWaits(log));
    EXPECT_TRUE(regtest::writesAre(regtest::bringUpWrites({false, {true, true, true, true}, {true, true, true, true}, false}),
                                   regtest::writeTransactions(log)));
}

TEST_F(BoardBringUp, MiniTimingGeneratorBringsTheLinkUpForTheSecondWait) {
    // Read during the bring-up, so it has to be set before create. It is global and is put back
    // once the output has been taken.
    bUseMiniTpg = true;
    auto card = Card::get(0);
    // With the outside source off, only the generator can bring the link up.
    card->setTimingSource(false);

    ConsoleCapture capture;
    ASSERT_TRUE(vyxKavelLib::create(0));
    const std::string out = capture.stdoutText();
    bUseMiniTpg = false;

    // The first wait still times out and RxDown still reads back 1, but no line for a second
    // timeout follows: the link is up by then.
    const std::vector<std::string> expected = {
        "Configuring for QUOR-I timing ...",
        "ConfigureQuorTimingV1: Wait 1: Timeout waiting for RxLinkUp",
        "vyxKavelLib::writeVarPath: ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.RxDown, setValue=0, Error getValue=1",
        "Configured for QUOR-I timing"};
    EXPECT_EQ(expected, section(out, "Configuring for QUOR-I", "vyxKavelLib::LoadConfigFile"));
    EXPECT_TRUE(regtest::writesAre(regtest::bringUpWrites({false, {true, true, true, true}, {true, true, true, true}, true}),
                                   regtest::writeTransactions(card->registerLog())));
}

TEST_F(BoardBringUp, FailedRegisterReadIsReportedAndTheBringUpGoesOn) {
    // A register inside the walk, and the last one in path order, which alone fails: the walk
    // stops at the failing register, and those before it in path order were read.
    const auto& rows = kavel::sim::AddrMap::compiledIn().rows();
    // Looks for the greatest path instead of taking the last row, so nothing depends on how the
    // map's rows are ordered.
    const std::string lastPath =
        std::max_element(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.path < b.path; })->path;
    const std::string failingPaths[] = {"ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad", lastPath};
    // Each failing path gets a board of its own, because a finished bring-up is not repeated for
    // the same board.
    for (unsigned board = 0; board < 2; ++board) {
        const std::string& failingPath = failingPaths[board];
        auto card = Card::get(board);
        card->setRegisterFails(failingPath, true);

        ConsoleCapture capture;
        vyxKavelLibPtr pLib = vyxKavelLib::create(board);
        ASSERT_TRUE(pLib);
        const std::string out = capture.stdoutText();

        const auto& variables = pLib->getVariableList();
        const auto failing = variables.find(failingPath);
        // Must hold before the distance is taken: with the end iterator the distance would be the
        // full count and would look like a valid position.
        ASSERT_NE(variables.end(), failing);
        // The position in path order equals the number of registers read before the failing one.
        // For the last register that is the full count less one.
        const std::string nRead = std::to_string(std::distance(variables.begin(), failing));
        const std::string count = std::to_string(regtest::mapVariableCount());
        const std::vector<std::string> lines = section(out, "vyxKavelLib::vyxKavelLib: Reading", "Configuring for QUOR-I");
        // The checks below index the three lines, so a different number has to stop the test here.
        ASSERT_EQ(3u, lines.size()) << out;
        EXPECT_EQ("vyxKavelLib::vyxKavelLib: Reading " + count + " variables", lines[0]);
        EXPECT_EQ(0u, lines[1].rfind("vyxKavelLib::vyxKavelLib error: ", 0)) << lines[1];
        EXPECT_EQ('!', lines[1].back()) << lines[1];
        EXPECT_EQ("vyxKavelLib::vyxKavelLib: Read " + nRead + " of " + count + " variables", lines[2]);
        // The failed read costs nothing later on: the writes are the same as those of a bring-up
        // without a fault.
        EXPECT_TRUE(regtest::writesAre(regtest::bringUpWrites({false, {true, true, true, true}, {true, true, true, true}, false}),
                                       regtest::writeTransactions(card->registerLog())))
            << failingPath;
    }
}

TEST_F(BoardBringUp, FailingBringUpLeavesNothingAndIsTriedAgain) {
    auto card = Card::get(0);
    card->setFirmwareVersion(0x123);
    card->setBuildString("b");
    // Lets the opening of the fourth channel fail, so the bring-up breaks off with part of its
    // resources already acquired.
    card->setChannelOpenFails(0x300, true);
    // Counted beforehand, so that the test can tell threads left behind from threads that were
    // there anyway.
    const size_t nReceivers = regtest::threadsNamed("kavelRx").size();

    // The second round shows that a failure is not remembered: it prints the same lines, so a
    // bring-up really runs again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ConsoleCapture capture;
        EXPECT_FALSE(vyxKavelLib::create(0));
        std::vector<std::string> expected = openingLines("123", "b");
        // Keeps three version lines, the PCIe_Bar0 line and the lines for WBXv3[0] to WBXv3[2].
        // The fourth lane is never announced, since its channel did not open.
        expected.resize(7);
        expected.push_back("vyxKavelLib::create error: bring-up of board 0 failed: *");
        EXPECT_TRUE(regtest::linesMatch(expected, capture.stdoutText()));
        // The receive threads of the three channels that opened have ended, and the
        // process-wide masters hold neither the window nor an engine.
        EXPECT_EQ(nReceivers, regtest::threadsNamed("kavelRx").size());
        EXPECT_FALSE(ClMemoryMaster::create()->getSlave());
        EXPECT_FALSE(FebMemoryMaster::create()->getSlave());
    }

    // With the fault gone the same call succeeds, and the masters have their slaves again.
    card->setChannelOpenFails(0x300, false);
    ConsoleCapture capture;
    EXPECT_TRUE(vyxKavelLib::create(0));
    EXPECT_TRUE(regtest::linesMatch(concat(openingLines("123", "b"), closingLines(kAll)), capture.stdoutText()));
    EXPECT_TRUE(ClMemoryMaster::create()->getSlave());
    EXPECT_TRUE(FebMemoryMaster::create()->getSlave());
}

TEST_F(BoardBringUp, FactoryBuildsEachBoardOnceAndKeepsItAfterDisconnect) {
    Card::get(1)->setFirmwareVersion(0x2B7);
    vyxKavelLibPtr pLib0 = vyxKavelLib::create(0);
    vyxKavelLibPtr pLib1 = vyxKavelLib::create(1);
    ASSERT_TRUE(pLib0);
    ASSERT_TRUE(pLib1);
    EXPECT_NE(pLib0, pLib1);
    EXPECT_EQ("2b7", pLib1->GetDrvVersion());

    {
        ConsoleCapture capture;
        // Same pointer and no output: the library built before is handed out without touching the
        // bring-up again.
        EXPECT_EQ(pLib0, vyxKavelLib::create(0));
        EXPECT_EQ("", capture.stdoutText());
    }
    // disconnect may be called repeatedly and prints the same single line each time.
    for (int time = 0; time < 2; ++time) {
        ConsoleCapture capture;
        pLib0->disconnect();
        EXPECT_EQ("vyxKavelLib::disconnect\n", capture.stdoutText());
    }
    ConsoleCapture capture;
    // Disconnecting does not remove the library from the factory, and its register table can still
    // be used.
    EXPECT_EQ(pLib0, vyxKavelLib::create(0));
    EXPECT_TRUE(pLib0->getVariable("ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad"));
    EXPECT_EQ("", capture.stdoutText());
}

TEST_F(BoardBringUp, ConcurrentCallersForOneBoardShareOneBringUp) {
    ConsoleCapture capture;
    vyxKavelLibPtr results[3];
    std::vector<std::thread> callers;
    // The lambda's reference is bound to the array element, not to the loop variable, so it stays
    // valid while the thread runs. Each thread writes its own element, and the results are read
    // only after all have joined.
    for (vyxKavelLibPtr& result : results) callers.emplace_back([&result] { result = vyxKavelLib::create(0); });
    for (std::thread& caller : callers) caller.join();
    const std::string out = capture.stdoutText();

    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
    // Finding the line at the same position from the front and from the back means that it was not
    // printed twice.
    EXPECT_EQ(out.find("KAVEL_ADDR_MAP parsed successfully"), out.rfind("KAVEL_ADDR_MAP parsed successfully"));
}

TEST_F(BoardBringUp, ConcurrentCallersOfAFailingBoardShareItsOneBringUp) {
    auto card = Card::get(0);
    card->setChannelOpenFails(0x300, true);
    // Holds the bring-up in the middle until all callers have arrived. Otherwise it could fail
    // before a slow thread calls create, and that thread would rightly start a second one, which
    // would spoil the counts below.
    card->holdChannelOpens(true);

    ConsoleCapture capture;
    vyxKavelLibPtr results[3];
    // Atomic because the main thread polls these while the callers are still writing them.
    std::atomic<pid_t> tids[3] = {};
    std::atomic<bool> fDone[3] = {};
    std::vector<std::thread> callers;
    for (int n = 0; n < 3; ++n) {
        // n is captured by value, since the loop goes on changing it while the threads run.
        callers.emplace_back([&, n] {
            // threadState needs the kernel's thread number, which std::thread::id does not
            // provide.
            tids[n] = static_cast<pid_t>(syscall(SYS_gettid));
            results[n] = vyxKavelLib::create(0);
            fDone[n] = true;
        });
    }
    // All three asleep: one bring-up held where it opens a channel, two callers waiting for it.
    EXPECT_TRUE(regtest::eventually([&] {
        for (int n = 0; n < 3; ++n) {
            // A number of 0 means that the thread has not started yet. A caller that has finished
            // no longer counts as missing, so an early return ends the wait and is judged by the
            // checks further down.
            if (!fDone[n] && (tids[n] == 0 || regtest::threadState(tids[n]) != 'S')) return false;
        }
        return true;
    }));
    // Must come before the joins, or the callers would never return.
    card->holdChannelOpens(false);
    for (std::thread& caller : callers) caller.join();
    const std::string out = capture.stdoutText();

    for (const vyxKavelLibPtr& result : results) EXPECT_FALSE(result);
    const std::vector<std::string> lines = regtest::splitLines(out);
    // One interface line and one error line for three callers: the two that waited received the
    // result of the first without a bring-up or a message of their own.
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "vyxKavelLib: addMemory AxiMemMap interface PCIe_Bar0")) << out;
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.rfind("vyxKavelLib::create error: bring-up of board 0 failed: ", 0) == 0;
              })) << out;

    // A call after that bring-up has ended runs one of its own.
    card->setChannelOpenFails(0x300, false);
    EXPECT_TRUE(vyxKavelLib::create(0));
}

TEST_F(BoardBringUp, NodeThatWillNotOpenOrAnswerGivesNoVersion) {
    Card::get(0)->failNextNodeOpen();
    Card::get(1)->setVersionRequestFails(true);

    ConsoleCapture capture;
    vyxKavelLibPtr pLib0 = vyxKavelLib::create(0);
    // Taken before the second capture begins, so the lines of board 1 cannot get into it.
    const std::string out0 = capture.stdoutText();
    ConsoleCapture capture1;
    vyxKavelLibPtr pLib1 = vyxKavelLib::create(1);
    const std::string out1 = capture1.stdoutText();

    ASSERT_TRUE(pLib0);
    ASSERT_TRUE(pLib1);
    // The version is only information: without it the text is empty, but the library is still
    // built and works.
    EXPECT_EQ("", pLib0->GetDrvVersion());
    EXPECT_EQ("", pLib1->GetDrvVersion());
    // The error line takes the place of the version block, which openingLines leaves out for empty
    // texts.
    EXPECT_TRUE(regtest::linesMatch(concat(concat({"Error opening /dev/tarvik_0"}, openingLines("", "")), closingLines(kAll)),
                                    out0));
    EXPECT_TRUE(regtest::linesMatch(
        concat(concat({"vyxKavelLib: Version request on /dev/tarvik_1 failed"}, openingLines("", "")), closingLines(kAll)),
        out1));
}

TEST_F(BoardBringUp, TriggerEnableAndDisableTouchOnlyTheirLane) {
    auto card = Card::get(0);
    vyxKavelLibPtr pLib = vyxKavelLib::create(0);
    ASSERT_TRUE(pLib);
    for (unsigned lane = 0; lane < 4; ++lane) {
        // Enable comes before disable, so the trigger is off again when it is queried after the
        // loop.
        for (bool fEnable : {true, false}) {
            // Cleared before each step, so the log holds neither the bring-up nor the step before.
            card->clearRegisterLog();
            EXPECT_EQ(0, pLib->setTriggerEnable(lane, fEnable));
            const auto transactions = regtest::writeTransactions(card->registerLog());
            EXPECT_TRUE(regtest::writesAre(regtest::triggerWrites(lane, fEnable), transactions))
                << "lane " << lane << (fEnable ? " enable" : " disable");
            // Checks reads as well as writes: no access may name a register without this lane's
            // index in its path.
            for (const auto& access : card->registerLog())
                EXPECT_NE(std::string::npos, access.path.find("[" + std::to_string(lane) + "]")) << access.path;
        }
        EXPECT_FALSE(pLib->getTriggerEnable(lane));
    }

    ConsoleCapture capture;
    // Lane 7 does not exist, so both register writes report a missing path, MasterEnable first.
    // The return value is 0 all the same.
    EXPECT_EQ(0, pLib->setTriggerEnable(7, false));
    EXPECT_EQ("vyxKavelLib error: ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager.TriggerEventBuffer[7]."
              "MasterEnable not found!\n"
              "vyxKavelLib error: ClinkDevRoot.ClinkPcie.Application.AppLane[7].EventBuilder.Blowoff not found!\n",
              capture.stdoutText());
}

TEST_F(BoardBringUp, PathBuildersFormatTheTriggerNumber) {
    struct Case {
        void (vyxKavelLib::*builder)(unsigned, std::string&);
        unsigned number;
        const char* want;
    };
    // 4294967295 is the largest 32-bit unsigned value. It would come out as -1 if it were
    // formatted as signed, and with ten digits it is also the longest number to fit in.
    const Case cases[] = {
        {&vyxKavelLib::GetEventBuilderBlowoffPath, 2, "ClinkDevRoot.ClinkPcie.Application.AppLane[2].EventBuilder.Blowoff"},
        {&vyxKavelLib::GetEventBuilderSoftRstPath, 0, "ClinkDevRoot.ClinkPcie.Application.AppLane[0].EventBuilder.SoftRst"},
        {&vyxKavelLib::GetTriggerMasterEnablePath, 3,
         "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager.TriggerEventBuffer[3].MasterEnable"},
        {&vyxKavelLib::GetEventBuilderBlowoffPath, 4294967295u,
         "ClinkDevRoot.ClinkPcie.Application.AppLane[4294967295].EventBuilder.Blowoff"},
    };
    // The derived type allows a library to be built directly, without create and so without a card
    // or a bring-up. Formatting a path needs neither.
    struct BareLib : vyxKavelLib {};
    BareLib lib;
    for (const Case& c : cases) {
        // The old content shows that a builder replaces the string instead of appending to it.
        std::string path = "previous content";
        (lib.*c.builder)(c.number, path);
        EXPECT_EQ(c.want, path);
    }
}

// Does without the fixture because its SetUp clears doFebFpgaReload, and the value 1 that the flag
// starts with could then not be seen.
TEST(BoardLibraryGlobals, MastersAreProcessWideAndFlagsStartAsGiven) {
    EXPECT_EQ(1, doFebFpgaReload);
    EXPECT_FALSE(bUseMiniTpg);
    EXPECT_EQ(0, doFebConfig);
    EXPECT_EQ(FebMemoryMaster::create(), FebMemoryMaster::create());
    EXPECT_EQ(ClMemoryMaster::create(), ClMemoryMaster::create());
    kavelAddrMapPtr pMap = kavelAddrMap::create();
    // Unlike the two masters, the address map is a new object on each call, and it starts without
    // variables.
    EXPECT_NE(pMap, kavelAddrMap::create());
    EXPECT_TRUE(pMap->getVariableList().empty());
}

}  // namespace
