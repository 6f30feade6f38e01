// The receiving end of a stream: a pool for the frames requested of it and acceptFrame.
#ifndef KAVEL_INTERFACES_STREAM_SLAVE_H
#define KAVEL_INTERFACES_STREAM_SLAVE_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "kavel/interfaces/stream/Frame.h"
#include "kavel/interfaces/stream/Pool.h"

namespace kavel {
namespace interfaces {
namespace stream {

class Slave;
using SlavePtr = std::shared_ptr<Slave>;

class Slave : public Pool {
  public:
    static SlavePtr create();
    Slave();
    ~Slave() override;

    // Ends whatever the slave runs; the base has nothing to end.
    virtual void stop();

    // One frame for this slave; the base counts it and lets it go.
    virtual void acceptFrame(FramePtr frame);

    uint64_t getFrameCount() const;
    uint64_t getByteCount() const;

  private:
    std::atomic<uint64_t> frameCount_;
    std::atomic<uint64_t> byteCount_;
};

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel

#endif
