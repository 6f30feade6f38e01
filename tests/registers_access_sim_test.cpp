// Typed register access, listing and dump of the board library against the simulated card,
// over its register window and the lanes' register-protocol engines, with the compiled-in map.
#include <gtest/gtest.h>

#include <kavel/hardware/axi/AxiMemMap.h>
#include <kavel/hardware/axi/AxiStreamDma.h>
#include <kavel/protocols/wbx/WbxV3.h>
#include <kavel/sim/Card.h>

#include "KavelAddrMap.h"
#include "registers_access_fixture.h"

using namespace regtest;
namespace axi = kavel::hardware::axi;

namespace {

// Drives the board library through a simulated card and checks both sides: the status and console
// text that the caller gets, and what the card itself holds or logs. The fixture takes the card
// first, and a test may then remove a board or transceiver before makeLib builds the library on
// the card's device node. Calls name registers by path, while peek and registerLog look at the
// card without going through the library. At teardown the library has to go before the card.
const unsigned kBoard = 5;
const std::string kScratch = "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad";
const std::string kVersion = "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.FpgaVersion";
const char* const kFebScratchFmt = "ClinkDevRoot.ClinkFeb[%u].AxiVersion.ScratchPad";

// A board library over the simulated card's interfaces, wired as the bring-up wires them, with
// no bring-up sequence.
class SimKavelLib : public vyxKavelLib {
  public:
    // For board 5 the node is /dev/tarvik_5, the number that the fixture also passes to Card::get.
    // The interfaces are registered before the map is parsed.
    explicit SimKavelLib(unsigned board) {
        const std::string node = "/dev/tarvik_" + std::to_string(board);
        window_ = axi::AxiMemMap::create(node);
        addMemory("PCIe_Bar0", window_);
        for (unsigned lane = 0; lane < 4; ++lane) {
            // Lanes 0 to 3 open the node at 0, 0x100, 0x200 and 0x300: the lane number sits above
            // the low eight bits.
            channels_[lane] = axi::AxiStreamDma::create(node, lane << 8, true);
            engines_[lane] = kavel::protocols::wbx::WbxV3::create();
            // Channel and engine are made slaves of one another, because requests leave through
            // the channel and replies come back through it.
            channels_[lane]->addSlave(engines_[lane]);
            engines_[lane]->addSlave(channels_[lane]);
            addMemory("WBXv3[" + std::to_string(lane) + "]", engines_[lane]);
        }
        // sizeof counts the terminating null, so one is taken off. This needs KAVEL_ADDR_MAP to be
        // an array or literal; a pointer would give its own size.
        parseMemMap(std::string(KAVEL_ADDR_MAP, sizeof(KAVEL_ADDR_MAP) - 1));
    }
    ~SimKavelLib() override {
        for (unsigned lane = 0; lane < 4; ++lane) {
            channels_[lane]->stop();
            engines_[lane]->stop();
        }
    }

  private:
    axi::AxiMemMapPtr window_;
    axi::AxiStreamDmaPtr channels_[4];
    kavel::protocols::wbx::WbxV3Ptr engines_[4];
};

class RegistersAccessSim : public ::testing::Test {
  protected:
    RegistersAccessSim() : card(kavel::sim::Card::get(kBoard)) {}
    ~RegistersAccessSim() override {
        // The library goes first so that its channels and engines stop while the card still
        // exists; the fixture's handle is dropped before destroyAll.
        lib.reset();
        card.reset();
        kavel::sim::Card::destroyAll();
    }
    void makeLib() { lib = std::make_unique<SimKavelLib>(kBoard); }

    static std::string febPath(const char* format, unsigned lane) {
        char path[256];
        snprintf(path, sizeof(path), format, lane);
        return path;
    }

    kavel::sim::CardPtr card;
    std::unique_ptr<SimKavelLib> lib;
};

TEST_F(RegistersAccessSim, ReadWriteByMode) {
    makeLib();
    int status = -1;
    Console console = capture([&] { status = lib->writeVarPath(kScratch.c_str(), uint64_t(0x5a5a1234)); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(card->peek(kScratch), 0x5a5a1234u);
    uint64_t value = 0;
    EXPECT_EQ(lib->readVarPath(kScratch.c_str(), value), 0);
    EXPECT_EQ(value, 0x5a5a1234u);

    const std::string feb = febPath(kFebScratchFmt, 3);
    EXPECT_EQ(lib->writeVarPath(feb.c_str(), uint64_t(77)), 0);
    EXPECT_EQ(card->peek(feb), 77u);

    // A read-only register refuses the write; nothing reaches the card.
    card->clearRegisterLog();
    console = capture([&] { status = lib->writeVarPath(kVersion.c_str(), uint64_t(1)); });
    EXPECT_EQ(status, -1);
    // rfind with position 0 can match at the start alone, so this is a prefix test that leaves the
    // rest of the message open.
    EXPECT_EQ(console.out.rfind("vyxKavelLib::writeVarPath error: Block::setValue: " + kVersion, 0), 0u)
        << console.out;
    EXPECT_TRUE(card->registerLog().empty());

    // A write-only register is written and not read back.
    const std::string reload = "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.FpgaReload";
    ASSERT_TRUE(lib->getVariable(reload));
    ASSERT_EQ(lib->getVariable(reload)->mode(), "WO");
    // At level 3 a write with a good read-back prints its getValue, so the empty output below also
    // shows that no read-back took place.
    DebugLevel level(3);
    card->clearRegisterLog();
    console = capture([&] { status = lib->writeVarPath(reload.c_str(), uint64_t(0)); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(console.out, "");
    for (const auto& access : card->registerLog()) EXPECT_TRUE(access.write) << access.path;
}

TEST_F(RegistersAccessSim, ReadBackThatDiffersAndFailingRegister) {
    makeLib();
    int status = 0;
    // The register keeps whole numbers: 2.75 is stored as 2, and the comparison of 2 with 2.75
    // gives -2, the status for a read-back that differs.
    Console console = capture([&] { status = lib->writeVarPath(kScratch.c_str(), 2.75); });
    EXPECT_EQ(status, -2);
    EXPECT_EQ(console.out, "vyxKavelLib::writeVarPath: " + kScratch + ", setValue=2.75, Error getValue=2\n");

    // From here the transfers fail, which gives -1 rather than -2, and a failed read must leave
    // the caller's 9 in place.
    card->setRegisterFails(kScratch, true);
    console = capture([&] { status = lib->writeVarPath(kScratch.c_str(), uint64_t(1)); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(console.out.rfind("vyxKavelLib::writeVarPath error: ", 0), 0u) << console.out;
    uint64_t value = 9;
    console = capture([&] { status = lib->readVarPath(kScratch.c_str(), value); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(console.out.rfind("vyxKavelLib::readVarPath " + kScratch + " kavel error: ", 0), 0u) << console.out;
}

TEST_F(RegistersAccessSim, UnfittedTransceiverIdentifierIsSilent) {
    card->setSfpFitted(1, 2, false);
    makeLib();
    const std::string unfitted = "ClinkDevRoot.ClinkFeb[1].Sfp[2].Identifier";
    const std::string fitted = "ClinkDevRoot.ClinkFeb[1].Sfp[1].Identifier";
    uint64_t value = 3;
    int status = 0;
    // The silence concerns the console alone: the caller still gets -1 and an unchanged value.
    Console console = capture([&] { status = lib->readVarPath(unfitted.c_str(), value); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(lib->readVarPath(fitted.c_str(), value), 0);

    // The same register is still shown with its error.
    console = capture([&] { lib->showVariable(unfitted.c_str(), false); });
    EXPECT_EQ(console.out.rfind("ShowVyxVariable error: ", 0), 0u) << console.out;
}

TEST_F(RegistersAccessSim, AbsentBoardIsLeftOutOfListingAndDump) {
    card->setBoardPresent(2, false);
    makeLib();
    EXPECT_FALSE(lib->FebReady(2));
    EXPECT_TRUE(lib->FebReady(1));

    Console listing = capture([&] { lib->showVariableList(false); });
    const size_t registers = lib->getVariableList().size();
    // The headline counts the whole table, absent board included; the filter acts on the entries.
    EXPECT_EQ(listing.out.rfind("vyxKavelLib::showVariableList: " + std::to_string(registers) + " variables\n", 0), 0u);
    EXPECT_EQ(listing.out.find("ClinkFeb[2]"), std::string::npos);
    EXPECT_NE(listing.out.find("ClinkDevRoot.ClinkFeb[3].AxiVersion.UpTimeCnt Type 232\n"), std::string::npos);

    TempDir dir;
    const std::string file = dir.file("dump.txt");
    Console dump = capture([&] { lib->dumpVariables(file.c_str(), true, true, false); });
    const std::string content = readFile(file);
    EXPECT_EQ(content.find("ClinkFeb[2]"), std::string::npos);
    EXPECT_NE(content.find(febPath(kFebScratchFmt, 3) + " = "), std::string::npos);
    EXPECT_EQ(content.find(kVersion), std::string::npos);
    size_t lines = 0;
    // The comparison adds 1 for a newline and 0 otherwise, which takes one line per dumped
    // register.
    for (char c : content) lines += c == '\n';
    const std::string n = std::to_string(registers);
    EXPECT_EQ(dump.out, "vyxKavelLib::dumpVariables: " + file + " has " + n + " registers\n" +
                            "vyxKavelLib::dumpVariables: Dumped " + std::to_string(lines) + " of " + n +
                            " registers...\n");
    EXPECT_LT(lines, registers);
}

}  // namespace
