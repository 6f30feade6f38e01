// The sending end of a stream: requests frames of its first slave and sends to all of them.
#ifndef KAVEL_INTERFACES_STREAM_MASTER_H
#define KAVEL_INTERFACES_STREAM_MASTER_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kavel/interfaces/stream/Frame.h"
#include "kavel/interfaces/stream/Slave.h"

namespace kavel {
namespace interfaces {
namespace stream {

class Master;
using MasterPtr = std::shared_ptr<Master>;

class Master {
  public:
    static MasterPtr create();
    Master();
    virtual ~Master();

    void addSlave(SlavePtr slave);
    uint32_t slaveCount() const;

    // A frame of at least size bytes from the first slave's pool; null without a slave or
    // when its pool is short of buffers.
    FramePtr reqFrame(uint32_t size, bool zeroCopyEn);

    // Hands frame to every slave, in the order they were added; a slave may throw
    // GeneralError. Without slaves the frame is dropped.
    void sendFrame(FramePtr frame);

    // Ends whatever the master runs; the base has nothing to end.
    virtual void stop();

  protected:
    // Lets every slave go (breaks the master-slave cycles of two-way wiring).
    void clearSlaves();

  private:
    using SlaveList = std::vector<SlavePtr>;
    std::shared_ptr<const SlaveList> slaves() const;

    mutable std::mutex mtx_;
    std::shared_ptr<const SlaveList> slaves_;
};

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel

#endif
