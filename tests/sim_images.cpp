// The simulated card's image path: gating by a lane's registers, what a super-frame holds and
// its stamps, settings, counters, dropped frames (a stalled channel's own only), error bytes, a
// dry pool and injected super-frames.
#include <gtest/gtest.h>

#include <ctime>
#include <iterator>
#include <memory>

#include "kavel/interfaces/memory/Constants.h"
#include "kavel/interfaces/stream/Helpers.h"
#include "kavel/protocols/batcher/CoreV1.h"
#include "kavel/sim/SuperFrame.h"
#include "sim_host.h"

using kavel::sim::Card;
using kavel::sim::CardPtr;
using kavel::sim::Record;
using namespace simtest;
namespace memory = kavel::interfaces::memory;

namespace {

// The lane number picks the TriggerEventBuffer row. The returned path is used with Host::write and
// Host::get, so its spelling must match the address map exactly.
std::string masterEnable(unsigned lane) {
    return "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager.TriggerEventBuffer[" +
           std::to_string(lane) + "].MasterEnable";
}

std::string builder(unsigned lane, const std::string &rel) {
    return "ClinkDevRoot.ClinkPcie.Application.AppLane[" + std::to_string(lane) +
           "].EventBuilder." + rel;
}

struct Parsed {
    uint8_t dest;
    std::vector<uint8_t> bytes;
};

// The records of a super-frame, parsed by the framework's batcher reader.
std::vector<Parsed> parse(const Received &frame) {
    // The collector keeps plain bytes while the batcher reader takes a frame, so the payload is
    // copied into a new frame first. Its payload size is set to the byte count before toFrame
    // fills it.
    auto pool = kavel::interfaces::stream::Pool::create();
    auto copy = pool->acceptReq(static_cast<uint32_t>(frame.payload.size()), true);
    copy->setPayload(static_cast<uint32_t>(frame.payload.size()));
    auto it = copy->begin();
    kavel::interfaces::stream::toFrame(it, static_cast<uint32_t>(frame.payload.size()),
                                       frame.payload.data());
    kavel::protocols::batcher::CoreV1 core;
    std::vector<Parsed> records;
    // A frame the reader refuses yields an empty list, which the callers catch by comparing the
    // record count before they index into it.
    if (!core.processFrame(copy)) return records;
    for (uint32_t i = 0; i < core.count(); ++i) {
        auto record = core.record(i);
        // The vector is sized up front because fromFrame writes through a raw pointer and cannot
        // grow it.
        Parsed p{record->dest(), std::vector<uint8_t>(record->size())};
        auto begin = record->begin();
        kavel::interfaces::stream::fromFrame(begin, record->size(), p.bytes.data());
        records.push_back(std::move(p));
    }
    return records;
}

// Reads four bytes with the lowest first: 78 56 34 12 gives 0x12345678. Each byte is widened to
// uint32_t before its shift, since a plain uint8_t would become a signed int and 0x80 << 24 would
// not fit it. Nothing checks the range, so the caller must know that at + 3 lies inside b.
uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

class SimImages : public ::testing::Test {
  protected:
    void SetUp() override {
        card = Card::get(0);
        host.reset(new Host(0));
        for (unsigned lane = 0; lane < 2; ++lane) {
            // The destination holds the lane in the bits from 8 up and 1 in the low byte for
            // images, so lane 1 listens on 0x101. Only lanes 0 and 1 get a collector here; a test
            // that needs more opens its own.
            images[lane].reset(new Channel(0, (lane << 8) | 1));
            card->setImageSize(lane, 16, 4);
            card->setFrameRate(lane, 200);
        }
    }
    // Channels and host go before the cards they are attached to. Destroying the cards also
    // matters to the next test: the power-up test reads registers without writing them first.
    void TearDown() override {
        for (auto &c : images) c.reset();
        host.reset();
        Card::destroyAll();
    }

    // (1, 0) opens a lane and (0, 1) closes it. A failed ASSERT here returns from gate only, so
    // the calling test is marked as failed but runs on.
    void gate(unsigned lane, uint64_t enable, uint64_t blowoff) {
        ASSERT_EQ(host->write(masterEnable(lane), enable), memory::Success);
        ASSERT_EQ(host->write(builder(lane, "Blowoff"), blowoff), memory::Success);
    }

    // Lane 1, always open, is the clock against which lane 0 is seen to stay quiet.
    void waitOtherLane(uint64_t frames) {
        // The target is relative to the count at the time of the call, so earlier frames do not
        // shorten the wait. If lane 1 is closed, this fails after the full Deadline.
        uint64_t base = card->imagesMade(1);
        ASSERT_TRUE(card->waitImages(1, base + frames, 0, Deadline));
    }

    CardPtr card;
    std::unique_ptr<Host> host;
    std::unique_ptr<Channel> images[2];
};

}  // namespace

TEST_F(SimImages, PowerUpHoldsEveryLaneClosed) {
    for (unsigned lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(host->get(masterEnable(lane)), 0u);
        EXPECT_EQ(host->get(builder(lane, "Blowoff")), 1u);
    }
}

TEST_F(SimImages, ImagesFlowOnlyWhileEnabledAndNotBlownOff) {
    // Lane 1 has to run before the loop, because waitOtherLane measures time by its frames.
    gate(1, 1, 0);
    struct Case {
        uint64_t enable;
        uint64_t blowoff;
        bool present;
        bool flows;
    };
    // Columns are enable, blowoff, present, flows. Only the fifth row lets images through; the
    // fourth differs from it just in the missing board. The last row closes the lane again, which
    // shows that a running lane stops too.
    const Case cases[] = {{0, 1, true, false},  {1, 1, true, false}, {0, 0, true, false},
                          {1, 0, false, false}, {1, 0, true, true},  {0, 0, true, false}};
    for (const Case &c : cases) {
        card->setBoardPresent(0, c.present);
        gate(0, c.enable, c.blowoff);
        if (c.flows) {
            EXPECT_TRUE(card->waitImages(0, card->imagesMade(0) + 3, 0, Deadline));
            continue;
        }
        waitOtherLane(2);  // a frame made before the gate closed is out by now
        // Read only after the settling wait. Both lanes have the same frame rate, so three more
        // frames on lane 1 leave lane 0 time to show itself if it were still open.
        uint64_t before = card->imagesMade(0);
        waitOtherLane(3);
        EXPECT_EQ(card->imagesMade(0), before) << c.enable << c.blowoff << c.present;
    }
    EXPECT_GE(images[0]->rx->count(), 3u);
}

TEST_F(SimImages, SuperFrameCarriesTimingRecordAndTestPattern) {
    struct Case {
        uint32_t bits;
        uint32_t bytesPerPixel;
    };
    // Depths up to 8 bits take one byte per pixel and larger ones two, so the 24 x 3 image is 72
    // bytes at 8 bits and 144 at 12.
    const Case cases[] = {{8, 1}, {12, 2}, {16, 2}, {5, 1}};
    for (const Case &c : cases) {
        card->setBitDepth(0, c.bits);
        card->setImageSize(0, 24, 3);
        // The collector keeps frames from one case to the next, so each case looks only at the
        // indexes from base on.
        size_t base = images[0]->rx->count();
        gate(0, 1, 0);
        ASSERT_TRUE(images[0]->rx->waitFor(base + 2));
        gate(0, 0, 1);
        std::vector<Received> got = images[0]->rx->frames();
        uint64_t pixel0[2], pulse[2];
        for (int k = 0; k < 2; ++k) {
            const Received &frame = got[base + k];
            EXPECT_EQ(frame.error, 0u);
            std::vector<Parsed> records = parse(frame);
            ASSERT_EQ(records.size(), 2u);
            ASSERT_EQ(records[0].dest, 0u);
            ASSERT_EQ(records[0].bytes.size(), kavel::sim::TimingRecordSize);
            ASSERT_EQ(records[1].dest, 2u);
            ASSERT_EQ(records[1].bytes.size(), 24u * 3u * c.bytesPerPixel);
            uint32_t nsec = le32(records[0].bytes, 8);
            uint32_t sec = le32(records[0].bytes, 12);
            // The pulse ID is compared whole with the low 17 bits of the nanoseconds, so the check
            // also requires it to be no larger than 0x1ffff.
            pulse[k] = le32(records[0].bytes, 0);
            EXPECT_EQ(nsec & 0x1ffff, pulse[k]);
            EXPECT_LT(nsec, 1000000000u);
            // The offset is 7305 days of 86400 seconds, which moves the zero of Unix time from
            // 1970 to the start of 1990. Two minutes of slack cover the delay between stamping and
            // checking.
            EXPECT_NEAR(double(sec), double(std::time(nullptr) - 631152000), 120.0);
            const std::vector<uint8_t> &px = records[1].bytes;
            // The first pixel serves as the frame number for the whole pattern. The loop below
            // starts at x = 0, y = 0, so it also checks that testPixel gives this number back
            // there.
            pixel0[k] = c.bytesPerPixel == 1 ? px[0] : uint64_t(px[0] | px[1] << 8);
            uint64_t frameNumber = pixel0[k];
            for (uint32_t y = 0; y < 3; ++y)
                for (uint32_t x = 0; x < 24; ++x) {
                    // Rows follow each other without padding: x = 5, y = 2 at two bytes per pixel
                    // is (2 * 24 + 5) * 2 = 106.
                    size_t at = (y * 24 + x) * c.bytesPerPixel;
                    uint32_t value =
                        c.bytesPerPixel == 1 ? px[at] : uint32_t(px[at] | px[at + 1] << 8);
                    ASSERT_EQ(value, kavel::sim::testPixel(x, y, frameNumber, c.bits)) << c.bits;
                }
        }
        EXPECT_EQ(pulse[1], pulse[0] + 1) << "the pulse ID counts up";
        // The mask lets the pattern wrap at the pixel depth: with 5 bits, 31 is followed by 0.
        EXPECT_EQ(pixel0[1], (pixel0[0] + 1) & ((1u << c.bits) - 1)) << "the pattern moves";
    }
}

TEST_F(SimImages, CountersCountAndReset) {
    gate(0, 1, 0);
    ASSERT_TRUE(images[0]->rx->waitFor(4));
    gate(0, 0, 1);
    // Waits until every image made has arrived. A frame still under way could otherwise raise a
    // counter after its reset and spoil the check for zero.
    ASSERT_TRUE(eventually([&] { return images[0]->rx->count() == card->imagesMade(0); }));
    const std::string vc = "ClinkDevRoot.ClinkPcie.Hsio.VyxRxVcMon[0].";
    const std::string pll = "ClinkDevRoot.ClinkFeb[0].";
    struct Case {
        std::string counter;
        std::string reset;
    };
    const Case cases[] = {
        {builder(0, "DataCnt[0]"), builder(0, "CntRst")},
        {builder(0, "TransactionCnt"), builder(0, "CntRst")},
        {vc + "FrameCnt[1]", vc + "CntRst"},
        {pll + "ClinkTop.Ch[0].FrameCount", pll + "ClinkTop.Ch[0].CntRst"},
        {pll + "TrigCtrl[0].TrigCnt", pll + "TrigCtrl[0].CntRst"},
        {"ClinkDevRoot.ClinkPcie.AxiPcieCore.DmaIbAxisMon.FrameCnt[1]",
         "ClinkDevRoot.ClinkPcie.AxiPcieCore.DmaIbAxisMon.CntRst"},
        {"ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager.TriggerEventBuffer[0].L0Count",
         "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager.TriggerEventBuffer[0]."
         "ResetCounters"},
    };
    // All counters are read before the first reset because rows share reset registers: resetting
    // DataCnt[0] would clear TransactionCnt as well.
    for (const Case &c : cases) EXPECT_GE(host->get(c.counter), 4u) << c.counter;
    for (const Case &c : cases) {
        ASSERT_EQ(host->write(c.reset, 1), memory::Success);
        ASSERT_EQ(host->write(c.reset, 0), memory::Success);
        EXPECT_EQ(host->get(c.counter), 0u) << c.counter;
    }
}

TEST_F(SimImages, StalledConsumerMakesTheCardDropAndCount) {
    card->setImageSize(0, 8, 8);
    card->setFrameRate(0, 2000);
    // The stall is set before the gate opens, so the very first frame already holds the receive
    // thread.
    images[0]->rx->stall(true);
    gate(0, 1, 0);
    ASSERT_TRUE(images[0]->rx->waitStalled());
    // Asks for five drops and sets no demand on the number of images made.
    ASSERT_TRUE(card->waitImages(0, 0, 5, Deadline));
    // Closing the lane before the release lets both counts settle: with 40 made and 5 dropped,
    // exactly 35 must arrive.
    gate(0, 0, 1);
    images[0]->rx->stall(false);
    // Every frame the card did not drop arrives once the consumer goes on.
    EXPECT_TRUE(eventually(
        [&] { return images[0]->rx->count() == card->imagesMade(0) - card->imagesDropped(0); }));
    EXPECT_EQ(card->peek("ClinkDevRoot.ClinkFeb[0].ClinkTop.Ch[0].DropCount"),
              card->imagesDropped(0));
    EXPECT_GT(images[0]->rx->count(), 0u);
}

TEST_F(SimImages, StalledChannelDropsOnlyItsOwnFrames) {
    card->setImageSize(0, 8, 8);
    card->setFrameRate(0, 2000);
    card->setImageSize(1, 8, 8);
    card->setFrameRate(1, 500);
    images[0]->rx->stall(true);
    gate(0, 1, 0);
    gate(1, 1, 0);
    ASSERT_TRUE(images[0]->rx->waitStalled());
    // Lane 0 drops once its queue is full; lane 1 goes on meanwhile, and the host can send.
    ASSERT_TRUE(card->waitImages(0, 0, 1, Deadline));
    // Lane 0 is still stalled during these 300 frames. If its full queue held up the card, this
    // wait would time out.
    ASSERT_TRUE(card->waitImages(1, card->imagesMade(1) + 300, 0, Deadline));
    EXPECT_EQ(card->imagesDropped(1), 0u);
    EXPECT_GT(images[0]->dma->rxDropCount(), 0u) << "dropped at its own queue";
    EXPECT_NE(images[1]->dma->acceptReq(64, true), nullptr);
    gate(0, 0, 1);
    gate(1, 0, 1);
    images[0]->rx->stall(false);
}

// Each of the four image lanes whose reader stalls holds at most a fifth of the card's buffers:
// the rest still carries the serial and register traffic of every lane.
TEST_F(SimImages, FourStalledLanesLeaveBuffersToSerialAndRegisters) {
    Channel lane2(0, 0x201), lane3(0, 0x301);
    Channel *lanes[] = {images[0].get(), images[1].get(), &lane2, &lane3};
    // Lets the stalls go on every way out, including a failed ASSERT. It is declared after lane2
    // and lane3 and so is destroyed before them, while the collectors it touches still exist.
    struct Release {
        Channel **lanes;
        ~Release() {
            for (unsigned lane = 0; lane < 4; ++lane) lanes[lane]->rx->stall(false);
        }
    } release{lanes};
    for (unsigned lane = 0; lane < 4; ++lane) {
        card->setImageSize(lane, 8, 8);
        card->setFrameRate(lane, 2000);
        lanes[lane]->rx->stall(true);
        gate(lane, 1, 0);
    }
    for (unsigned lane = 0; lane < 4; ++lane) {
        ASSERT_TRUE(lanes[lane]->rx->waitStalled());
        ASSERT_TRUE(card->waitImages(lane, 0, 1, Deadline)) << "lane " << lane << " drops";
    }
    for (unsigned lane = 0; lane < 4; ++lane) {
        const std::string scratch =
            "ClinkDevRoot.ClinkFeb[" + std::to_string(lane) + "].AxiVersion.ScratchPad";
        // Each lane gets its own value, 0x5a00 to 0x5a03, so an answer from another lane's
        // register would show.
        EXPECT_EQ(host->write(scratch, 0x5a00 + lane), memory::Success) << scratch;
        EXPECT_EQ(host->get(scratch), 0x5a00u + lane) << scratch;
        // A new channel for each lane starts with an empty collector, so the joined characters are
        // this reply alone. The comparison is polled because the reply may not be complete at
        // once.
        Channel serial(0, (lane << 8) | 2);
        serial.send(serialPayload("ID\r"));
        EXPECT_TRUE(eventually([&] { return charsOf(serial.rx->frames()) == "VYXSIM-CAM rev 1.0\r"; }))
            << "serial reply on lane " << lane;
    }
}

TEST(SimSuperFrame, PulseStampsStayWithinTheSecond) {
    struct Case {
        uint32_t nsec;
        uint64_t pulseId;
        uint32_t want;
    };
    // The low 17 bits of the stamp are replaced by the pulse ID. 999999999 with those bits cleared
    // is 999948288; adding 0x1ffdf gives 1000079327, past the second, so the stamp steps back by
    // 0x20000 to 999948255. With pulse ID 0 it fits as it is.
    const Case cases[] = {
        {0, 0x1ffdf, 0x1ffdf},
        {500000000, 3, (500000000u & ~0x1ffffu) | 3},
        {999999999, 0x1ffdf, ((999999999u & ~0x1ffffu) - 0x20000) | 0x1ffdf},
        {999999999, 0, 999948288},
    };
    for (const Case &c : cases) {
        uint32_t nsec = kavel::sim::pulseStampNsec(c.nsec, c.pulseId);
        EXPECT_EQ(nsec, c.want) << c.nsec << " " << c.pulseId;
        EXPECT_LT(nsec, 1000000000u);
        EXPECT_EQ(nsec & 0x1ffff, c.pulseId);
    }
}

TEST_F(SimImages, FramesCarryTheSetErrorCode) {
    card->setFrameError(0, 0x80);
    gate(0, 1, 0);
    ASSERT_TRUE(images[0]->rx->waitFor(2));
    gate(0, 0, 1);
    for (const Received &frame : images[0]->rx->frames()) EXPECT_EQ(frame.error, 0x80u);
}

TEST_F(SimImages, DryPoolDropsFramesAndRefusesTheHost) {
    // The pool is dried before the gate opens, so no frame can get a buffer and the collector must
    // stay empty.
    card->setPoolDry(true);
    gate(0, 1, 0);
    ASSERT_TRUE(card->waitImages(0, 0, 3, Deadline));
    EXPECT_EQ(images[0]->rx->count(), 0u);
    EXPECT_EQ(images[0]->dma->acceptReq(64, true), nullptr);
    card->setPoolDry(false);
    EXPECT_NE(images[0]->dma->acceptReq(64, true), nullptr);
    // The gate was never closed, so the lane has to recover by itself once buffers are back.
    EXPECT_TRUE(images[0]->rx->waitFor(2));
}

TEST_F(SimImages, InjectedSuperFramesArriveAsCrafted) {
    // The nanoseconds, 786431, carry the pulse ID 0x1ffff in their low 17 bits, as the camera's
    // own stamps do.
    Record timing = kavel::sim::timingRecord(1000, 5u << 17 | 0x1ffff, 0x1ffff);
    Record image = kavel::sim::imageRecord(4, 2, 12, 3);
    Record event1{1, 0x11, 0x22, {1, 2, 3}};
    Record event3{3, 0, 0, {9}};
    struct Case {
        std::vector<Record> records;
        uint32_t error;
    };
    // Apart from the last row, these are mixes the camera tests above do not expect: a record
    // missing, a record doubled, or other destinations. The last has the usual two records but a
    // non-zero error.
    const Case cases[] = {
        {{timing}, 0},
        {{image}, 0},
        {{timing, image, image}, 0},
        {{timing, timing, image}, 0},
        {{event1, event3}, 0},
        {{timing, image}, 0x01},
    };
    for (const Case &c : cases) ASSERT_TRUE(card->injectSuperFrame(0, c.records, c.error));
    ASSERT_TRUE(images[0]->rx->waitFor(std::size(cases)));
    std::vector<Received> got = images[0]->rx->frames();
    // No gate is opened in this test, so the collector holds only injected frames, and frame i is
    // compared with case i in the order of injection.
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got[i].error, cases[i].error) << i;
        std::vector<Parsed> records = parse(got[i]);
        ASSERT_EQ(records.size(), cases[i].records.size()) << i;
        for (size_t r = 0; r < records.size(); ++r) {
            EXPECT_EQ(records[r].dest, cases[i].records[r].dest) << i;
            EXPECT_EQ(records[r].bytes, cases[i].records[r].payload) << i;
        }
    }
    EXPECT_EQ(card->imagesMade(0), 0u) << "injection is not the lane's camera";
}
