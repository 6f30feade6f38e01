// The layer's end of process: channels still open are stopped, then the cards, before static
// destruction reaches the objects that were made before the first card was looked up.
#ifndef KAVEL_SRC_PROCESS_END_H
#define KAVEL_SRC_PROCESS_END_H

#include <memory>

#include "kavel/hardware/axi/AxiStreamDma.h"

namespace kavel {
namespace hardware {
namespace axi {

void trackChannel(const std::weak_ptr<AxiStreamDma> &channel);

}  // namespace axi
}  // namespace hardware
}  // namespace kavel

#endif
