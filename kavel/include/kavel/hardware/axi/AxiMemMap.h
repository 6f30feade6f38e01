// The register window of a card's device node, as a memory interface.
#ifndef KAVEL_HARDWARE_AXI_AXI_MEM_MAP_H
#define KAVEL_HARDWARE_AXI_AXI_MEM_MAP_H

#include <memory>
#include <string>

#include "kavel/hardware/axi/CardBackend.h"
#include "kavel/interfaces/memory/Slave.h"

namespace kavel {
namespace hardware {
namespace axi {

class AxiMemMap;
using AxiMemMapPtr = std::shared_ptr<AxiMemMap>;

class AxiMemMap : public interfaces::memory::Slave {
  public:
    // Throws GeneralError when no card stands behind path.
    static AxiMemMapPtr create(std::string path);
    explicit AxiMemMap(const std::string &path);
    ~AxiMemMap() override;

    // Done on the calling thread, before it returns.
    void doTransaction(interfaces::memory::TransactionPtr tran) override;

  private:
    const std::string path_;
    CardBackendPtr card_;
};

}  // namespace axi
}  // namespace hardware
}  // namespace kavel

#endif
