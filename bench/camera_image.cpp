// The camera's image path, from a super-frame handed to a lane's image stream to the array a
// plugin-side client receives, measured in one run side by side with a bare contiguous memcpy of
// the same bytes and with a memcpy of the same pattern (the image's pieces in the frame's DMA
// buffers, into destinations that take turns as the pool's arrays do).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <kavel/interfaces/stream/Helpers.h>
#include <kavel/interfaces/stream/Pool.h>
#include <kavel/protocols/batcher/CoreV1.h>
#include <kavel/sim/SuperFrame.h>

#include "AsynClient.h"
#include "CameraTestSupport.h"
#include "ConsoleCapture.h"
#include "vyxCamlink.h"

namespace {

using Clock = std::chrono::steady_clock;

// A plugin that only counts the arrays it is handed, and notes where the data of the last
// two lie (read on the thread that feeds the camera, which calls the plugin).
class ArrayCounter
{
public:
    explicit ArrayCounter(const char* portName)
        : m_subscription(portName, [this](NDArray* pArray) {
              benchmark::DoNotOptimize(pArray->pData);
              m_lastData[m_count.fetch_add(1) % 2] = static_cast<uint8_t*>(pArray->pData);
          })
    {
    }

    uint64_t count() const { return m_count.load(); }
    uint8_t* lastData(unsigned i) const { return m_lastData[i]; }

private:
    std::atomic<uint64_t> m_count{0};
    uint8_t* m_lastData[2] = {nullptr, nullptr};
    // Declared after m_count so that the counter exists before the callback can run and outlives
    // the subscription on destruction.
    ArraySubscription m_subscription;
};

// One camera acquiring continuously, fed by hand with one prepared super-frame whose stamp
// changes at every feed, as a card's do.
class BenchCamera
{
public:
    BenchCamera(const std::string& name, int board, int lane, uint32_t width, uint32_t height)
        : m_bytes(static_cast<size_t>(width) * height * 2)
    {
        DEBUG_VYX_CAMLINK = 0;
        {
            ConsoleCapture quiet;
            if (vyxCamlinkConfig(name.c_str(), board, lane, "Up900", "Base", width, height) != 0)
                throw std::runtime_error("cannot configure " + name);
        }
        vyxCamlink* pCamera = vyxCamlink::CameraFindByName(name);
        m_pCounter.reset(new ArrayCounter(name.c_str()));
        AsynClient(name.c_str(), 0, "ARRAY_CALLBACKS").writeInt32(1);
        AsynClient(name.c_str(), 0, "IMAGE_MODE").writeInt32(ADImageContinuous);
        AsynClient(name.c_str(), 0, "ACQUIRE").writeInt32(1);
        m_pStream = ImageStream::create(pCamera->GetDev().get());
        m_pPool = kavel::interfaces::stream::Pool::create();
        m_frame = kavel::sim::buildSuperFrame(m_pPool, 0, {kavel::sim::timingRecord(1000, 0, 0),
                                                            kavel::sim::imageRecord(width, height, 12, 0)});
        kavel::protocols::batcher::CoreV1 core;
        if (!m_frame || !core.processFrame(m_frame) || core.count() != 2)
            throw std::runtime_error("no frame for " + name);
        m_stampAt = core.record(0)->begin();
        m_stampAt += 8;
        collectPieces(core.record(1));
        // The pool's first two arrays, which take turns from then on, are the same-pattern
        // copy's destinations: at the same addresses, the two copies meet the same caches.
        for (unsigned i = 0; i < 2; ++i) {
            feed();
            m_dests[i] = m_pCounter->lastData(i);
        }
        if (m_dests[0] == m_dests[1])
            throw std::runtime_error("no two arrays for " + name);
    }

    void feed()
    {
        stamp();
        m_pStream->acceptFrame(m_frame);
    }

    // The image path's copy alone: the same pieces into the next of the pool's two arrays.
    void copyPieces()
    {
        m_next ^= 1;
        uint8_t* pDest = m_dests[m_next];
        for (const Piece& piece : m_pieces) {
            std::memcpy(pDest, piece.pSource, piece.size);
            pDest += piece.size;
        }
        benchmark::ClobberMemory();
    }

    size_t bytes() const { return m_bytes; }
    uint64_t delivered() const { return m_pCounter->count(); }

    // Returns the camera of that name, configuring it on first use. Board, lane and size count
    // only on that first call; later calls with the same name ignore them. The map has no lock, so
    // fetch cameras before starting threads.
    static BenchCamera& get(const std::string& name, int board, int lane, uint32_t width, uint32_t height)
    {
        static std::map<std::string, std::unique_ptr<BenchCamera>> cameras;
        // If the constructor throws, the slot stays null and the next call for this name tries
        // again.
        std::unique_ptr<BenchCamera>& pCamera = cameras[name];
        if (!pCamera)
            pCamera.reset(new BenchCamera(name, board, lane, width, height));
        return *pCamera;
    }

private:
    struct Piece {
        const uint8_t* pSource;
        size_t size;
    };

    // The image record's bytes as the frame's buffers hold them.
    void collectPieces(const kavel::protocols::batcher::DataPtr& image)
    {
        kavel::interfaces::stream::FrameIterator it = image->begin();
        for (size_t left = image->size(); left > 0;) {
            const size_t size = std::min(static_cast<size_t>(it.remBuffer()), left);
            m_pieces.push_back({it.ptr(), size});
            it += static_cast<uint32_t>(size);
            left -= size;
        }
    }

    // A new time stamp with its pulse ID, 360 a second.
    void stamp()
    {
        ++m_images;
        const uint32_t nsec = kavel::sim::pulseStampNsec(static_cast<uint32_t>(m_images % 360 * 2777777),
                                                         m_images % 0x1ffff);
        const uint32_t sec = static_cast<uint32_t>(1000 + m_images / 360);
        uint8_t bytes[8];
        for (int i = 0; i < 4; ++i) {
            bytes[i] = static_cast<uint8_t>(nsec >> (8 * i));
            bytes[4 + i] = static_cast<uint8_t>(sec >> (8 * i));
        }
        kavel::interfaces::stream::FrameIterator it = m_stampAt;
        kavel::interfaces::stream::toFrame(it, sizeof(bytes), bytes);
    }

    size_t m_bytes;
    std::unique_ptr<ArrayCounter> m_pCounter;
    ImageStreamPtr m_pStream;
    kavel::interfaces::stream::PoolPtr m_pPool;
    kavel::interfaces::stream::FramePtr m_frame;
    kavel::interfaces::stream::FrameIterator m_stampAt;
    uint64_t m_images = 0;
    std::vector<Piece> m_pieces;
    uint8_t* m_dests[2] = {nullptr, nullptr};
    unsigned m_next = 0;
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double timed(const std::function<void()>& run)
{
    const Clock::time_point start = Clock::now();
    run();
    return seconds(Clock::now() - start);
}

// The three, each iteration; the path and the same-pattern copy read the same buffers, so they
// take turns at going first.
struct Times {
    double memcpy = 0;
    double pattern = 0;
    double path = 0;

    void add(uint64_t iteration, const std::function<void()>& copy, const std::function<void()>& copyPattern,
             const std::function<void()>& runPath)
    {
        memcpy += timed(copy);
        if (iteration % 2) {
            path += timed(runPath);
            pattern += timed(copyPattern);
        } else {
            pattern += timed(copyPattern);
            path += timed(runPath);
        }
    }

    void report(benchmark::State& state) const
    {
        state.counters["memcpy_over_path"] = memcpy / path;
        state.counters["pattern_over_path"] = pattern / path;
    }
};

// 2048 x 1024 16-bit pixels: 4 MiB per image.
void BM_ImagePathVsMemcpy4MiB(benchmark::State& state)
{
    BenchCamera& camera = BenchCamera::get("bench4m", 0, 0, 2048, 1024);
    std::vector<uint8_t> src(camera.bytes(), 0x5A), dst(camera.bytes());
    Times times;
    uint64_t iteration = 0;
    const uint64_t before = camera.delivered();
    for (auto _ : state) {
        times.add(
            iteration++,
            [&] {
                std::memcpy(dst.data(), src.data(), dst.size());
                benchmark::ClobberMemory();
            },
            [&] { camera.copyPieces(); }, [&] { camera.feed(); });
    }
    if (camera.delivered() - before != static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("arrays lost");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * camera.bytes()));
    times.report(state);
}
BENCHMARK(BM_ImagePathVsMemcpy4MiB)->Unit(benchmark::kMillisecond);

// An image is only 64 x 64 x 2 = 8,192 bytes, so the fixed cost per image weighs far more than the
// copying.
void BM_SmallImages64x64(benchmark::State& state)
{
    BenchCamera& camera = BenchCamera::get("bench64", 2, 0, 64, 64);
    for (auto _ : state)
        camera.feed();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallImages64x64)->Unit(benchmark::kMicrosecond);

// Runs work(i) on four threads at once, one for each i.
void onFourThreads(const std::function<void(int)>& work)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(work, i);
    for (std::thread& t : threads)
        t.join();
}

// Four cameras on the four lanes of one card, each fed on its own thread, against four
// threads that each memcpy the same bytes, contiguously and in the same pattern.
void BM_FourCamerasVsFourMemcpys(benchmark::State& state)
{
    const int framesPerThread = 4;
    std::vector<BenchCamera*> cameras;
    for (int lane = 0; lane < 4; ++lane)
        cameras.push_back(&BenchCamera::get("bench4l" + std::to_string(lane), 1, lane, 2048, 1024));
    const size_t bytes = cameras[0]->bytes();
    std::vector<std::vector<uint8_t>> src(4, std::vector<uint8_t>(bytes, 0x5A)), dst(4, std::vector<uint8_t>(bytes));
    Times times;
    uint64_t iteration = 0;
    for (auto _ : state) {
        times.add(
            iteration++,
            [&] {
                onFourThreads([&](int i) {
                    for (int n = 0; n < framesPerThread; ++n) {
                        std::memcpy(dst[i].data(), src[i].data(), bytes);
                        benchmark::ClobberMemory();
                    }
                });
            },
            [&] {
                onFourThreads([&](int i) {
                    for (int n = 0; n < framesPerThread; ++n)
                        cameras[i]->copyPieces();
                });
            },
            [&] {
                onFourThreads([&](int i) {
                    for (int n = 0; n < framesPerThread; ++n)
                        cameras[i]->feed();
                });
            });
    }
    const double totalBytes = static_cast<double>(state.iterations()) * 4 * framesPerThread * bytes;
    state.counters["path_GBps"] = totalBytes / times.path / 1e9;
    state.counters["memcpy_GBps"] = totalBytes / times.memcpy / 1e9;
    state.counters["pattern_GBps"] = totalBytes / times.pattern / 1e9;
    times.report(state);
}
BENCHMARK(BM_FourCamerasVsFourMemcpys)->Unit(benchmark::kMillisecond)->UseRealTime();

}
