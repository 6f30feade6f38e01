// The register protocol engine over a DMA channel of the loopback card: round trips,
// responses out of order, time-outs and malformed responses.
#include <gtest/gtest.h>

#include <thread>

#include "kavel/GeneralError.h"
#include "kavel/hardware/axi/AxiStreamDma.h"
#include "kavel/interfaces/memory/Block.h"
#include "kavel/interfaces/memory/Variable.h"
#include "kavel/protocols/wbx/WbxV3.h"
#include "kavel_loopback.h"

using namespace kavelTest;
using kavel::hardware::axi::AxiStreamDma;
using kavel::hardware::axi::AxiStreamDmaPtr;
using kavel::protocols::wbx::WbxV3;
using kavel::protocols::wbx::WbxV3Header;
using kavel::protocols::wbx::WbxV3Ptr;

namespace {

// The fixture opens its channel on this destination, and the tests inject their hand-made
// responses there.
const uint32_t RegDest = 0x100;

// A front-end board behind the register channel: a word memory answering requests, which it
// may hold back and answer later in any order, or never.
class Board {
  public:
    // The handler captures this, so the board has to outlive the last request written to the card.
    explicit Board(LoopbackCard &card) : card_(card) {
        card.onWrite([this](uint32_t dest, stream::FramePtr request) { take(dest, request); });
    }

    // Applies to requests that arrive from now on. Those already held stay held until
    // answerHeldReversed() or takeHeld() collects them.
    void holdBack(bool hold) {
        std::lock_guard<std::mutex> guard(mtx_);
        hold_ = hold;
    }

    // Waits until at least n requests are held, and returns false after 20 seconds so that a
    // missing request fails the test instead of hanging it.
    bool waitHeld(size_t n) {
        std::unique_lock<std::mutex> lock(mtx_);
        return cond_.wait_for(lock, std::chrono::seconds(20), [&] { return held_.size() >= n; });
    }

    // Answers the held requests, newest first.
    void answerHeldReversed() {
        // The list is swapped out under the mutex and answered without it, because answer() takes
        // the same non-recursive mutex in response().
        std::vector<std::pair<uint32_t, stream::FramePtr>> held;
        {
            std::lock_guard<std::mutex> guard(mtx_);
            held.swap(held_);
        }
        for (auto it = held.rbegin(); it != held.rend(); ++it) answer(it->first, it->second);
    }

    // Hands the held requests to the caller and leaves the list empty; the board itself will not
    // answer them any more.
    std::vector<std::pair<uint32_t, stream::FramePtr>> takeHeld() {
        std::lock_guard<std::mutex> guard(mtx_);
        std::vector<std::pair<uint32_t, stream::FramePtr>> held;
        held.swap(held_);
        return held;
    }

    // An address never written reads as zero, because the map's operator[] creates the entry.
    uint32_t word(uint64_t address) {
        std::lock_guard<std::mutex> guard(mtx_);
        return words_[address];
    }

    // The response that this board would give to request.
    std::vector<uint8_t> response(const stream::FramePtr &request) {
        // The request's header is read, kept unchanged and written into the response, which is how
        // the response carries the values that the engine matches against its transaction.
        WbxV3Header header;
        EXPECT_TRUE(WbxV3::readHeader(request, header));
        std::vector<uint8_t> bytes(WbxV3::HeaderSize);
        std::lock_guard<std::mutex> guard(mtx_);
        // A write is carried out on the board's memory here, so building the response has a side
        // effect, and a held write shows in word() only once it is answered. Its response is the
        // bare header.
        if (header.type == memory::Write) {
            // The data words follow the header, and header.size counts their bytes: a size of 8
            // gives two words, at address and address + 4.
            stream::FrameIterator it = request->begin() + int32_t(WbxV3::HeaderSize);
            for (uint32_t i = 0; i < header.size / 4; ++i) {
                uint32_t value = 0;
                stream::fromFrame(it, 4, &value);
                words_[header.address + 4 * i] = value;
            }
        } else {
            for (uint32_t i = 0; i < header.size / 4; ++i) {
                uint32_t value = words_[header.address + 4 * i];
                // Least significant byte first: 77 goes out as 4D 00 00 00.
                for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(value >> (8 * b)));
            }
        }
        // writeHeader works on a frame, so a scratch frame is laid over the vector's own storage
        // and the header lands directly in bytes. The data must be complete before this, since
        // growing the vector could move its storage and leave the buffer pointing at the old one.
        stream::FramePtr scratch = stream::Frame::create();
        scratch->appendBuffer(std::make_shared<stream::Buffer>(nullptr, bytes.data(), 0,
                                                               uint32_t(bytes.size())));
        scratch->setPayload(uint32_t(bytes.size()));
        WbxV3::writeHeader(scratch, header);
        return bytes;
    }

    void answer(uint32_t dest, const stream::FramePtr &request) {
        card_.deliver(dest, card_.frameOf(response(request)));
    }

  private:
    // Decides under the mutex whether to hold the request, but answers after releasing it, since
    // response() locks it again. The held frame pointers keep the requests readable for a later
    // answer.
    void take(uint32_t dest, const stream::FramePtr &request) {
        {
            std::lock_guard<std::mutex> guard(mtx_);
            if (hold_) {
                held_.emplace_back(dest, request);
                cond_.notify_all();
                return;
            }
        }
        answer(dest, request);
    }

    LoopbackCard &card_;
    std::mutex mtx_;
    std::condition_variable cond_;
    bool hold_ = false;
    std::vector<std::pair<uint32_t, stream::FramePtr>> held_;
    std::map<uint64_t, uint32_t> words_;
};

// Wires a channel and a protocol engine to each other in both directions: received frames go to
// the engine, and its requests go out through the channel to the board. Each test gets a new set,
// so the counters start from zero.
class KavelWbx : public ::testing::Test {
  protected:
    KavelWbx() : node_("/kavel-test/wbx"), board_(node_.card()) {
        channel_ = AxiStreamDma::create(node_.path(), RegDest, true);
        engine_ = WbxV3::create();
        channel_->addSlave(engine_);
        engine_->addSlave(channel_);
    }
    // Both are stopped while board_ and node_ still exist, so no request or response is under way
    // when the members are destroyed. Releasing the pointers would not be enough, as channel and
    // engine refer to each other.
    ~KavelWbx() override {
        engine_->stop();
        channel_->stop();
    }

    // Makes one 32-bit read-write register with a 4-byte block of its own, so each access to a
    // variable becomes one transaction with the engine.
    memory::VariablePtr variable(const std::string &name, uint64_t address) {
        memory::VariablePtr var = memory::Variable::create(name, "RW", 0, 0, address, {0}, {32},
                                                           false, true, true, true, memory::UInt,
                                                           false, false, 0, 0, 0, 0, 0);
        memory::BlockPtr block = memory::Block::create(address, 4);
        memory::SlavePtr slave = engine_;
        *block >> slave;
        block->setEnable(true);
        block->addVariables({var});
        // The caller gets only the variable, so the fixture keeps the block for the length of the
        // test.
        blocks_.push_back(block);
        return var;
    }

    // Declared first because board_ is constructed from its card; members are destroyed in the
    // opposite order.
    LoopbackAttachment node_;
    Board board_;
    AxiStreamDmaPtr channel_;
    WbxV3Ptr engine_;
    std::vector<memory::BlockPtr> blocks_;
};

}  // namespace

TEST_F(KavelWbx, RoundTrip) {
    EXPECT_DOUBLE_EQ(0.5, engine_->getTimeout());
    memory::VariablePtr scratch = variable("Feb.ScratchPad", 0x4000);
    scratch->setUInt(0xDEADBEEF);
    // The board's memory can be checked at once because setUInt returns only after the write has
    // been answered.
    EXPECT_EQ(0xDEADBEEFu, board_.word(0x4000));
    EXPECT_EQ(0xDEADBEEFu, scratch->getUInt());
    EXPECT_EQ(0u, engine_->pendingCount());
    EXPECT_EQ(0u, engine_->droppedCount());
}

TEST_F(KavelWbx, ResponsesOutOfOrderFindTheirTransactions) {
    memory::VariablePtr a = variable("Feb.A", 0x10);
    memory::VariablePtr b = variable("Feb.B", 0x20);
    a->setUInt(111);
    b->setUInt(222);
    // The two writes above were answered at once; from here on the reads are held.
    board_.holdBack(true);
    uint64_t gotA = 0, gotB = 0;
    // getUInt blocks until its response arrives, so two reads in flight need two threads.
    std::thread readA([&] { gotA = a->getUInt(); });
    std::thread readB([&] { gotB = b->getUInt(); });
    ASSERT_TRUE(board_.waitHeld(2));
    // The later request is answered first. An engine that matched responses by order of arrival
    // would hand 222 to the reader of A and 111 to the reader of B.
    board_.answerHeldReversed();
    readA.join();
    readB.join();
    EXPECT_EQ(111u, gotA);
    EXPECT_EQ(222u, gotB);
    EXPECT_EQ(0u, engine_->droppedCount());
}

TEST_F(KavelWbx, AbsentBoardTimesOutAndLateAnswersAreDropped) {
    // 50 ms instead of the default half second keeps the wait for the missing answer short.
    engine_->setTimeout(0.05);
    memory::VariablePtr var = variable("Feb.Absent", 0x30);
    board_.holdBack(true);
    // Caught by hand rather than with EXPECT_THROW so that the message can be checked to name a
    // timeout and not some other error.
    try {
        var->getUInt();
        FAIL() << "a read without answer passed";
    } catch (const kavel::GeneralError &error) {
        EXPECT_NE(std::string::npos, std::string(error.what()).find("Timeout")) << error.what();
    }
    EXPECT_EQ(0u, engine_->pendingCount());
    auto held = board_.takeHeld();
    ASSERT_EQ(1u, held.size());
    // A well-formed answer, but its transaction has already expired and left the pending set. The
    // frame after it is a bare header of zeros that belongs to no request.
    board_.answer(held[0].first, held[0].second);
    node_.card().deliver(RegDest, node_.card().frameOf(std::vector<uint8_t>(WbxV3::HeaderSize)));
    // The next transaction's answer queues behind both, so by its end both are counted.
    board_.holdBack(false);
    var->setUInt(9);
    EXPECT_EQ(2u, engine_->droppedCount());
    EXPECT_EQ(9u, var->getUInt());
}

TEST_F(KavelWbx, MalformedResponsesAreDroppedAndCounted) {
    // The stored 77 is what the read has to return in the end, whatever arrives before the good
    // response.
    memory::VariablePtr var = variable("Feb.Reg", 0x40);
    var->setUInt(77);
    board_.holdBack(true);
    uint64_t got = 0;
    std::thread reader([&] { got = var->getUInt(); });
    ASSERT_TRUE(board_.waitHeld(1));
    auto held = board_.takeHeld();
    // Built from the request actually held, so that its header fits the waiting transaction and
    // each bad copy below differs from a valid answer in its data and one further point.
    std::vector<uint8_t> good = board_.response(held[0].second);
    // The bad responses carry other data, so that one taken shows in the value read.
    std::vector<uint8_t> other = good;
    // Turns the first data byte from 0x4D into 0xB2, so a bad response taken by mistake would give
    // 178 instead of 77.
    other[WbxV3::HeaderSize] ^= 0xFF;

    std::vector<std::vector<uint8_t>> bad;
    bad.push_back(std::vector<uint8_t>(other.begin(), other.begin() + 7));      // short header
    bad.push_back(std::vector<uint8_t>(other.begin(), other.end() - 1));        // short data
    std::vector<uint8_t> longer = other;
    longer.push_back(0);
    bad.push_back(longer);                                                      // extra byte
    std::vector<uint8_t> version = other;
    version[5] = 2;
    bad.push_back(version);                                                     // wrong version
    std::vector<uint8_t> size = other;
    // The header now announces 8 bytes while 4 bytes of data follow.
    size[16] = 8;
    bad.push_back(size);                                                        // wrong size
    std::vector<uint8_t> address = other;
    // Changes the low address byte from 0x40 to 0x44, the neighbouring word.
    address[8] ^= 4;
    bad.push_back(address);                                                     // wrong address
    std::vector<uint8_t> type = other;
    type[4] = uint8_t(memory::Verify);
    bad.push_back(type);                                                        // wrong type
    for (const auto &bytes : bad) node_.card().deliver(RegDest, node_.card().frameOf(bytes));
    stream::FramePtr flagged = node_.card().frameOf(other);
    // The length and header of this frame are right; only the error flag set on the frame itself
    // marks it as bad.
    flagged->setError(0x01);
    node_.card().deliver(RegDest, flagged);
    // Sent last on the same channel, so all the bad frames have been handled when the reader
    // wakes. It also shows that a dropped response leaves the transaction pending.
    node_.card().deliver(RegDest, node_.card().frameOf(good));
    reader.join();
    EXPECT_EQ(77u, got);
    // Seven malformed byte strings and the flagged frame make 8.
    EXPECT_EQ(bad.size() + 1, engine_->droppedCount());
}

TEST_F(KavelWbx, ErrorResultRaises) {
    memory::VariablePtr var = variable("Feb.Bad", 0x50);
    // This handler answers in the board's place, so no request reaches the board's memory. It
    // echoes the header with only the result changed, and the engine therefore finds the
    // transaction and fails it at once instead of letting it time out.
    node_.card().onWrite([&](uint32_t dest, stream::FramePtr request) {
        WbxV3Header header;
        WbxV3::readHeader(request, header);
        header.result = uint8_t(memory::BusError);
        stream::FramePtr response = node_.card().frameOf(std::vector<uint8_t>(WbxV3::HeaderSize));
        WbxV3::writeHeader(response, header);
        node_.card().deliver(dest, response);
    });
    try {
        var->setUInt(1);
        FAIL() << "a refused write passed";
    } catch (const kavel::GeneralError &error) {
        EXPECT_NE(std::string::npos, std::string(error.what()).find("Bus error")) << error.what();
    }
    // The read gets the same bare header without data, and the error result raises here too.
    EXPECT_THROW(var->getUInt(), kavel::GeneralError);
    // A stopped engine refuses a new access with an error.
    engine_->stop();
    EXPECT_THROW(var->getUInt(), kavel::GeneralError);
}
