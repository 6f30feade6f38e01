// The frame clock of one lane's simulated camera.
#include "ImageSource.h"

#include <unistd.h>

namespace kavel {
namespace sim {

namespace {

// Runs a thread that numbers frames and passes them to the emitter, paced by the deadline next_.
// setEnabled, setRate and stop change shared state under mtx_ and wake the thread, which then
// checks everything again from the top of its loop.
std::chrono::steady_clock::duration periodOf(double hz) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / hz));
}

}  // namespace

// thread_ is declared last, so run starts after the other members are built.
ImageSource::ImageSource(Emitter emitter, double rate)
    : emitter_(std::move(emitter)),
      owner_(getpid()),
      period_(periodOf(rate)),
      enabled_(false),
      stopping_(false),
      frameNumber_(0),
      thread_(&ImageSource::run, this) {}

ImageSource::~ImageSource() { stop(); }

void ImageSource::setEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(mtx_);
    if (enabled && !enabled_) next_ = Clock::now() + period_;
    enabled_ = enabled;
    cond_.notify_all();
}

void ImageSource::setRate(double hz) {
    std::lock_guard<std::mutex> lock(mtx_);
    period_ = periodOf(hz);
    next_ = Clock::now() + period_;
    cond_.notify_all();
}

void ImageSource::stop() {
    // Checked before locking: after a fork the copied mutex may be held by a thread that does not
    // exist here, and a join could never finish.
    if (getpid() != owner_) {
        if (thread_.joinable()) thread_.detach();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mtx_);
        stopping_ = true;
        cond_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void ImageSource::run() {
    std::unique_lock<std::mutex> lock(mtx_);
    while (!stopping_) {
        if (!enabled_) {
            cond_.wait(lock);
            continue;
        }
        if (Clock::now() < next_) {
            cond_.wait_until(lock, next_);
            continue;
        }
        uint64_t number = frameNumber_++;
        // A consumer that fell behind by more than a frame does not get a burst.
        next_ = std::max(next_ + period_, Clock::now());
        // Unlocked so that a slow emitter does not block setEnabled or setRate; stop still waits
        // for it to return.
        lock.unlock();
        emitter_(number);
        lock.lock();
    }
}

}  // namespace sim
}  // namespace kavel
