// The simulated serial camera: replies to command lines, split over frames of at most 20
// characters, and characters it sends unasked.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "kavel/sim/SerialCamera.h"
#include "sim_host.h"

using kavel::sim::Card;
using kavel::sim::CardPtr;
using namespace simtest;

namespace {

// Exercises the simulated camera over its serial channel, from the characters sent to the frames
// that come back. The fixture takes card 0 and opens one channel on it. exchange sends each piece
// as a frame of its own, then gathers the characters of the frames that arrived since, until
// enough carriage returns are in. The channel is released before the cards are destroyed.
class SimSerial : public ::testing::Test {
  protected:
    void SetUp() override {
        card = Card::get(0);
        serial.reset(new Channel(0, 0x102));
    }
    void TearDown() override {
        serial.reset();
        Card::destroyAll();
    }

    // Sends pieces, one frame each, and waits for replies replies (carriage returns).
    std::string exchange(const std::vector<std::string> &pieces, size_t replies = 1) {
        // Counted before sending, so that replies to earlier exchanges stay out of the text.
        size_t before = serial->rx->count();
        for (const std::string &p : pieces) serial->send(serialPayload(p));
        std::string text;
        eventually([&] {
            std::vector<Received> frames = serial->rx->frames();
            text = charsOf(std::vector<Received>(frames.begin() + before, frames.end()));
            return size_t(std::count(text.begin(), text.end(), '\r')) >= replies;
        });
        return text;
    }

    CardPtr card;
    std::unique_ptr<Channel> serial;
};

}  // namespace

TEST_F(SimSerial, StatusLineArrivesSplitIntoFramesOfTwentyCharacters) {
    std::string reply = exchange({"?\r"});
    EXPECT_EQ(reply, "VYXSIM-CAM lane 1 sh=0 ga=0 tm=2\r");
    std::vector<Received> frames = serial->rx->frames();
    // The reply has 33 characters, so it travels as 20 and 13: payloads of 80 and 52 bytes.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload.size(), 20u * 4u);
    EXPECT_EQ(frames[1].payload.size(), (reply.size() - 20) * 4);
    for (const Received &f : frames)
        for (size_t i = 0; i < f.payload.size(); i += 4) {
            EXPECT_EQ(f.payload[i + 1], 0u);
            EXPECT_EQ(f.payload[i + 2], 0u);
            EXPECT_EQ(f.payload[i + 3], 0u);
        }
}

TEST_F(SimSerial, CommandsAndTheirReplies) {
    struct Case {
        std::vector<std::string> sent;
        const char *reply;
    };
    // The rows share one camera, so order matters: SH5 and GA200 store what the following queries
    // return, and the TM query still gives 2 because TM3 was refused. An empty line draws no
    // reply, hence the single answer in that row.
    const Case cases[] = {
        {{"ID\r"}, "VYXSIM-CAM rev 1.0\r"},
        {{"SH5\r"}, "OK\r"},
        {{"S", "H", "?\r"}, "SH=5\r"},
        {{"GA200\n\r"}, "OK\r"},
        {{"GA?\r"}, "GA=200\r"},
        {{"TM3\r"}, "ERR\r"},
        {{"SH12\r"}, "ERR\r"},
        {{"HELLO\r"}, "ERR\r"},
        {{"\r", "TM?\r"}, "TM=2\r"},
        {{std::string(100, 'A') + "\r"}, "ERR\r"},
    };
    for (const Case &c : cases) EXPECT_EQ(exchange(c.sent), c.reply) << c.sent.front();
    // Two commands in one frame get two replies in order. SH is still 5, as the refused SH12 left
    // it unchanged.
    EXPECT_EQ(exchange({"ID\rSH?\r"}, 2), "VYXSIM-CAM rev 1.0\rSH=5\r");
}

TEST_F(SimSerial, CameraSendsUnaskedCharacters) {
    const std::string text = "power on, self test passed, ready\r";
    ASSERT_TRUE(card->injectSerial(1, text));
    // The text has 34 characters, so it fills one frame of 20 and another of 14.
    ASSERT_TRUE(serial->rx->waitFor(2));
    EXPECT_EQ(charsOf(serial->rx->frames()), text);
    EXPECT_FALSE(card->injectSerial(2, "x")) << "no channel open on lane 2";
}
