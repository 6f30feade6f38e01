// One DMA destination: frames given to it go to the card, frames from the card reach the
// attached slaves on the channel's own receive thread.
#include "kavel/hardware/axi/AxiStreamDma.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "ProcessEnd.h"
#include "RxQueue.h"
#include "kavel/GeneralError.h"
#include "kavel/Logging.h"

namespace kavel {
namespace hardware {
namespace axi {

namespace {

const uint32_t QueueDepth = 1024;
// A channel's queue holds at most a fifth of the card's buffers: the four lanes' image channels
// together leave a fifth to the serial and register channels.
const uint32_t PoolShareDivisor = 5;

uint32_t queueBufferLimit(const CardBackendPtr &card) {
    interfaces::stream::PoolPtr pool = card ? card->pool() : nullptr;
    return pool ? std::max(pool->bufferCount() / PoolShareDivisor, 1u) : 1u;
}

// Runs on the receive thread. It uses the channel only to deliver: a slave may drop the last
// reference to the channel inside its acceptFrame, and the closed queue then ends the loop.
void receive(std::shared_ptr<RxQueue> queue, AxiStreamDma *channel) {
    pthread_setname_np(pthread_self(), "kavelRx");
    while (interfaces::stream::FramePtr frame = queue->pop()) {
        try {
            channel->sendFrame(std::move(frame));
        } catch (const std::exception &error) {
            static LoggingPtr log = Logging::create("AxiStreamDma");
            log->warning("Receive on destination 0x%x: %s", channel->dest(), error.what());
        }
    }
}

}  // namespace

AxiStreamDmaPtr AxiStreamDma::create(std::string path, uint32_t dest, bool ssiEnable) {
    AxiStreamDmaPtr channel = std::make_shared<AxiStreamDma>(path, dest, ssiEnable);
    trackChannel(channel);
    return channel;
}

AxiStreamDma::AxiStreamDma(const std::string &path, uint32_t dest, bool)
    : path_(path), dest_(dest), card_(CardRegistry::find(path)),
      queue_(std::make_shared<RxQueue>(QueueDepth, queueBufferLimit(card_))) {
    static const char *source = "AxiStreamDma::AxiStreamDma";
    if (!card_) throw GeneralError::create(source, "No card behind %s", path.c_str());
    channel_ = card_->openChannel(dest, queue_);
    if (!channel_)
        throw GeneralError::create(source, "Destination 0x%x of %s did not open", dest, path.c_str());
    thread_ = std::thread(receive, queue_, this);
}

AxiStreamDma::~AxiStreamDma() { stop(); }

interfaces::stream::FramePtr AxiStreamDma::acceptReq(uint32_t size, bool zeroCopyEn) {
    return card_->pool()->acceptReq(size, zeroCopyEn);
}

void AxiStreamDma::acceptFrame(interfaces::stream::FramePtr frame) {
    CardChannelPtr channel;
    {
        std::lock_guard<std::mutex> guard(mtx_);
        channel = channel_;
    }
    if (!channel)
        throw GeneralError::create("AxiStreamDma::acceptFrame", "Destination 0x%x of %s is closed",
                                   dest_, path_.c_str());
    if (frame) channel->writeFrame(std::move(frame));
}

void AxiStreamDma::stop() {
    queue_->close();
    std::thread thread;
    CardChannelPtr channel;
    {
        std::lock_guard<std::mutex> guard(mtx_);
        thread.swap(thread_);
        channel.swap(channel_);
    }
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    clearSlaves();
}

const std::string &AxiStreamDma::path() const { return path_; }

uint32_t AxiStreamDma::dest() const { return dest_; }

uint64_t AxiStreamDma::rxCount() const { return queue_->received(); }

uint64_t AxiStreamDma::rxDropCount() const { return queue_->dropped(); }

}  // namespace axi
}  // namespace hardware
}  // namespace kavel
