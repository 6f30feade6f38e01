// Frames, buffers, iterators, frame locks and DMA channels with their receive threads.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "kavel/GeneralError.h"
#include "kavel/hardware/axi/AxiMemMap.h"
#include "kavel/hardware/axi/AxiStreamDma.h"
#include "kavel/interfaces/stream/FrameLock.h"
#include "kavel/interfaces/stream/Master.h"
#include "kavel/protocols/wbx/WbxV3.h"
#include "kavel_loopback.h"

using namespace kavelTest;
using kavel::hardware::axi::AxiMemMap;
using kavel::hardware::axi::AxiStreamDma;
using kavel::hardware::axi::AxiStreamDmaPtr;

namespace {

// Each byte is 7i + 1 modulo 256, so the values run 1, 8, 15 and so on. Since 7 is odd, a value
// comes back only after 256 bytes, and a piece copied from the wrong offset of a short frame shows
// up in a comparison.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + 1);
    return bytes;
}

// Records what reaches it, on which thread, optionally running a hook per frame.
class Recorder : public stream::Slave {
  public:
    // Runs on the thread that delivers the frame and keeps the frame locked until it returns, hook
    // included. The latch counts last, so a test woken by got sees the recorded value and all that
    // the hook did. A hook that throws skips the count, though its value is already recorded.
    void acceptFrame(stream::FramePtr frame) override {
        stream::FrameLockPtr lock = frame->lock();
        // Starts at zero because a frame with fewer than four bytes fills only part of it.
        uint32_t first = 0;
        stream::FrameIterator it = frame->begin();
        stream::fromFrame(it, 4, &first);
        {
            // The guard's scope ends before the hook runs, so a slow hook, or one that calls
            // values(), does not meet a held mutex.
            std::lock_guard<std::mutex> guard(mtx_);
            values_.push_back(first);
            threads_.insert(std::this_thread::get_id());
        }
        if (hook) hook(frame);
        got.add();
    }
    // Returns a copy made under the mutex, since the receive thread may append while the test
    // reads.
    std::vector<uint32_t> values() {
        std::lock_guard<std::mutex> guard(mtx_);
        return values_;
    }
    std::set<std::thread::id> threads() {
        std::lock_guard<std::mutex> guard(mtx_);
        return threads_;
    }
    // Read without the mutex, so the tests here set it before they add the recorder to a channel.
    std::function<void(const stream::FramePtr &)> hook;
    Latch got;

  private:
    std::mutex mtx_;
    std::vector<uint32_t> values_;
    std::set<std::thread::id> threads_;
};

// Stores n in host byte order, the order in which Recorder copies the four bytes back into an
// integer.
stream::FramePtr numbered(LoopbackCard &card, uint32_t n) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &n, 4);
    return card.frameOf(bytes);
}

}  // namespace

TEST(KavelStream, IteratorWalksPiecesAcrossBuffers) {
    stream::PoolPtr pool = stream::Pool::create(16, 8);
    stream::FramePtr frame = pool->acceptReq(50, true);
    ASSERT_TRUE(frame);
    // 50 bytes in 16-byte buffers round up to four buffers, 64 bytes in all. With a payload of 50
    // that leaves 14 bytes available.
    EXPECT_EQ(4u, frame->bufferCount());
    EXPECT_EQ(64u, frame->getSize());
    frame->setPayload(50);
    EXPECT_EQ(14u, frame->getAvailable());
    std::vector<uint8_t> bytes = pattern(50);
    stream::FrameIterator in = frame->begin();
    EXPECT_EQ(50u, stream::toFrame(in, 50, bytes.data()));
    // toFrame moves the iterator it is given, so after 50 bytes it stands at the end of the
    // payload.
    EXPECT_TRUE(in == frame->end());

    std::vector<uint32_t> pieces;
    std::vector<uint8_t> copy;
    stream::FrameIterator it;
    // An iterator that belongs to no frame reports nothing left, so a loop like the one below
    // would end at once on it.
    EXPECT_EQ(0u, it.remBuffer());
    it = frame->begin();
    // remBuffer counts the bytes that lie contiguously from the iterator on, bounded by both the
    // buffer and the payload. The last piece is therefore 2 and not 16, and the zero at the end of
    // the payload stops the loop.
    for (uint32_t piece = it.remBuffer(); piece; piece = it.remBuffer()) {
        pieces.push_back(piece);
        copy.insert(copy.end(), it.ptr(), it.ptr() + piece);
        it += int32_t(piece);
    }
    EXPECT_EQ((std::vector<uint32_t>{16, 16, 16, 2}), pieces);
    EXPECT_EQ(bytes, copy);
    EXPECT_EQ(50, frame->end() - frame->begin());

    // Offset 20 is 4 bytes into the second buffer, which leaves 12 of its 16 bytes.
    stream::FrameIterator mid = frame->begin() + 20;
    EXPECT_EQ(20, mid - frame->begin());
    EXPECT_EQ(12u, mid.remBuffer());
    EXPECT_EQ(bytes[20], *mid);
    // Moving past the end stops at the end, offset 50, rather than at 1020. That is why stepping
    // back 35 lands on 15, the last byte of the first buffer with one byte remaining, and the
    // increment after it crosses into the second buffer.
    mid += 1000;
    EXPECT_TRUE(mid == frame->end());
    mid -= 35;
    EXPECT_EQ(bytes[15], *mid);
    EXPECT_EQ(1u, mid.remBuffer());
    ++mid;
    EXPECT_EQ(bytes[16], *mid);
    EXPECT_EQ(16u, mid.remBuffer());
}

TEST(KavelStream, FromFrameStopsAtTheEndOfTheFrame) {
    stream::PoolPtr pool = stream::Pool::create(16, 8);
    stream::FramePtr frame = pool->acceptReq(40, true);
    frame->setPayload(20);
    std::vector<uint8_t> bytes = pattern(20);
    stream::FrameIterator in = frame->begin();
    stream::toFrame(in, 20, bytes.data());

    // From offset 14 of a 20-byte payload only 6 bytes can be read: 2 from the first buffer and 4
    // from the second.
    stream::FrameIterator it = frame->begin() + 14;
    uint8_t out[10];
    // The filler 0xEE does not occur in the first 20 pattern bytes, so the last four places of out
    // show whether a short read wrote beyond the 6 bytes it reported.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(6u, stream::fromFrame(it, 10, out));
    EXPECT_TRUE(std::equal(bytes.begin() + 14, bytes.end(), out));
    for (int i = 6; i < 10; ++i) EXPECT_EQ(0xEE, out[i]);
    // The iterator now stands at the end of the payload. Both directions move nothing there, even
    // though the buffers still have room; writing more would first need a larger payload.
    EXPECT_EQ(0u, stream::fromFrame(it, 4, out));
    EXPECT_EQ(0u, stream::toFrame(it, 4, out));
    // The request for 40 bytes got three buffers, 48 bytes, so 49 is the first payload that cannot
    // fit.
    EXPECT_THROW(frame->setPayload(49), kavel::GeneralError);
}

TEST(KavelStream, PoolIsBoundedAndTakesBuffersBack) {
    stream::PoolPtr pool = stream::Pool::create(100, 5);
    stream::FramePtr a = pool->acceptReq(250, true);
    ASSERT_TRUE(a);
    EXPECT_EQ(3u, pool->buffersInUse());
    // 300 bytes need three buffers and two are free. The request returns null, counts as refused
    // and keeps no buffer, which the next request proves by getting both of the free ones.
    EXPECT_FALSE(pool->acceptReq(300, true));
    EXPECT_EQ(1u, pool->refusedCount());
    stream::FramePtr b = pool->acceptReq(200, true);
    ASSERT_TRUE(b);
    EXPECT_EQ(5u, pool->buffersInUse());
    // Dropping the last reference to a frame gives its buffers back at once: 5 in use less 3
    // leaves 2, so the 300 bytes refused before now fit.
    a.reset();
    EXPECT_EQ(2u, pool->buffersInUse());
    stream::FramePtr c = pool->acceptReq(300, true);
    EXPECT_TRUE(c);
    b.reset();
    c.reset();
    EXPECT_EQ(0u, pool->buffersInUse());
}

TEST(KavelStream, NoCardBehindAPathThrows) {
    EXPECT_THROW(AxiStreamDma::create("/nonexistent/kavel_nocard", 1, true), kavel::GeneralError);
    EXPECT_THROW(AxiMemMap::create("/nonexistent/kavel_nocard"), kavel::GeneralError);
    LoopbackAttachment node("/kavel-test/refusing");
    // Here the card exists but turns down one destination, so creation has to fail on the open of
    // the destination and not on the path.
    node.card().refuse(0x102);
    EXPECT_THROW(AxiStreamDma::create(node.path(), 0x102, true), kavel::GeneralError);
}

TEST(KavelStream, ReceiveThreadDeliversInOrderOnItsOwnThread) {
    LoopbackAttachment node("/kavel-test/order");
    AxiStreamDmaPtr channel = AxiStreamDma::create(node.path(), 0x201, true);
    auto recorder = std::make_shared<Recorder>();
    channel->addSlave(recorder);
    const uint32_t count = 2000;
    // n advances only when the card has taken the frame. A failed attempt sends the same number
    // again, so neither a gap nor a duplicate can come from the sender.
    for (uint32_t n = 0; n < count;) {
        stream::FramePtr frame = numbered(node.card(), n);
        if (frame && node.card().deliver(0x201, frame)) {
            ++n;
            continue;
        }
        // Pool or queue full: let the receiver catch up.
        recorder->got.waitFor(recorder->got.count() + 1);
    }
    ASSERT_TRUE(recorder->got.waitFor(count));
    std::vector<uint32_t> values = recorder->values();
    ASSERT_EQ(count, values.size());
    // Comparing each position catches lost, repeated and swapped frames, which the count alone
    // would not.
    for (uint32_t n = 0; n < count; ++n) ASSERT_EQ(n, values[n]);
    std::set<std::thread::id> threads = recorder->threads();
    ASSERT_EQ(1u, threads.size());
    EXPECT_NE(std::this_thread::get_id(), *threads.begin());
    // Attempts that the card turned down do not add to the channel's count.
    EXPECT_EQ(count, channel->rxCount());
    // This drops the test's reference to the channel, after which its destination no longer takes
    // frames.
    channel.reset();
    EXPECT_FALSE(node.card().deliver(0x201, numbered(node.card(), 0)));
}

// A slave's error, the framework's or another standard exception, ends neither the process nor
// the receive thread: the next frame still arrives.
TEST(KavelStream, ReceiveThreadGoesOnAfterASlaveThrows) {
    LoopbackAttachment node("/kavel-test/throwing");
    AxiStreamDmaPtr channel = AxiStreamDma::create(node.path(), 0x202, true);
    auto recorder = std::make_shared<Recorder>();
    uint32_t calls = 0;
    recorder->hook = [&calls](const stream::FramePtr &) {
        ++calls;
        // Both throws leave acceptFrame before got.add(), but after the value was recorded. Frames
        // 1 and 2 therefore appear in values() without being counted.
        if (calls == 1) throw kavel::GeneralError::create("Test", "slave refuses frame %u", calls);
        if (calls == 2) throw std::runtime_error("slave refuses the frame");
    };
    channel->addSlave(recorder);
    for (uint32_t n = 1; n <= 3; ++n)
        ASSERT_TRUE(node.card().deliver(0x202, numbered(node.card(), n)));
    // Only the third frame reaches the latch, so a count of 1 means that all three have been
    // handled and that calls is no longer being written.
    ASSERT_TRUE(recorder->got.waitFor(1));
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), recorder->values());
    EXPECT_EQ(3u, calls);
}

TEST(KavelStream, FrameStaysLockedForTheWholeAcceptFrame) {
    LoopbackAttachment node("/kavel-test/lock");
    AxiStreamDmaPtr channel = AxiStreamDma::create(node.path(), 1, true);
    auto recorder = std::make_shared<Recorder>();
    std::atomic<bool> lockerHasLock(false);
    Latch lockerStarted;
    Latch lockerLocked;
    std::thread locker;
    // Starts as true so that the final check fails if the hook never ran.
    bool lockedDuringAccept = true;
    recorder->hook = [&](const stream::FramePtr &frame) {
        stream::FrameLockPtr again = frame->lock();  // recursive on the receiving thread
        // The frame is captured by value: the locker thread may get its lock only after
        // acceptFrame has returned and needs its own reference until then.
        locker = std::thread([&, frame] {
            lockerStarted.add();
            stream::FrameLockPtr lock = frame->lock();
            lockerHasLock = true;
            lockerLocked.add();
        });
        // Waiting for the thread to run first keeps its start-up time out of the 200 ms below.
        lockerStarted.waitFor(1);
        // The locker must still be blocked when this wait runs out, so the expected result is
        // false. The receiving thread holds the frame's lock twice here, once in Recorder and once
        // in this hook.
        lockedDuringAccept = lockerLocked.waitFor(1, std::chrono::milliseconds(200));
    };
    channel->addSlave(recorder);
    ASSERT_TRUE(node.card().deliver(1, numbered(node.card(), 7)));
    ASSERT_TRUE(recorder->got.waitFor(1));
    // Once acceptFrame has returned, both locks are released and the locker gets through.
    EXPECT_TRUE(lockerLocked.waitFor(1));
    locker.join();
    EXPECT_FALSE(lockedDuringAccept);
    EXPECT_TRUE(lockerHasLock);
}

TEST(KavelStream, MasterSendsThroughTheChannelAndTheNewestChannelReceives) {
    LoopbackAttachment node("/kavel-test/newest");
    AxiStreamDmaPtr older = AxiStreamDma::create(node.path(), 2, true);
    auto olderRecorder = std::make_shared<Recorder>();
    older->addSlave(olderRecorder);
    AxiStreamDmaPtr newer = AxiStreamDma::create(node.path(), 2, true);
    auto newerRecorder = std::make_shared<Recorder>();
    newer->addSlave(newerRecorder);

    auto master = stream::Master::create();
    // A master without a slave has nobody to ask for a frame and returns null.
    EXPECT_FALSE(master->reqFrame(8, true));
    master->addSlave(newer);
    // The request goes to the channel added as slave. It asks for 8 bytes of room, and the payload
    // set below uses 4 of them.
    stream::FramePtr frame = master->reqFrame(8, true);
    ASSERT_TRUE(frame);
    frame->setPayload(4);
    uint32_t value = 0xC0FFEE;
    stream::FrameIterator it = frame->begin();
    stream::toFrame(it, 4, &value);
    master->sendFrame(frame);
    ASSERT_TRUE(newerRecorder->got.waitFor(1));
    EXPECT_EQ(std::vector<uint32_t>{0xC0FFEE}, newerRecorder->values());
    // Both channels are open on destination 2, yet the frame arrives only at the one created last.
    EXPECT_EQ(0u, olderRecorder->got.count());

    // After stop() the channel object still exists as the master's slave, but sending through it
    // raises an error instead of losing the frame silently.
    newer->stop();
    EXPECT_THROW(master->sendFrame(frame), kavel::GeneralError);
}

TEST(KavelStream, SlaveMayDropTheLastChannelReferenceInsideAcceptFrame) {
    LoopbackAttachment node("/kavel-test/selfdrop");
    // The test's own reference keeps the recorder alive when the channel goes, since acceptFrame
    // still has to count the frame after the hook returns.
    auto recorder = std::make_shared<Recorder>();
    std::mutex mtx;
    AxiStreamDmaPtr channel = AxiStreamDma::create(node.path(), 3, true);
    recorder->hook = [&](const stream::FramePtr &) {
        // Declared before the guard, so it is destroyed after it: the mutex is already free when
        // the reference is released, on the receive thread and inside the channel's own call to
        // its slave.
        AxiStreamDmaPtr last;
        std::lock_guard<std::mutex> guard(mtx);
        last.swap(channel);
    };
    channel->addSlave(recorder);
    {
        // Holding the mutex keeps the hook from taking the channel until deliver() has returned.
        std::lock_guard<std::mutex> guard(mtx);
        ASSERT_TRUE(node.card().deliver(3, numbered(node.card(), 1)));
    }
    ASSERT_TRUE(recorder->got.waitFor(1));
    std::lock_guard<std::mutex> guard(mtx);
    EXPECT_FALSE(channel);
}

// A channel's queue holds at most a fifth of the card's buffers, but an empty queue takes one
// frame of any size: a 2048 x 2048 16-bit image from 512 buffers of 64 KiB still arrives.
TEST(KavelStream, EmptyQueueTakesAFrameBeyondItsShareOfThePool) {
    auto card = std::make_shared<LoopbackCard>(0x10000, 512);
    LoopbackAttachment node("/kavel-test/large", card);
    AxiStreamDmaPtr channel = AxiStreamDma::create(node.path(), 0x001, true);
    auto recorder = std::make_shared<Recorder>();
    uint32_t payload = 0;
    recorder->hook = [&](const stream::FramePtr &frame) { payload = frame->getPayload(); };
    channel->addSlave(recorder);
    const uint32_t size = 2048 * 2048 * 2;
    const std::vector<uint8_t> bytes = pattern(size);
    stream::FramePtr frame = card->frameOf(bytes);
    ASSERT_TRUE(frame);
    // 8,388,608 bytes fill 128 buffers of 64 KiB, while a fifth of 512 is 102. The assertion keeps
    // the test meaningful if the sizes are changed.
    ASSERT_GT(frame->bufferCount(), card->pool()->bufferCount() / 5);
    // Moving the pointer hands over the test's reference, so the queue and the receiver alone
    // decide how long the buffers stay in use.
    ASSERT_TRUE(card->deliver(0x001, std::move(frame)));
    ASSERT_TRUE(recorder->got.waitFor(1));
    EXPECT_EQ(size, payload);
    uint32_t first = 0;
    std::memcpy(&first, bytes.data(), sizeof first);
    EXPECT_EQ(std::vector<uint32_t>{first}, recorder->values());
    EXPECT_EQ(0u, channel->rxDropCount());
}

// A channel still open when the process ends is stopped before the static objects made before
// it are destroyed: a probe made first finds the destination closed in its destructor.
TEST(KavelStreamDeathTest, OpenChannelsStopWhenTheProcessEnds) {
    // The threadsafe style runs the test binary anew for the child process. A plain fork would
    // copy only the calling thread, a poor start for code that runs receive threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Statics are destroyed in reverse order, so the probe, made first, goes last. The channel and
    // the engine refer to each other, so destroying the static channel pointer does not release
    // the last reference; the stop at exit must not depend on it.
    EXPECT_EXIT(
        {
            struct Probe {
                std::shared_ptr<LoopbackCard> card = std::make_shared<LoopbackCard>();
                ~Probe() {
                    // A delivery that succeeds here means the channel is still open, and status 3
                    // fails the test. _exit is used because exit() is already running these
                    // destructors and must not be entered again.
                    if (card->deliver(5, numbered(*card, 1))) _exit(3);
                }
            };
            static Probe probe;
            static LoopbackAttachment node("/kavel-test/exit", probe.card);
            static AxiStreamDmaPtr channel = AxiStreamDma::create(node.path(), 5, true);
            static auto recorder = std::make_shared<Recorder>();
            channel->addSlave(recorder);
            // A cycle, as a register engine wired both ways makes.
            auto engine = kavel::protocols::wbx::WbxV3::create();
            channel->addSlave(engine);
            engine->addSlave(channel);
            probe.card->deliver(5, numbered(*probe.card, 2));
            recorder->got.waitFor(1);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
