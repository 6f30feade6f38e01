// Base stream slave: counts the frames it is given.
#include "kavel/interfaces/stream/Slave.h"

namespace kavel {
namespace interfaces {
namespace stream {

SlavePtr Slave::create() { return std::make_shared<Slave>(); }

Slave::Slave() : frameCount_(0), byteCount_(0) {}

Slave::~Slave() = default;

void Slave::stop() {}

void Slave::acceptFrame(FramePtr frame) {
    if (!frame) return;
    ++frameCount_;
    byteCount_ += frame->getPayload();
}

uint64_t Slave::getFrameCount() const { return frameCount_; }

uint64_t Slave::getByteCount() const { return byteCount_; }

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel
