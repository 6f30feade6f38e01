// The camera's image path, from a super-frame handed to a lane's image stream to the array a
// plugin-side client receives, against a bare memcpy of the same bytes (ratios in one run).
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <kavel/interfaces/stream/Pool.h>
#include <kavel/sim/SuperFrame.h>

#include "AsynClient.h"
#include "CameraTestSupport.h"
#include "ConsoleCapture.h"
#include "vyxCamlink.h"

namespace {

using Clock = std::chrono::steady_clock;

// A plugin that only counts the arrays it is handed.
class ArrayCounter
{
public:
    explicit ArrayCounter(const char* portName)
        : m_subscription(portName, [this](NDArray* pArray) {
              // Only the pointer is kept alive for the optimiser; the pixels are not read here, so
              // the timings hold no cost for a client's own reading.
              benchmark::DoNotOptimize(pArray->pData);
              m_count.fetch_add(1);
          })
    {
    }

    uint64_t count() const { return m_count.load(); }

private:
    // Atomic because cameras are also fed from worker threads while count() is called from the
    // benchmark's thread.
    std::atomic<uint64_t> m_count{0};
    // Declared after m_count so that the counter exists before the callback can run and outlives
    // the subscription on destruction.
    ArraySubscription m_subscription;
};

// One camera acquiring continuously, fed by hand with one prepared super-frame.
class BenchCamera
{
public:
    BenchCamera(const std::string& name, int board, int lane, uint32_t width, uint32_t height)
        : m_bytes(static_cast<size_t>(width) * height * 2)
    {
        DEBUG_VYX_CAMLINK = 0;
        {
            // The inner block ends the capture as soon as the port is configured, and also when
            // the throw leaves it.
            ConsoleCapture quiet;
            if (vyxCamlinkConfig(name.c_str(), board, lane, "Up900", "Base", width, height) != 0)
                throw std::runtime_error("cannot configure " + name);
        }
        vyxCamlink* pCamera = vyxCamlink::CameraFindByName(name);
        // Subscribed before callbacks and acquisition are switched on, so that the count starts
        // with the first array.
        m_pCounter.reset(new ArrayCounter(name.c_str()));
        AsynClient(name.c_str(), 0, "ARRAY_CALLBACKS").writeInt32(1);
        // Continuous mode is set before ACQUIRE, so that one acquisition serves however many
        // frames the benchmark feeds.
        AsynClient(name.c_str(), 0, "IMAGE_MODE").writeInt32(ADImageContinuous);
        AsynClient(name.c_str(), 0, "ACQUIRE").writeInt32(1);
        m_pStream = ImageStream::create(pCamera->GetDev().get());
        m_pPool = kavel::interfaces::stream::Pool::create();
        // Built once and fed again and again, which keeps the cost of building a super-frame out
        // of the measured path.
        m_frame = kavel::sim::buildSuperFrame(m_pPool, 0, {kavel::sim::timingRecord(1000, 0x500, 0),
                                                            kavel::sim::imageRecord(width, height, 12, 0)});
        if (!m_frame)
            throw std::runtime_error("no frame for " + name);
    }

    void feed() { m_pStream->acceptFrame(m_frame); }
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
    size_t m_bytes;
    std::unique_ptr<ArrayCounter> m_pCounter;
    ImageStreamPtr m_pStream;
    kavel::interfaces::stream::PoolPtr m_pPool;
    kavel::interfaces::stream::FramePtr m_frame;
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// 2048 x 1024 16-bit pixels: 4 MiB per image.
void BM_ImagePathVsMemcpy4MiB(benchmark::State& state)
{
    BenchCamera& camera = BenchCamera::get("bench4m", 0, 0, 2048, 1024);
    std::vector<uint8_t> src(camera.bytes(), 0x5A), dst(camera.bytes());
    double memcpyTime = 0, pathTime = 0;
    // The camera outlives one run, and the library may call this function several times to settle
    // the iteration count, so deliveries are counted from here.
    const uint64_t before = camera.delivered();
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        std::memcpy(dst.data(), src.data(), dst.size());
        // Makes the compiler treat the copied bytes as read, so that it can't drop the memcpy.
        benchmark::ClobberMemory();
        // One reading both ends the copy and starts the path, so nothing falls between the two
        // intervals.
        const Clock::time_point t1 = Clock::now();
        camera.feed();
        const Clock::time_point t2 = Clock::now();
        memcpyTime += seconds(t1 - t0);
        pathTime += seconds(t2 - t1);
    }
    // There is no wait before this check: it needs each array to have reached the counter by the
    // time feed() returns, which is also what makes pathTime cover the whole delivery.
    if (camera.delivered() - before != static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("arrays lost");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * camera.bytes()));
    // Below 1 the path is slower than the copy: 1 ms of memcpy against 2 ms of path gives 0.5.
    state.counters["memcpy_over_path"] = memcpyTime / pathTime;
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

// Four cameras on the four lanes of one card, each fed on its own thread, against four
// threads that each memcpy the same bytes.
void BM_FourCamerasVsFourMemcpys(benchmark::State& state)
{
    // Several frames per thread spread the cost of starting and joining it, which both intervals
    // include.
    const int framesPerThread = 4;
    std::vector<BenchCamera*> cameras;
    for (int lane = 0; lane < 4; ++lane)
        cameras.push_back(&BenchCamera::get("bench4l" + std::to_string(lane), 1, lane, 2048, 1024));
    const size_t bytes = cameras[0]->bytes();
    // Separate buffers for each thread, so that the copies share no memory.
    std::vector<std::vector<uint8_t>> src(4, std::vector<uint8_t>(bytes, 0x5A)), dst(4, std::vector<uint8_t>(bytes));
    double memcpyTime = 0, pathTime = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        Clock::time_point t0 = Clock::now();
        // The index is captured by value because the loop changes it while the threads run; the
        // rest is by reference and outlives them, as they are joined below.
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] {
                for (int n = 0; n < framesPerThread; ++n) {
                    std::memcpy(dst[i].data(), src[i].data(), bytes);
                    benchmark::ClobberMemory();
                }
            });
        for (std::thread& t : threads)
            t.join();
        // Joined threads must leave the vector, or the second join loop would call join() on them
        // again and throw.
        threads.clear();
        Clock::time_point t1 = Clock::now();
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] {
                for (int n = 0; n < framesPerThread; ++n)
                    cameras[i]->feed();
            });
        for (std::thread& t : threads)
            t.join();
        Clock::time_point t2 = Clock::now();
        memcpyTime += seconds(t1 - t0);
        pathTime += seconds(t2 - t1);
    }
    // Converted to double first. Ten iterations give 10 x 4 x 4 x 4,194,304 = 671,088,640 bytes
    // for each of the two sides.
    const double totalBytes = static_cast<double>(state.iterations()) * 4 * framesPerThread * bytes;
    state.counters["path_GBps"] = totalBytes / pathTime / 1e9;
    state.counters["memcpy_GBps"] = totalBytes / memcpyTime / 1e9;
    state.counters["memcpy_over_path"] = memcpyTime / pathTime;
}
// Real time is needed because the work runs on other threads, which the main thread's CPU time
// would miss.
BENCHMARK(BM_FourCamerasVsFourMemcpys)->Unit(benchmark::kMillisecond)->UseRealTime();

}
