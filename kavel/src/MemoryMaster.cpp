// Memory master: one waited-for transaction at a time per call, errors raised.
#include "kavel/interfaces/memory/Master.h"

#include <cinttypes>
#include <utility>

#include "kavel/GeneralError.h"
#include "kavel/interfaces/memory/Constants.h"

namespace kavel {
namespace interfaces {
namespace memory {

namespace {

// Turns a memory access into a blocking call: transaction() hands a new transaction to the
// attached slave, waits for its result and throws on anything but success. The slave and the stop
// flag are guarded by one mutex, which is held only while they are read or changed.
const char *typeText(uint32_t type) {
    return (type == Read || type == Verify) ? "Read" : "Write";
}

}  // namespace

MasterPtr Master::create() { return std::make_shared<Master>(); }

Master::Master() : stopped_(false) {}

Master::~Master() = default;

void Master::setSlave(SlavePtr slave) {
    std::lock_guard<std::mutex> guard(mtx_);
    slave_ = std::move(slave);
}

SlavePtr Master::getSlave() const {
    std::lock_guard<std::mutex> guard(mtx_);
    return slave_;
}

const SlavePtr &Master::operator>>(const SlavePtr &slave) {
    setSlave(slave);
    return slave;
}

void Master::transaction(uint64_t address, uint32_t size, void *data, uint32_t type) {
    static const char *source = "memory::Master::transaction";
    SlavePtr slave;
    {
        // The slave is copied under the lock and called after its release, so setSlave() and
        // stop() need not wait for a running transaction, and the copy keeps the slave alive
        // meanwhile.
        std::lock_guard<std::mutex> guard(mtx_);
        if (stopped_)
            throw GeneralError::create(source, "%s of %u bytes at 0x%" PRIx64 ": %s",
                                       typeText(type), size, address, resultText(StoppedError));
        slave = slave_;
    }
    // Checked before a transaction is made, since there is nobody to finish it.
    if (!slave)
        throw GeneralError::create(source, "%s of %u bytes at 0x%" PRIx64 ": no memory interface",
                                   typeText(type), size, address);
    TransactionPtr tran = Transaction::create(address, size, static_cast<uint8_t *>(data), type);
    slave->doTransaction(tran);
    uint32_t result = tran->wait();
    // After a timeout the slave may still hold the transaction, so it is told to give it up before
    // the error is raised.
    if (result == TimeoutError) slave->cancelTransaction(tran);
    if (result != Success)
        throw GeneralError::create(source, "%s of %u bytes at 0x%" PRIx64 ": %s", typeText(type),
                                   size, address, resultText(result));
}

void Master::stop() {
    std::lock_guard<std::mutex> guard(mtx_);
    // Affects later calls only; a transaction that has passed the check runs on to its result or
    // deadline.
    stopped_ = true;
}

SlavePtr operator>>(const MasterPtr &master, const SlavePtr &slave) {
    master->setSlave(slave);
    return slave;
}

}  // namespace memory
}  // namespace interfaces
}  // namespace kavel
