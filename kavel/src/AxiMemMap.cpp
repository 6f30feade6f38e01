// The card's register window as a memory interface; transactions finish before they return.
#include "kavel/hardware/axi/AxiMemMap.h"

#include <cstring>
#include <vector>

#include "kavel/GeneralError.h"
#include "kavel/interfaces/memory/Constants.h"

namespace kavel {
namespace hardware {
namespace axi {

// Carries each memory transaction to the card found for a path, using a local byte buffer between
// the two.
AxiMemMapPtr AxiMemMap::create(std::string path) { return std::make_shared<AxiMemMap>(path); }

// The look-up happens once; throwing when it fails means doTransaction can use card_ without a
// null check.
AxiMemMap::AxiMemMap(const std::string &path) : path_(path), card_(CardRegistry::find(path)) {
    if (!card_)
        throw GeneralError::create("AxiMemMap::AxiMemMap", "No card behind %s", path.c_str());
}

AxiMemMap::~AxiMemMap() = default;

void AxiMemMap::doTransaction(interfaces::memory::TransactionPtr tran) {
    namespace memory = interfaces::memory;
    std::vector<uint8_t> data(tran->size());
    bool read = tran->type() == memory::Read || tran->type() == memory::Verify;
    // Outgoing bytes are copied only when there are some, as memcpy must not be given a null
    // pointer even for zero bytes.
    if (!read && tran->size()) std::memcpy(data.data(), tran->begin(), tran->size());
    uint32_t result = card_->regTransaction(tran->address(), tran->size(), tran->type(), data.data());
    // Bytes go back only after a successful Read or Verify; otherwise the transaction gets just
    // the result code.
    if (read && result == memory::Success)
        tran->finish(result, data.data(), tran->size());
    else
        tran->finish(result);
}

}  // namespace axi
}  // namespace hardware
}  // namespace kavel
