// A memory interface: serves the transactions of the masters attached to it.
#ifndef KAVEL_INTERFACES_MEMORY_SLAVE_H
#define KAVEL_INTERFACES_MEMORY_SLAVE_H

#include <memory>

#include "kavel/interfaces/memory/Transaction.h"

namespace kavel {
namespace interfaces {
namespace memory {

class Slave;
using SlavePtr = std::shared_ptr<Slave>;

class Slave {
  public:
    Slave();
    virtual ~Slave();

    // Starts tran; it is finished at once or later, from any thread (Transaction::finish).
    virtual void doTransaction(TransactionPtr tran) = 0;

    // The master gave up on tran (its deadline passed); the slave forgets it.
    virtual void cancelTransaction(const TransactionPtr &tran);
};

}  // namespace memory
}  // namespace interfaces
}  // namespace kavel

#endif
