// The clock of one lane's camera on the simulated card: a thread that, while enabled, calls
// its emitter once per frame period with a running frame number. It blocks on its condition
// variable between frames and while disabled, and ends with stop() or its destruction.
#ifndef KAVEL_SIM_IMAGE_SOURCE_H
#define KAVEL_SIM_IMAGE_SOURCE_H

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace kavel {
namespace sim {

class ImageSource {
  public:
    // Called on the source's thread, with no lock of the source held.
    using Emitter = std::function<void(uint64_t frameNumber)>;

    ImageSource(Emitter emitter, double rate);
    ~ImageSource();
    ImageSource(const ImageSource &) = delete;
    ImageSource &operator=(const ImageSource &) = delete;

    // A source that is enabled anew makes its first frame one period later.
    void setEnabled(bool enabled);
    void setRate(double hz);
    // In a forked child, which has none of the parent's threads, it only lets the thread go.
    void stop();

  private:
    using Clock = std::chrono::steady_clock;
    void run();

    Emitter emitter_;
    const pid_t owner_;
    std::mutex mtx_;
    std::condition_variable cond_;
    Clock::duration period_;
    bool enabled_;
    bool stopping_;
    Clock::time_point next_;
    uint64_t frameNumber_;
    std::thread thread_;
};

}  // namespace sim
}  // namespace kavel

#endif
