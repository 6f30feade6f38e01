// The internal card interface's base classes.
#include "kavel/hardware/axi/CardBackend.h"

namespace kavel {
namespace hardware {
namespace axi {

ChannelSink::~ChannelSink() = default;

CardChannel::~CardChannel() = default;

CardBackend::~CardBackend() = default;

bool CardBackend::openNode() { return true; }

void CardBackend::stop() {}

}  // namespace axi
}  // namespace hardware
}  // namespace kavel
