// The simulated card behind the driver calls and the channels: the version request, the
// node and channel faults, and the end of the card's threads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "TarvikDriver.h"
#include "kavel/GeneralError.h"
#include "kavel/hardware/axi/AxiMemMap.h"
#include "kavel/hardware/axi/AxiStreamDma.h"
#include "kavel/interfaces/memory/Constants.h"
#include "kavel/sim/AddrMap.h"
#include "sim_host.h"

using kavel::sim::Card;
using kavel::sim::CardPtr;
using namespace simtest;
using kavel::hardware::axi::AxiMemMap;
using kavel::hardware::axi::AxiStreamDma;
namespace memory = kavel::interfaces::memory;

namespace {

// Exercises the simulated card through the same calls as a real one: the version request on an
// opened node, memory windows and stream channels, with faults switched on at the card. It then
// checks that image threads stop when the card is destroyed, and that neither process exit nor a
// forked child hangs while images flow. Card::get finds a card by the number in its node name, so
// the fixture's card 3 stands behind /dev/tarvik_3. The fixture destroys all cards after each
// test, whereas the process-end tests manage this themselves.
class SimDriver : public ::testing::Test {
  protected:
    void SetUp() override { card = Card::get(3); }
    void TearDown() override { Card::destroyAll(); }

    // The version request as the module makes it: open, ask, close.
    int version(AxiVersion &record) {
        int fd = tarvikOpen("/dev/tarvik_3");
        // Returns -2 for a node that does not open, to keep it apart from the -1 of a failed
        // request.
        if (fd < 0) return -2;
        int status = axiVersionGet(fd, &record);
        tarvikClose(fd);
        return status;
    }

    CardPtr card;
};

}  // namespace

TEST_F(SimDriver, VersionRequestOnASimulatedNode) {
    card->setFirmwareVersion(0xb04);
    card->setBuildString("ClinkPcie: built for the test");
    AxiVersion record;
    // Filling with 0xff reveals anything the request leaves unwritten: a skipped version would
    // read 0xffffffff, not a plausible zero.
    std::memset(&record, 0xff, sizeof record);
    ASSERT_EQ(version(record), 0);
    EXPECT_EQ(record.firmwareVersion, 0xb04u);
    EXPECT_STREQ(record.buildString, "ClinkPcie: built for the test");
}

TEST_F(SimDriver, NodeAndVersionFaultsLeaveChannelsAndWindowOpen) {
    // Each fault is asked for twice: a one-shot node fault is gone by the second request.
    struct Case {
        const char *fault;
        int firstResult;
        int secondResult;
    };
    // The two lasting faults give the same result twice, while "next node open" fails with -2 and
    // then succeeds with 0.
    const Case cases[] = {{"version request", -1, -1},
                          {"node open", -2, -2},
                          {"next node open", -2, 0},
                          {"none", 0, 0}};
    for (const Case &c : cases) {
        const std::string fault = c.fault;
        // Both switches are set in every round, which also clears the fault of the round before.
        card->setVersionRequestFails(fault == "version request");
        card->setNodeOpenFails(fault == "node open");
        if (fault == "next node open") card->failNextNodeOpen();
        AxiVersion record;
        // This request must come before the window and channel are created, so that it is the one
        // to use up the one-shot fault.
        EXPECT_EQ(version(record), c.firstResult) << fault;
        auto window = AxiMemMap::create("/dev/tarvik_3");
        auto channel = AxiStreamDma::create("/dev/tarvik_3", 0x201, true);
        uint32_t value = 0;
        // The transaction works on the memory of value, so value has to live until wait has
        // returned.
        auto tran = memory::Transaction::create(0x10000, 4, reinterpret_cast<uint8_t *>(&value),
                                                memory::Read);
        window->doTransaction(tran);
        EXPECT_EQ(tran->wait(), memory::Success) << fault;
        EXPECT_EQ(value, 0x01040200u) << fault;
        EXPECT_EQ(version(record), c.secondResult) << fault;
        // Ends this round's channel before the next round opens 0x201 again.
        channel->stop();
    }
}

TEST_F(SimDriver, ChannelWhoseOpenFails) {
    card->setChannelOpenFails(0x101, true);
    EXPECT_THROW(AxiStreamDma::create("/dev/tarvik_3", 0x101, true), kavel::GeneralError);
    // Another channel on the same lane still opens, so the fault belongs to 0x101 alone; clearing
    // it lets 0x101 open too.
    AxiStreamDma::create("/dev/tarvik_3", 0x102, true)->stop();
    card->setChannelOpenFails(0x101, false);
    AxiStreamDma::create("/dev/tarvik_3", 0x101, true)->stop();
    EXPECT_THROW(AxiStreamDma::create("/dev/tarvik_3", 0x401, true), kavel::GeneralError)
        << "no lane 4";
    EXPECT_THROW(AxiMemMap::create("/dev/tarvik_x"), kavel::GeneralError) << "not a card node";
}

TEST_F(SimDriver, DestroyedCardEndsItsThreadsAndStillAnswers) {
    // Opened before the images are enabled, so it is listening when the first one is sent.
    Channel images(3, 0x001);
    Host host(3);
    card->setFrameRate(0, 500);
    card->setImageSize(0, 8, 2);
    ASSERT_EQ(host.write("ClinkDevRoot.ClinkPcie.Application.AppLane[0].EventBuilder.Blowoff", 0),
              memory::Success);
    // Written last, when rate, size and Blowoff are already set, so the flow starts with those
    // settings.
    ASSERT_EQ(host.write("ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager."
                         "TriggerEventBuffer[0].MasterEnable",
                         1),
              memory::Success);
    // Three received images prove that the card's threads are running before it is destroyed.
    ASSERT_TRUE(images.rx->waitFor(3));
    Card::destroyAll();
    // Taken only after destroyAll has returned, since images may still be added until then; a
    // later increase means a thread survived.
    uint64_t made = card->imagesMade(0);
    EXPECT_EQ(host.get("ClinkDevRoot.ClinkFeb[0].AxiVersion.FpgaVersion"), 0x01000300u)
        << "old card answers";
    EXPECT_EQ(card->imagesMade(0), made) << "its images stopped";
    // The fixture still holds the old card, so the new one cannot reuse its address and make this
    // comparison fail by chance.
    EXPECT_NE(Card::get(3), card) << "a new card stands behind the node";
}

// No destroyAll and a channel left open: the card's threads end at process exit.
TEST(SimProcessEnd, ExitWhileImagesFlow) {
    Card::get(3)->setFrameRate(0, 200);
    auto host = std::make_shared<Host>(3);
    // Never deleted, so the channel stays open until the process ends; the static pointer keeps it
    // reachable.
    static Channel *images = new Channel(3, 0x001);
    ASSERT_EQ(host->write("ClinkDevRoot.ClinkPcie.Application.AppLane[0].EventBuilder.Blowoff", 0),
              memory::Success);
    ASSERT_EQ(host->write("ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager."
                          "TriggerEventBuffer[0].MasterEnable",
                          1),
              memory::Success);
    // The test returns only once images are arriving, which leaves the threads busy when it ends.
    ASSERT_TRUE(images->rx->waitFor(2));
}

// A child forked while the card's images run has none of its threads: it exits at once.
TEST(SimProcessEnd, ForkedChildExits) {
    CardPtr card = Card::get(2);
    card->setFrameRate(0, 500);
    auto window = AxiMemMap::create("/dev/tarvik_2");
    // The addresses come from the compiled-in map by name. The rows pair with values by index:
    // Blowoff gets 0 first, then MasterEnable gets 1.
    const kavel::sim::MapRow *rows[] = {
        kavel::sim::AddrMap::compiledIn().find(
            "ClinkDevRoot.ClinkPcie.Application.AppLane[0].EventBuilder.Blowoff"),
        kavel::sim::AddrMap::compiledIn().find("ClinkDevRoot.ClinkPcie.Hsio.TimingRx."
                                               "TriggerEventManager.TriggerEventBuffer[0]."
                                               "MasterEnable")};
    uint32_t values[] = {0, 1};
    for (int i = 0; i < 2; ++i) {
        auto tran = memory::Transaction::create(rows[i]->address, 4,
                                                reinterpret_cast<uint8_t *>(&values[i]),
                                                memory::Write);
        window->doTransaction(tran);
        ASSERT_EQ(tran->wait(), memory::Success);
    }
    // Images must be under way before the fork, or the child would not inherit the state of
    // running threads.
    ASSERT_TRUE(card->waitImages(0, 3, 0, Deadline));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // std::exit runs the exit handlers and static destructors, which _exit would skip. Only the
    // forking thread exists in the child, so a handler that waited for a card thread would never
    // finish.
    if (child == 0) std::exit(0);
    int status = -1;
    // Polling with WNOHANG turns a hung child into a failed check; a blocking waitpid would hang
    // the test with it. The call returns 0 while the child still runs.
    EXPECT_TRUE(eventually([&] { return waitpid(child, &status, WNOHANG) == child; }));
    // Its exit code may be the leak checker's, which sees the parent's threads' memory.
    EXPECT_TRUE(WIFEXITED(status));
    // The parent's own threads are still running and are ended here, as this test has no fixture
    // to do it.
    Card::destroyAll();
}
