// One memory transaction between a master and a slave: address, size, type, data, result.
#ifndef KAVEL_INTERFACES_MEMORY_TRANSACTION_H
#define KAVEL_INTERFACES_MEMORY_TRANSACTION_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kavel {
namespace interfaces {
namespace memory {

class Transaction;
using TransactionPtr = std::shared_ptr<Transaction>;

// data is the master's buffer of size bytes: written by the slave for reads, read by it for
// writes. It stays valid only until the transaction is finished.
class Transaction {
  public:
    static TransactionPtr create(uint64_t address, uint32_t size, uint8_t *data, uint32_t type);
    Transaction(uint64_t address, uint32_t size, uint8_t *data, uint32_t type);

    // Unique per process, never 0.
    uint32_t id() const;
    uint64_t address() const;
    uint32_t size() const;
    uint32_t type() const;
    // The data of a write, to be read while the transaction is not finished.
    const uint8_t *begin() const;

    // Deadline of the transaction, from now; a slave sets its own, else 1 s applies.
    void setTimeout(std::chrono::microseconds timeout);

    // Finishes the transaction with result, copying the read data (at most size() bytes) into
    // the master's buffer; the first finish wins. False when it was finished already.
    bool finish(uint32_t result, const uint8_t *readData = nullptr, uint32_t readSize = 0);

    bool isDone() const;
    uint32_t result() const;

    // Waits until finished or past the deadline; a late transaction is finished with
    // TimeoutError. Returns the result.
    uint32_t wait();

  private:
    const uint32_t id_;
    const uint64_t address_;
    const uint32_t size_;
    uint8_t *const data_;
    const uint32_t type_;
    mutable std::mutex mtx_;
    std::condition_variable cond_;
    std::chrono::steady_clock::time_point deadline_;
    bool done_;
    uint32_t result_;
};

}  // namespace memory
}  // namespace interfaces
}  // namespace kavel

#endif
