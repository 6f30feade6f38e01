// The simulated card's IOC shell command: settings and faults from a startup script.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ConsoleCapture.h"
#include "TarvikDriver.h"
#include "iocsh.h"
#include "kavel/sim/Card.h"
#include "kavel/sim/kavelSimShell.h"

using kavel::sim::Card;
using kavel::sim::CardPtr;

// C linkage has to match the definition, or the name would not resolve at link time.
extern "C" void simShellRegister(void);

namespace {

// The fixture works on card 1: the same number appears in the device node opened below and as the
// first argument of SetKavelSim.
class SimShell : public ::testing::Test {
  protected:
    void SetUp() override { card = Card::get(1); }
    void TearDown() override { Card::destroyAll(); }

    // Opens the node anew on each call, so a fault set between calls takes effect. A failed open
    // and a failed query both come back as 0, which is why the tests use versions other than 0.
    uint32_t firmwareVersion() {
        int fd = tarvikOpen("/dev/tarvik_1");
        AxiVersion record{};
        int status = axiVersionGet(fd, &record);
        tarvikClose(fd);
        return status < 0 ? 0 : record.firmwareVersion;
    }

    CardPtr card;
};

}  // namespace

// The rows run in order on one card and build on each other. The 0xb04 set by the first row is
// what later rows expect once versionFails or nodeOpenFails is switched off, so rows cannot be
// reordered freely.
TEST_F(SimShell, SettingsAndFaults) {
    struct Case {
        int lane;
        const char *setting;
        const char *value;
        int result;
        std::function<bool()> effect;
    };
    // Lane -1 addresses the card as a whole: boardPresent 1 with -1 brings back the board that the
    // row before removed from lane 2. Lane 4 is refused. The nodeOpenFails row asks twice because
    // the fault must last beyond the first open.
    const Case cases[] = {
        {-1, "firmwareVersion", "0xB04", 0, [this] { return firmwareVersion() == 0xb04; }},
        {2, "boardPresent", "0", 0, [this] { return !card->boardReady(2) && card->boardReady(1); }},
        {-1, "boardPresent", "1", 0, [this] { return card->boardReady(2); }},
        {-1, "versionFails", "1", 0, [this] { return firmwareVersion() == 0; }},
        {-1, "versionFails", "0", 0, [this] { return firmwareVersion() == 0xb04; }},
        {-1, "nodeOpenFails", "1", 0,
         [this] { return firmwareVersion() == 0 && firmwareVersion() == 0; }},
        {-1, "nodeOpenFails", "0", 0, [this] { return firmwareVersion() == 0xb04; }},
        {1, "imageSize", "32x8", 0, nullptr},
        {1, "bitDepth", "8", 0, nullptr},
        {1, "frameRate", "25", 0, nullptr},
        {1, "sfpFitted", "2:0", 0, nullptr},
        {-1, "registerFails", "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad:1", 0,
         nullptr},
        {-1, "channelOpenFails", "0x101:1", 0, nullptr},
        {1, "bitDepth", "17", -1, nullptr},
        {1, "imageSize", "32", -1, nullptr},
        {-1, "registerFails", "No.Such.Register:1", -1, nullptr},
        {-1, "noSuchSetting", "1", -1, nullptr},
        {-1, "help", "", 0, nullptr},
        {4, "bitDepth", "8", -1, nullptr},
        {-1, "reloadTime", "0.25", 0, nullptr},
        {-1, "linkLockTime", "0", 0, nullptr},
        {-1, "reloadTime", "nan", -1, nullptr},
        {-1, "reloadTime", "-5", -1, nullptr},
        {-1, "reloadTime", "3601", -1, nullptr},
        {-1, "reloadTime", "1s", -1, nullptr},
        {-1, "linkLockTime", "1e308", -1, nullptr},
        {-1, "linkLockTime", "-0.001", -1, nullptr},
        {-1, "linkLockTime", "nan", -1, nullptr},
        {-1, "linkLockTime", "", -1, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SetKavelSim(1, c.lane, c.setting, c.value), c.result)
            << c.setting << " " << c.value;
        // A nullptr in the table makes an empty std::function, and calling that would throw. Those
        // rows check the return code alone.
        if (c.effect) {
            EXPECT_TRUE(c.effect()) << c.setting << " " << c.value;
        }
    }
}

// A number is taken whole and within its setting's type, or refused as "twelve" is; a refused
// one stores nothing.
TEST_F(SimShell, NumbersBeyondTheirSettingsTypeAreRefused) {
    struct Case {
        int lane;
        const char *setting;
        const char *value;
        const char *refused;  // the text the refusal names; null when the value is taken
    };
    // Several rows would become plausible if cut to size. 4294967308 is 2^32 + 12, so its low 32
    // bits are 12. -18446744073709551604 is 12 - 2^64, which strtoull turns into 12. " 8" would
    // pass because the strto functions skip leading blanks. For compound values the refusal names
    // the bad part alone: "1:2" is reported as '2'.
    const Case cases[] = {
        {1, "bitDepth", "twelve", "twelve"},
        {1, "bitDepth", "4294967308", "4294967308"},
        {1, "bitDepth", "-18446744073709551604", "-18446744073709551604"},
        {1, "bitDepth", " 8", " 8"},
        {1, "bitDepth", "16", nullptr},
        {-1, "firmwareVersion", "0xFFFFFFFF", nullptr},
        {-1, "firmwareVersion", "99999999999", "99999999999"},
        {-1, "firmwareVersion", "4294967296", "4294967296"},
        {1, "frameError", "4294967295", nullptr},
        {1, "frameError", "99999999999999999999", "99999999999999999999"},
        {1, "frameError", "18446744073709551615", "18446744073709551615"},
        {-1, "channelOpenFails", "4294967295:1", nullptr},
        {-1, "channelOpenFails", "99999999999:1", "99999999999"},
        {1, "frameRate", "10000", nullptr},
        {1, "frameRate", "10abc", "10abc"},
        {1, "frameRate", "1e400", "1e400"},
        {1, "boardPresent", "1", nullptr},
        {1, "boardPresent", "2", "2"},
        {1, "sfpFitted", "1:2", "2"},
        {1, "imageSize", "4294967296x8", "4294967296"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.value);
        // Made anew for each row, so the text compared below holds that row's output and nothing
        // from earlier ones.
        ConsoleCapture console;
        EXPECT_EQ(SetKavelSim(1, c.lane, c.setting, c.value), c.refused ? -1 : 0);
        // The whole text is compared, so a value that is taken must print nothing to stderr.
        const std::string message = c.refused ? std::string("SetKavelSim ") + c.setting + ": '" +
                                                    c.refused + "' is not a number\n"
                                              : "";
        EXPECT_EQ(console.stderrText(), message);
    }
    // 0xFFFFFFFF, the largest 32-bit value, was taken first. The two larger versions refused after
    // it must have left it in place.
    EXPECT_EQ(firmwareVersion(), 0xFFFFFFFFu);
}

TEST_F(SimShell, CommandIsRegisteredThroughItsDbd) {
    // The shell knows a command by name after its registration, so this must come before iocshCmd.
    // The values then arrive as text in one command line, including the -1 for the lane.
    simShellRegister();
    ASSERT_EQ(iocshCmd("SetKavelSim 1 -1 firmwareVersion 0x2b7"), 0);
    EXPECT_EQ(firmwareVersion(), 0x2b7u);
}
