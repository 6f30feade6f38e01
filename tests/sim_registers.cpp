// The simulated card's registers as the bring-up and the records use them: modes, scratch
// pads, up-time counters, board presence and reload, the timing link, PLLs, the traffic log
// and the register faults.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

#include "kavel/GeneralError.h"
#include "kavel/interfaces/memory/Constants.h"
#include "kavel/sim/AddrMap.h"
#include "sim_host.h"

using kavel::sim::Card;
using kavel::sim::CardPtr;
using kavel::sim::RegisterAccess;
using namespace simtest;
namespace memory = kavel::interfaces::memory;

namespace {

// Register paths are built by plain concatenation, so this prefix and the next end in a dot.
const std::string Pcie = "ClinkDevRoot.ClinkPcie.";
const std::string Timing = "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.";

// feb(1, "AxiVersion.ScratchPad") gives "ClinkDevRoot.ClinkFeb[1].AxiVersion.ScratchPad". The lane
// is not range-checked here.
std::string feb(unsigned lane, const std::string &rel) {
    return "ClinkDevRoot.ClinkFeb[" + std::to_string(lane) + "]." + rel;
}

// The flag is read under the PCIe card's own path, not the front-end board's, so it still answers
// while the board of that lane is absent or reloading.
std::string linkReady(unsigned lane) {
    return Pcie + "Hsio.VyxMon[" + std::to_string(lane) + "].RxStatus.RemRxLinkReady";
}

// Each test gets card 0 with short reload and lock times, plus a Host that reaches the registers
// by path. Tests set conditions or faults through the card and check what the host then sees.
class SimRegisters : public ::testing::Test {
  protected:
    void SetUp() override {
        card = Card::get(0);
        // A reload must last long enough for the reads right after it to find the board down, yet
        // end soon enough for the polling tests. 0.2 s serves both; a much smaller value would
        // make those first reads a race.
        card->setReloadTime(0.2);
        card->setLinkLockTime(0.05);
        host.reset(new Host(0));
    }
    void TearDown() override {
        // The host goes before the cards are destroyed, so it does not outlive the card it was
        // opened on.
        host.reset();
        Card::destroyAll();
    }

    // Gives the result code and drops the value, for accesses whose failure is the point of the
    // check.
    uint32_t readResult(const std::string &path) {
        uint64_t value;
        return host->read(path, value);
    }

    // An ASSERT in a helper returns from the helper alone, so after a failed write the calling
    // test is marked failed but still runs on.
    void resetTimingReceiver() {
        // The order matters: the PLL reset is pulsed 1 then 0, the clock is selected, and then the
        // receiver reset is pulsed. A reset left at 1 would not be released.
        const std::pair<const char *, uint64_t> steps[] = {{"RxPllReset", 1},
                                                           {"RxPllReset", 0},
                                                           {"ClkSel", 0},
                                                           {"C_RxReset", 1},
                                                           {"C_RxReset", 0}};
        for (const auto &step : steps)
            ASSERT_EQ(host->write(Timing + step.first, step.second), memory::Success);
    }

    CardPtr card;
    std::unique_ptr<Host> host;
};

}  // namespace

TEST_F(SimRegisters, ModesAndScratchPads) {
    // written and readBack differ where a register takes a write without showing it. FpgaVersion
    // accepts 0 and still reads its version, and CntRst accepts 1 and reads 0.
    struct Case {
        std::string path;
        uint64_t written;
        uint64_t readBack;
    };
    const Case cases[] = {
        {Pcie + "AxiPcieCore.AxiVersion.ScratchPad", 0xdeadbeef, 0xdeadbeef},
        {feb(1, "AxiVersion.ScratchPad"), 0x12345678, 0x12345678},
        {Pcie + "AxiPcieCore.AxiVersion.FpgaVersion", 0, 0x01040200},
        {feb(3, "AxiVersion.FpgaVersion"), 0, 0x01000300},
        {Pcie + "AxiPcieCore.DmaIbAxisMon.CntRst", 1, 0},
        {feb(2, "ClinkTop.Pll[1].POWER"), 0xffff, 0xffff},
        {feb(0, "ClinkTop.Ch[0].BaudRate"), 9600, 9600},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(host->write(c.path, c.written), memory::Success) << c.path;
        EXPECT_EQ(host->get(c.path), c.readBack) << c.path;
    }
    // peek looks at the stored value behind the host's view: the host read 0 from this register
    // just above, while the card holds the 1 that was written.
    EXPECT_EQ(card->peek(Pcie + "AxiPcieCore.DmaIbAxisMon.CntRst"), 1u) << "kept, not shown";
    // The new version shows in the next read, with no reload between.
    card->setFirmwareVersion(0x2b7);
    EXPECT_EQ(host->get(Pcie + "AxiPcieCore.AxiVersion.FpgaVersion"), 0x2b7u);
}

TEST_F(SimRegisters, BuildStampReadsAsText) {
    // The map row supplies base, address and block size, so the text can be read as one block
    // instead of register by register.
    const kavel::sim::MapRow *row =
        kavel::sim::AddrMap::compiledIn().find(Pcie + "AxiPcieCore.AxiVersion.BuildStamp");
    ASSERT_NE(row, nullptr);
    card->setBuildString("ClinkPcie: test build");
    std::vector<uint8_t> block(row->blockSize);
    ASSERT_EQ(host->transact(row->memBase, row->address, memory::Read, block), memory::Success);
    // The comparison stops at the first zero byte, so it also proves that the text ends inside the
    // block. Bytes after the terminator are not checked.
    EXPECT_STREQ(reinterpret_cast<const char *>(block.data()), "ClinkPcie: test build");
}

TEST_F(SimRegisters, UpTimeCountersCount) {
    for (const std::string &path :
         {Pcie + "AxiPcieCore.AxiVersion.UpTimeCnt", feb(2, "AxiVersion.UpTimeCnt")}) {
        uint64_t first = host->get(path);
        // Polls for a strictly larger value instead of sleeping for a fixed time, so the test does
        // not depend on how the read falls against the counter's step.
        EXPECT_TRUE(eventually([&] { return host->get(path) > first; })) << path;
    }
}

TEST_F(SimRegisters, LinkReadyFollowsBoardPresence) {
    card->setBoardPresent(2, false);
    // All four lanes are checked so that an absent board on lane 2 is seen to affect its own lane
    // and no other.
    for (unsigned lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(host->get(linkReady(lane)), lane == 2 ? 0u : 1u) << lane;
        // An absent board shows as a time-out, unlike a failing register, which answers with
        // BusError.
        EXPECT_EQ(readResult(feb(lane, "AxiVersion.ScratchPad")),
                  lane == 2 ? memory::TimeoutError : memory::Success)
            << lane;
    }
    card->setBoardPresent(2, true);
    EXPECT_EQ(host->get(linkReady(2)), 1u);
}

TEST_F(SimRegisters, FpgaReloadMakesBoardBrieflyNotReady) {
    // A value other than the power-up 0, so that the read after the reload can tell whether the
    // registers were reset.
    ASSERT_EQ(host->write(feb(1, "AxiVersion.ScratchPad"), 77), memory::Success);
    ASSERT_EQ(host->write(feb(1, "AxiVersion.FpgaReload"), 1), memory::Success);
    // This check and the next must run within the 0.2 s reload time, so nothing slow belongs
    // between them and the reload write.
    EXPECT_EQ(host->get(linkReady(1)), 0u);
    EXPECT_EQ(readResult(feb(1, "AxiVersion.ScratchPad")), memory::TimeoutError);
    EXPECT_EQ(host->get(linkReady(0)), 1u);
    ASSERT_TRUE(eventually([&] { return host->get(linkReady(1)) == 1; }));
    EXPECT_EQ(host->get(feb(1, "AxiVersion.ScratchPad")), 0u) << "back at power-up values";
    // The reload counts as one link drop. The counter sits on the PCIe side, so the board's return
    // to power-up values does not clear it.
    EXPECT_EQ(host->get(Pcie + "Hsio.VyxMon[1].RxStatus.LinkDownCount"), 1u);
}

TEST_F(SimRegisters, BoardThatNeverReturnsFromReload) {
    card->setBoardReturnsAfterReload(3, false);
    // Lane 2 reloads as the control. Its return shows that reloads do complete with these
    // settings, so lane 3 staying down comes from its own setting.
    ASSERT_EQ(host->write(feb(2, "AxiVersion.FpgaReload"), 1), memory::Success);
    ASSERT_EQ(host->write(feb(3, "AxiVersion.FpgaReload"), 1), memory::Success);
    ASSERT_TRUE(eventually([&] { return card->boardReady(2); }));
    EXPECT_FALSE(card->boardReady(3));
    EXPECT_EQ(host->get(linkReady(3)), 0u);
    EXPECT_EQ(readResult(feb(3, "AxiVersion.FpgaVersion")), memory::TimeoutError);
}

TEST_F(SimRegisters, TimeSettingsRefuseWhatIsNoTime) {
    // Holds values just outside the range (-0.001 and 3600.5) as well as extreme ones. NaN needs
    // its own case because every ordered comparison with it is false, so a check for "below 0 or
    // above 3600" would let it pass.
    const double refused[] = {std::nan(""), -5, -0.001, 3600.5, 1e308, HUGE_VAL};
    for (double seconds : refused) {
        EXPECT_THROW(card->setReloadTime(seconds), kavel::GeneralError) << seconds;
        EXPECT_THROW(card->setLinkLockTime(seconds), kavel::GeneralError) << seconds;
    }
    // The reload time before the refusals still holds.
    ASSERT_EQ(host->write(feb(1, "AxiVersion.FpgaReload"), 1), memory::Success);
    // If a refused value had been stored as 0, the board would already be ready here. If a huge
    // one had been stored, the wait below would run out.
    EXPECT_FALSE(card->boardReady(1));
    ASSERT_TRUE(eventually([&] { return card->boardReady(1); }));
    // Both ends of the range, 0 and 3600, are accepted.
    EXPECT_NO_THROW(card->setReloadTime(0));
    EXPECT_NO_THROW(card->setLinkLockTime(3600));
}

TEST_F(SimRegisters, TimingLinkFollowsItsResetSequence) {
    EXPECT_EQ(host->get(Timing + "RxLinkUp"), 0u) << "down until its receiver is reset";
    resetTimingReceiver();
    ASSERT_TRUE(eventually([&] { return host->get(Timing + "RxLinkUp") == 1; }));
    // RxDown is a latch: it still reads 1 although the link is now up, and it clears when 0 is
    // written.
    EXPECT_EQ(host->get(Timing + "RxDown"), 1u) << "latched while it was down";
    ASSERT_EQ(host->write(Timing + "RxDown", 0), memory::Success);
    EXPECT_EQ(host->get(Timing + "RxDown"), 0u);
    EXPECT_GE(host->get(Timing + "RxRstCount"), 1u);
    // The reset is left at 1 here, so the link has no chance to lock again before the read below.
    ASSERT_EQ(host->write(Timing + "RxPllReset", 1), memory::Success);
    EXPECT_EQ(host->get(Timing + "RxLinkUp"), 0u) << "a PLL reset takes the link down";
}

TEST_F(SimRegisters, TimingLinkWithoutSourceNeedsTheMiniGenerator) {
    card->setTimingSource(false);
    // With no lock delay the link state can be read at once, and a 0 means the source is missing,
    // not that the lock is still pending.
    card->setLinkLockTime(0);
    resetTimingReceiver();
    EXPECT_EQ(host->get(Timing + "RxLinkUp"), 0u);
    EXPECT_FALSE(card->timingLinkUp());
    // The generator replaces the missing source, and the link comes up without a second reset
    // sequence.
    ASSERT_EQ(host->write(Pcie + "Hsio.TimingRx.TimingPhyMonitor.UseMiniTpg", 1), memory::Success);
    EXPECT_EQ(host->get(Timing + "RxLinkUp"), 1u);
}

TEST_F(SimRegisters, PllsTakeTheirSettingsAndLock) {
    for (unsigned p = 0; p < 3; ++p)
        ASSERT_EQ(host->write(feb(0, "ClinkTop.Pll[" + std::to_string(p) + "].POWER"), 0xffff),
                  memory::Success);
    for (const char *locked :
         {"ClinkTop.LinkLockedA", "ClinkTop.LinkLockedB", "ClinkTop.LinkLockedC"})
        EXPECT_EQ(host->get(feb(0, locked)), 1u) << locked;
    // The lock flags read 1 just before, so the 0 below is the effect of this reset.
    ASSERT_EQ(host->write(feb(0, "ClinkTop.RstPll"), 1), memory::Success);
    EXPECT_EQ(host->get(feb(0, "ClinkTop.LinkLockedA")), 0u);
    // The path is relative, so the test has to run from the directory that holds cfg.
    std::ifstream file("cfg/Feb0Pll85MHz.cfg");
    ASSERT_TRUE(file.good());
    std::string path, eq, text;
    unsigned entries = 0;
    // Entries are read as three tokens: path, separator, value. A token starting with '#' makes
    // the rest of its line a comment.
    while (file >> path) {
        if (path[0] == '#') {
            std::getline(file, text);
            continue;
        }
        file >> eq >> text;
        // Base 0 takes decimal and 0x-prefixed text alike; stoull throws on text that is no
        // number, which fails the test.
        uint64_t value = std::stoull(text, nullptr, 0);
        ASSERT_EQ(host->write(path, value), memory::Success) << path;
        EXPECT_EQ(host->get(path), value) << path;
        ++entries;
    }
    // Guards against a file that opens but yields few entries, where the loop would pass with
    // little checked.
    EXPECT_GT(entries, 30u);
}

TEST_F(SimRegisters, TrafficLogHoldsEveryAccessInOrder) {
    const std::string scratch = Pcie + "AxiPcieCore.AxiVersion.ScratchPad";
    const std::string febScratch = feb(2, "AxiVersion.ScratchPad");
    // Drops whatever was logged earlier, so the indexes below start at this test's own accesses.
    card->clearRegisterLog();
    ASSERT_EQ(host->write(scratch, 5), memory::Success);
    ASSERT_EQ(host->write(febScratch, 7), memory::Success);
    struct Want {
        bool write;
        std::string path;
        std::string interface;
        uint64_t address;
        uint64_t value;
    };
    // One host write is logged as a read followed by a write at the same address. The read shows
    // the old value, 0 on a fresh card, and the write shows the new one.
    const Want want[] = {
        {false, scratch, "PCIe_Bar0", 0x10004, 0},
        {true, scratch, "PCIe_Bar0", 0x10004, 5},
        {false, febScratch, "WBXv3[2]", 0x4, 0},
        {true, febScratch, "WBXv3[2]", 0x4, 7},
    };
    std::vector<RegisterAccess> log = card->registerLog();
    // Must stop the test on a mismatch, because the loop below indexes want by the size of the
    // log.
    ASSERT_EQ(log.size(), std::size(want));
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].write, want[i].write) << i;
        EXPECT_TRUE(log[i].ok) << i;
        EXPECT_EQ(log[i].path, want[i].path) << i;
        EXPECT_EQ(log[i].interface, want[i].interface) << i;
        EXPECT_EQ(log[i].address, want[i].address) << i;
        EXPECT_EQ(log[i].value, want[i].value) << i;
    }
    card->clearRegisterLog();
    ASSERT_EQ(host->write(Timing + "ClkSel", 1), memory::Success);
    log = card->registerLog();
    size_t writes = 0;
    for (const RegisterAccess &a : log)
        if (a.write) {
            ++writes;
            if (a.path == Timing + "ClkSel") {
                EXPECT_EQ(a.value, 1u);
            }
        }
    // Writing one field sends its whole control word, so a single host write to ClkSel gives ten
    // write entries.
    EXPECT_EQ(writes, 10u) << "one entry per register of the control word";
}

TEST_F(SimRegisters, FailingRegistersAnswerWithAnError) {
    const std::string scratch = Pcie + "AxiPcieCore.AxiVersion.ScratchPad";
    card->setRegisterFails(scratch, true);
    card->setRegisterFails(feb(0, "AxiVersion.ScratchPad"), true);
    card->clearRegisterLog();
    EXPECT_EQ(readResult(scratch), memory::BusError);
    EXPECT_EQ(host->write(feb(0, "AxiVersion.ScratchPad"), 3), memory::BusError);
    // The fault belongs to one register: another one on the same board still answers.
    EXPECT_EQ(readResult(feb(0, "AxiVersion.FpgaVersion")), memory::Success);
    std::vector<RegisterAccess> log = card->registerLog();
    ASSERT_FALSE(log.empty());
    // Failed accesses are logged too, with ok false; the first entry is the refused read of
    // scratch.
    EXPECT_FALSE(log.front().ok);
    card->setRegisterFails(scratch, false);
    EXPECT_EQ(readResult(scratch), memory::Success);
}

TEST_F(SimRegisters, UnfittedSfpAnswersItsIdentifierWithAnError) {
    // Lane 1, module 2. The loop below reads all four modules of that lane to show that the others
    // keep answering.
    card->setSfpFitted(1, 2, false);
    for (unsigned sfp = 0; sfp < 4; ++sfp) {
        std::string id = feb(1, "Sfp[" + std::to_string(sfp) + "].Identifier");
        if (sfp == 2)
            EXPECT_EQ(readResult(id), memory::BusError);
        else
            EXPECT_EQ(host->get(id), 3u) << id;
    }
    // A reload returns registers to their power-up values, but whether a module is fitted must
    // survive it.
    ASSERT_EQ(host->write(feb(1, "AxiVersion.FpgaReload"), 1), memory::Success);
    ASSERT_TRUE(eventually([&] { return card->boardReady(1); }));
    EXPECT_EQ(readResult(feb(1, "Sfp[2].Identifier")), memory::BusError) << "still unfitted";
}
