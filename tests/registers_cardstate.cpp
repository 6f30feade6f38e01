// Values that an earlier IOC left on the card, in fields that the module never writes: the
// bring-up, writes of other fields of their words and a dump loaded back keep them, also when a
// front-end board is absent and the bring-up's read of every register stops at its first one.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <kavel/hardware/axi/AxiMemMap.h>
#include <kavel/sim/Card.h>

#include "ConsoleCapture.h"
#include "KavelAddrMap.h"
#include "LibraryBase.h"
#include "kavelDev.h"
#include "registers_access_fixture.h"
#include "registers_bringup_support.h"

using kavel::sim::Card;

namespace {

const char* const kMiniTpgRate = "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingPhyMonitor.MiniTpgRate";
const char* const kLoopback = "ClinkDevRoot.ClinkPcie.Hsio.VyxMon[0].Ctrl.Loopback";
const char* const kResetRx = "ClinkDevRoot.ClinkPcie.Hsio.VyxMon[0].Ctrl.ResetRx";
const char* const kScratchPad = "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad";

const std::vector<std::pair<std::string, uint64_t>> kLeftOnCard = {
    {kMiniTpgRate, 5}, {kLoopback, 3}, {kScratchPad, 0x1234}};

// Writes the values through a registry of the test's own over board 0's register window, as an
// earlier IOC would have left them.
void leaveOnCard() {
    kavel::LibraryBase registry;
    registry.addMemory("PCIe_Bar0", kavel::hardware::axi::AxiMemMap::create("/dev/tarvik_0"));
    {
        ConsoleCapture quiet;
        registry.parseMemMap(std::string(KAVEL_ADDR_MAP, sizeof(KAVEL_ADDR_MAP) - 1));
    }
    for (const auto& value : kLeftOnCard) registry.getVariable(value.first)->setUInt(value.second);
}

// The parameter: front-end board 0 is present.
class CardState : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        doFebFpgaReload = 0;
        regtest::registerBoardSupport();
    }

    static void expectLeftOnCard(const char* when) {
        for (const auto& value : kLeftOnCard) EXPECT_EQ(value.second, Card::get(0)->peek(value.first)) << when;
    }
};

TEST_P(CardState, FieldsTheModuleNeverWritesKeepTheirValues) {
    Card::get(0)->setBoardPresent(0, GetParam());
    leaveOnCard();
    std::string bringUp;
    {
        ConsoleCapture capture;
        ASSERT_EQ(0, kavelDevConfig("KAV0", 0));
        bringUp = capture.stdoutText();
    }
    EXPECT_EQ(!GetParam(), bringUp.find("vyxKavelLib::vyxKavelLib error: ") != std::string::npos) << bringUp;
    expectLeftOnCard("after the bring-up, which writes UseMiniTpg beside MiniTpgRate");

    {
        ConsoleCapture quiet;
        SetVyxVariable("KAV0", kResetRx, 1);
        SetVyxVariable("KAV0", kResetRx, 0);
    }
    expectLeftOnCard("after a pulse of ResetRx beside Loopback");

    const regtest::TempDir dir;
    const std::string dump = dir.file("card.dump");
    int loaded = -1;
    {
        ConsoleCapture quiet;
        ASSERT_EQ(0, DumpVyxVars("KAV0", dump.c_str(), 1, 0));
        loaded = vyxLoadConfig(0, dump.c_str(), 0);
    }
    const std::string text = regtest::readFile(dump);
    for (const auto& value : kLeftOnCard)
        EXPECT_NE(std::string::npos, text.find(value.first + " = " + std::to_string(value.second) + "\n"))
            << value.first;
    EXPECT_EQ(0, loaded);
    expectLeftOnCard("after the dump is loaded back");
}

INSTANTIATE_TEST_SUITE_P(Board0, CardState, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Present" : "Absent"; });

}  // namespace
