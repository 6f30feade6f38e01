// No byte lost: a few hundred command and reply exchanges through the serial port and the
// simulated camera, each reply read by its exact length and checked byte by byte.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kavel/sim/Card.h>

#include "AsynClient.h"
#include "asynVyxClSerial.h"

namespace {

using kavel::sim::Card;

// Sends a fixed script of camera commands through the driver and compares every reply with one
// computed beforehand. The script needs no feedback from the camera: each expected read-back is
// derived from the index of the exchange that made the setting, so the exchanges must run in order
// and from the start. The first mismatch stops the test, because later replies depend on the
// earlier settings.
struct Exchange {
    std::string command;
    std::string reply;
};

// Settings and read-backs in turn, with the long status line between them.
std::vector<Exchange> script(int count)
{
    std::vector<Exchange> exchanges;
    for (int i = 0; i < count; ++i) {
        // Multiplying by 37 spreads the gains over 0 to 255: exchange 5 sets 185, exchange 10 sets
        // 370 % 256 = 114.
        const unsigned gain = unsigned(i * 37) % 256;
        const unsigned shutter = unsigned(i) % 10;
        const unsigned mode = unsigned(i) % 3;
        switch (i % 5) {
        case 0: exchanges.push_back({"GA" + std::to_string(gain) + "\r", "OK\r"}); break;
        // Reads back the gain of the exchange just before; exchange 6 expects "GA=185".
        case 1: exchanges.push_back({"GA?\r", "GA=" + std::to_string(unsigned((i - 1) * 37) % 256) + "\r"}); break;
        case 2: exchanges.push_back({"SH" + std::to_string(shutter) + "\r", "OK\r"}); break;
        case 3: exchanges.push_back({"TM" + std::to_string(mode) + "\r", "OK\r"}); break;
        default:
            // Collects the settings of this group of five: shutter from i - 2, gain from i - 4,
            // mode from i - 1. Exchange 9 expects sh=7 ga=185 tm=2.
            exchanges.push_back({"?\r", "VYXSIM-CAM lane 1 sh=" + std::to_string(unsigned(i - 2) % 10) +
                                            " ga=" + std::to_string(unsigned((i - 4) * 37) % 256) +
                                            " tm=" + std::to_string(unsigned(i - 1) % 3) + "\r"});
        }
    }
    return exchanges;
}

class SerialSoak : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DEBUG_VYXCL_SER = 0;
        // Masking would alter reply bytes, and this test compares them all.
        DEBUG_VYXCL_MASKBIT7 = 0;
        clSerialSlaveDebug = 0;
    }
    void TearDown() override { Card::destroyAll(); }
};

TEST_F(SerialSoak, EveryReplyByteArrives)
{
    // Lane 1 must agree with the "lane 1" written into the expected status lines.
    ASSERT_EQ(vyxClSerialConfig("SOAK", 0, 1, "simcam", "Base"), 0);
    ASSERT_TRUE(asynVyxClSerial::ClSerialFindByName("/dev/tarvik_0"));
    AsynClient client("SOAK");
    int exchanged = 0;
    for (const Exchange& e : script(400)) {
        client.setTimeout(1.0);
        size_t nWritten = 0;
        ASSERT_EQ(client.writeOctet(e.command, &nWritten), asynSuccess) << e.command;
        ASSERT_EQ(nWritten, e.command.size());
        // The filler 'U' exposes a driver that counts a byte it never stored, as the comparison
        // covers nRead bytes.
        std::vector<char> buffer(e.reply.size() + 1, 'U');
        size_t nRead = 0;
        int eomReason = 0;
        client.setTimeout(1.0);
        ASSERT_EQ(client.readOctet(buffer.data(), e.reply.size(), &nRead, &eomReason), asynSuccess) << e.command;
        ASSERT_EQ(std::string(buffer.data(), nRead), e.reply) << "exchange " << exchanged;
        ASSERT_EQ(eomReason, ASYN_EOM_CNT);
        ++exchanged;
    }
    EXPECT_EQ(exchanged, 400);
}

} // namespace
