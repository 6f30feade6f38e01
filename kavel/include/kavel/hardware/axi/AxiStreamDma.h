// One DMA destination of a card's device node, with its own receive thread.
#ifndef KAVEL_HARDWARE_AXI_AXI_STREAM_DMA_H
#define KAVEL_HARDWARE_AXI_AXI_STREAM_DMA_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kavel/hardware/axi/CardBackend.h"
#include "kavel/interfaces/stream/Master.h"
#include "kavel/interfaces/stream/Slave.h"

namespace kavel {
namespace hardware {
namespace axi {

class AxiStreamDma;
using AxiStreamDmaPtr = std::shared_ptr<AxiStreamDma>;
class RxQueue;

// As a stream slave it writes the frames it is given to the destination; as a stream master
// its receive thread hands every frame received on the destination to the attached slaves,
// one frame at a time, in order. Frames wait for that thread in a queue that holds at most a
// fifth of the card's buffers: while it is full, the card's frames for this destination are
// dropped and counted, and the other destinations keep the rest. The thread ends with stop() or
// the channel's destruction, and at the latest when the process ends.
class AxiStreamDma : public interfaces::stream::Master, public interfaces::stream::Slave {
  public:
    // Throws GeneralError when no card stands behind path or the destination will not open.
    // ssiEnable is accepted; frames carry their own error codes.
    static AxiStreamDmaPtr create(std::string path, uint32_t dest, bool ssiEnable);
    AxiStreamDma(const std::string &path, uint32_t dest, bool ssiEnable);
    ~AxiStreamDma() override;

    // Frames to send come from the card's pool; null when it is short of buffers.
    interfaces::stream::FramePtr acceptReq(uint32_t size, bool zeroCopyEn) override;
    // Writes frame to the destination; throws GeneralError once stopped or when the card
    // refuses it.
    void acceptFrame(interfaces::stream::FramePtr frame) override;
    // Ends the receive thread, lets the attached slaves go and closes the destination.
    void stop() override;

    const std::string &path() const;
    uint32_t dest() const;
    // Frames received and frames the queue had no room for.
    uint64_t rxCount() const;
    uint64_t rxDropCount() const;

  private:
    void runRx();

    const std::string path_;
    const uint32_t dest_;
    CardBackendPtr card_;
    std::shared_ptr<RxQueue> queue_;
    std::mutex mtx_;
    CardChannelPtr channel_;
    std::thread thread_;
};

}  // namespace axi
}  // namespace hardware
}  // namespace kavel

#endif
