// A memory master: issues transactions to the memory interface it is attached to.
#ifndef KAVEL_INTERFACES_MEMORY_MASTER_H
#define KAVEL_INTERFACES_MEMORY_MASTER_H

#include <cstdint>
#include <memory>
#include <mutex>

#include "kavel/interfaces/memory/Slave.h"
#include "kavel/interfaces/memory/Transaction.h"

namespace kavel {
namespace interfaces {
namespace memory {

class Master;
using MasterPtr = std::shared_ptr<Master>;

class Master {
  public:
    static MasterPtr create();
    Master();
    virtual ~Master();

    void setSlave(SlavePtr slave);
    SlavePtr getSlave() const;
    // Attaches this master to slave and gives slave back: *block >> slave.
    const SlavePtr &operator>>(const SlavePtr &slave);

    // One transaction of size bytes at address through the slave, waited for; throws
    // GeneralError on failure (no slave, time-out, bus error, write to a read-only register).
    void transaction(uint64_t address, uint32_t size, void *data, uint32_t type);

    // Fails every later transaction.
    virtual void stop();

  private:
    mutable std::mutex mtx_;
    SlavePtr slave_;
    bool stopped_;
};

// master >> slave on shared pointers: attaches and gives slave back.
SlavePtr operator>>(const MasterPtr &master, const SlavePtr &slave);

}  // namespace memory
}  // namespace interfaces
}  // namespace kavel

#endif
