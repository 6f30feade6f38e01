// A memory transaction: the first finish wins, and the waiting master gives up at the deadline.
#include "kavel/interfaces/memory/Transaction.h"

#include <atomic>
#include <cstring>

#include "kavel/interfaces/memory/Constants.h"

namespace kavel {
namespace interfaces {
namespace memory {

namespace {

// Lets one thread wait for a memory access that another one finishes. finish() and the timeout in
// wait() compete for done_ under the mutex; whichever sets it first fixes the result, and a later
// finish() is refused. The deadline of one second runs from construction, not from the start of
// the wait, unless setTimeout() sets a new one.
uint32_t nextId() {
    static std::atomic<uint32_t> counter(0);
    uint32_t id;
    // Ids start at 1, and 0 is skipped when the counter wraps.
    do {
        id = ++counter;
    } while (id == 0);
    return id;
}

}  // namespace

TransactionPtr Transaction::create(uint64_t address, uint32_t size, uint8_t *data, uint32_t type) {
    return std::make_shared<Transaction>(address, size, data, type);
}

Transaction::Transaction(uint64_t address, uint32_t size, uint8_t *data, uint32_t type)
    : id_(nextId()),
      address_(address),
      size_(size),
      data_(data),
      type_(type),
      deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(1)),
      done_(false),
      result_(Success) {}

uint32_t Transaction::id() const { return id_; }

uint64_t Transaction::address() const { return address_; }

uint32_t Transaction::size() const { return size_; }

uint32_t Transaction::type() const { return type_; }

const uint8_t *Transaction::begin() const { return data_; }

void Transaction::setTimeout(std::chrono::microseconds timeout) {
    std::lock_guard<std::mutex> guard(mtx_);
    deadline_ = std::chrono::steady_clock::now() + timeout;
}

bool Transaction::finish(uint32_t result, const uint8_t *readData, uint32_t readSize) {
    {
        std::lock_guard<std::mutex> guard(mtx_);
        // Returning before the copy matters: once wait() has given up, the caller's memory behind
        // data_ may no longer exist.
        if (done_) return false;
        // Copies at most size_ bytes, whatever the slave offers, and does so before done_ is set,
        // so the waiter finds its data complete.
        if (readData && data_) std::memcpy(data_, readData, readSize < size_ ? readSize : size_);
        result_ = result;
        done_ = true;
    }
    cond_.notify_all();
    return true;
}

bool Transaction::isDone() const {
    std::lock_guard<std::mutex> guard(mtx_);
    return done_;
}

uint32_t Transaction::result() const {
    std::lock_guard<std::mutex> guard(mtx_);
    // Reads Success before the end too, so it means something only once isDone() is true.
    return result_;
}

uint32_t Transaction::wait() {
    std::unique_lock<std::mutex> lock(mtx_);
    cond_.wait_until(lock, deadline_, [this] { return done_; });
    if (!done_) {
        // Marks the transaction as done on a timeout, which makes a late finish() return false.
        done_ = true;
        result_ = TimeoutError;
    }
    return result_;
}

}  // namespace memory
}  // namespace interfaces
}  // namespace kavel
