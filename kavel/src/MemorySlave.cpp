// Base memory interface.
#include "kavel/interfaces/memory/Slave.h"

namespace kavel {
namespace interfaces {
namespace memory {

Slave::Slave() = default;

Slave::~Slave() = default;

void Slave::cancelTransaction(const TransactionPtr &) {}

}  // namespace memory
}  // namespace interfaces
}  // namespace kavel
