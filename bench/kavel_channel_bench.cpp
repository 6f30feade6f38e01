// Super-frames of 4 MiB images delivered through a DMA channel to a slave that parses them and
// reads every image byte, against a bare memcpy of the same bytes in the same run; it also
// counts the heap allocations made per delivered frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kavel/hardware/axi/AxiStreamDma.h"
#include "kavel/interfaces/stream/FrameLock.h"
#include "kavel/protocols/batcher/CoreV1.h"
#include "kavel/protocols/batcher/CoreV1Writer.h"
#include "kavel_loopback.h"

namespace {

std::atomic<uint64_t> heapAllocations(0);

}  // namespace

// The counting allocator replaces the global one; GCC takes malloc and free here for a
// mismatch with new and delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(std::size_t size) {
    ++heapAllocations;
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept { std::free(p); }

void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace kavelTest;
using kavel::protocols::batcher::CoreV1;
using kavel::protocols::batcher::CoreV1Writer;
using kavel::protocols::batcher::DataPtr;

const uint32_t ImageBytes = 4u << 20;
const uint32_t BufferBytes = 0x20000;
const uint32_t BufferCount = 256;

// Reads every byte of [p, p + n), a word at a time.
uint64_t touch(const uint8_t *p, uint32_t n) {
    uint64_t sum = 0;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        sum += word;
    }
    for (; i < n; ++i) sum += p[i];
    return sum;
}

// Parses each super-frame and sums every byte of its image record in place.
class Reader : public stream::Slave {
  public:
    void acceptFrame(stream::FramePtr frame) override {
        stream::FrameLockPtr lock = frame->lock();
        core_.processFrame(frame);
        for (uint32_t i = 0; i < core_.count(); ++i) {
            DataPtr record = core_.record(i);
            if (record->dest() != 2) continue;
            stream::FrameIterator it = record->begin();
            uint32_t left = record->size();
            while (left) {
                uint32_t piece = std::min(it.remBuffer(), left);
                if (!piece) break;
                sum_ += touch(it.ptr(), piece);
                it += int32_t(piece);
                left -= piece;
            }
        }
        done.add();
    }
    uint64_t sum() const { return sum_; }
    Latch done;

  private:
    CoreV1 core_;
    uint64_t sum_ = 0;
};

stream::FramePtr superFrame(LoopbackCard &card, CoreV1Writer &writer, uint16_t sequence) {
    writer.clear(sequence);
    writer.addRecord(0, 16);
    writer.addRecord(2, ImageBytes);
    stream::FramePtr frame = card.pool()->acceptReq(writer.frameSize(), true);
    if (frame) writer.writeFraming(frame);
    return frame;
}

// Seconds per bare memcpy of one image out of the pool's buffers, taking the images in turn
// from the whole pool as the channel does.
double memcpySeconds(const stream::PoolPtr &pool) {
    std::vector<stream::FramePtr> images;
    while (stream::FramePtr frame = pool->acceptReq(ImageBytes, true)) {
        frame->setPayload(ImageBytes);
        images.push_back(frame);
    }
    std::vector<uint8_t> dst(ImageBytes);
    const int rounds = 64;
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        stream::FrameIterator it = images[r % images.size()]->begin();
        for (uint32_t off = 0, piece; (piece = it.remBuffer()) != 0; off += piece) {
            std::memcpy(dst.data() + off, it.ptr(), piece);
            it += int32_t(piece);
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / rounds;
}

void BM_SuperFramesThroughChannel(benchmark::State &state) {
    auto card = std::make_shared<LoopbackCard>(BufferBytes, BufferCount);
    LoopbackAttachment node("/kavel-bench/tarvik_0", card);
    {
        // Touch every pool buffer once so that the run reads initialised memory.
        stream::FramePtr all = card->pool()->acceptReq(BufferBytes * BufferCount, true);
        for (uint32_t i = 0; i < all->bufferCount(); ++i) {
            all->setPayload(all->getSize());
            stream::FrameIterator it = all->begin() + int32_t(i * BufferBytes);
            std::memset(it.ptr(), int(i), it.remBuffer());
        }
    }
    auto channel = kavel::hardware::axi::AxiStreamDma::create(node.path(), 1, true);
    auto reader = std::make_shared<Reader>();
    channel->addSlave(reader);
    CoreV1Writer writer;
    uint64_t sent = 0;
    // Warm the caches of frames, buffers, records and locks before counting allocations.
    for (; sent < 16; ++sent) {
        while (!card->deliver(1, superFrame(*card, writer, uint16_t(sent))))
            reader->done.waitFor(reader->done.count() + 1);
    }
    reader->done.waitFor(sent);
    uint64_t allocationsBefore = heapAllocations;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        stream::FramePtr frame;
        while (!(frame = superFrame(*card, writer, uint16_t(sent))) || !card->deliver(1, frame)) {
            frame.reset();
            reader->done.waitFor(reader->done.count() + 1);
        }
        ++sent;
    }
    reader->done.waitFor(sent);
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    uint64_t allocations = heapAllocations - allocationsBefore;
    uint64_t frames = uint64_t(state.iterations());
    benchmark::DoNotOptimize(reader->sum());
    channel->stop();
    reader.reset();

    double copy = memcpySeconds(card->pool());
    double perFrame = spent.count() / double(frames ? frames : 1);
    state.SetBytesProcessed(int64_t(frames) * ImageBytes);
    state.counters["frames_per_s"] = 1.0 / perFrame;
    state.counters["memcpy_per_s"] = 1.0 / copy;
    state.counters["channel_vs_memcpy"] = copy / perFrame;
    state.counters["allocs_per_frame"] = double(allocations) / double(frames ? frames : 1);
}

BENCHMARK(BM_SuperFramesThroughChannel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
