// The register protocol engine: requests out as frames, responses matched back by id.
#include "kavel/protocols/wbx/WbxV3.h"

#include <utility>
#include <vector>

#include "kavel/GeneralError.h"
#include "kavel/interfaces/memory/Constants.h"
#include "kavel/interfaces/stream/FrameLock.h"
#include "kavel/interfaces/stream/Helpers.h"

namespace kavel {
namespace protocols {
namespace wbx {

namespace memory = interfaces::memory;
namespace stream = interfaces::stream;

namespace {

// Turns register transactions into request frames and completes each one when the matching
// response comes in. doTransaction checks the transaction, builds the frame, enters it in pending_
// under its id and sends it; acceptFrame finds the entry by id, compares the response with the
// request and finishes the transaction. The map and stopped_ are guarded by mtx_, and leaving the
// map settles which path ends a transaction: a response, a failed send, a cancel or stop().
bool isRead(uint32_t type) { return type == memory::Read || type == memory::Verify; }

bool isWrite(uint32_t type) { return type == memory::Write || type == memory::Post; }

// Builds the value byte by byte, so the result does not depend on host byte order: 34 12 00 00
// gives 0x1234. Each byte is widened before its shift, which keeps p[3] << 24 out of signed
// arithmetic.
uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putLe32(uint8_t *p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

}  // namespace

WbxV3Ptr WbxV3::create() { return std::make_shared<WbxV3>(); }

WbxV3::WbxV3() : timeoutUs_(500000), dropped_(0), stopped_(false) {}

WbxV3::~WbxV3() {
    for (auto &entry : pending_) entry.second->finish(memory::StoppedError);
}

void WbxV3::setTimeout(double seconds) {
    // Zero, negative and NaN inputs all store 0. Otherwise fractions of a microsecond are cut off:
    // 0.25 becomes 250000.
    timeoutUs_ = seconds > 0 ? int64_t(seconds * 1e6) : 0;
}

double WbxV3::getTimeout() const { return double(timeoutUs_) / 1e6; }

// Also used for transactions that were never entered in the map, where the erase does nothing. The
// lock is gone before finish runs.
void WbxV3::fail(const memory::TransactionPtr &tran, uint32_t result) {
    {
        std::lock_guard<std::mutex> guard(mtx_);
        pending_.erase(tran->id());
    }
    tran->finish(result);
}

void WbxV3::doTransaction(memory::TransactionPtr tran) {
    if (!isRead(tran->type()) && !isWrite(tran->type())) return fail(tran, memory::ProtocolError);
    if (tran->size() > MaxSize) return fail(tran, memory::SizeError);
    // Only writes carry data in the request. A read of 64 bytes sends the header alone, though its
    // size field still says 64.
    uint32_t dataSize = isWrite(tran->type()) ? tran->size() : 0;
    stream::FramePtr frame = reqFrame(HeaderSize + dataSize, true);
    if (!frame) return fail(tran, memory::BusError);
    frame->setPayload(HeaderSize + dataSize);
    WbxV3Header header;
    header.id = tran->id();
    header.type = uint8_t(tran->type());
    header.version = ProtocolVersion;
    header.address = tran->address();
    header.size = tran->size();
    writeHeader(frame, header);
    stream::FrameIterator data = frame->begin() + int32_t(HeaderSize);
    stream::toFrame(data, dataSize, tran->begin());
    tran->setTimeout(std::chrono::microseconds(timeoutUs_.load()));
    {
        std::lock_guard<std::mutex> guard(mtx_);
        // Tested under the lock that stop() holds when it sets the flag, so a transaction is
        // either refused here or is in the map that stop() empties. Otherwise one could slip in
        // afterwards and stay pending.
        if (stopped_) {
            tran->finish(memory::StoppedError);
            return;
        }
        // Pending before sending: the response may arrive before sendFrame returns.
        pending_[tran->id()] = tran;
    }
    try {
        sendFrame(std::move(frame));
    } catch (const GeneralError &) {
        // The entry is already in pending_ by now, so it has to be removed as well as finished.
        fail(tran, memory::BusError);
    }
}

// Forgets the transaction without finishing it. A response that comes later finds no entry and is
// counted as dropped.
void WbxV3::cancelTransaction(const memory::TransactionPtr &tran) {
    std::lock_guard<std::mutex> guard(mtx_);
    pending_.erase(tran->id());
}

void WbxV3::drop() { ++dropped_; }

void WbxV3::acceptFrame(stream::FramePtr frame) {
    if (!frame) return drop();
    stream::FrameLockPtr lock = frame->lock();
    WbxV3Header header;
    // Only the low eight bits of the frame error reject a frame.
    if ((frame->getError() & 0xff) || !readHeader(frame, header) ||
        header.version != ProtocolVersion)
        return drop();
    memory::TransactionPtr tran;
    {
        std::lock_guard<std::mutex> guard(mtx_);
        auto it = pending_.find(header.id);
        if (it == pending_.end()) return drop();
        const memory::TransactionPtr &wanted = it->second;
        bool withData = isRead(wanted->type()) && header.result == memory::Success;
        // A successful read of 64 bytes must bring HeaderSize + 64; a failed read or a write
        // answer must be exactly one header.
        uint32_t expected = HeaderSize + (withData ? wanted->size() : 0);
        // A mismatch drops the frame but leaves the entry, so a correct response can still
        // complete the transaction.
        if (header.type != wanted->type() || header.address != wanted->address() ||
            header.size != wanted->size() || frame->getPayload() != expected)
            return drop();
        // Copied before the erase, which ends the life of the map's own pointer and of the
        // reference to it.
        tran = it->second;
        pending_.erase(it);
    }
    if (header.result != memory::Success || !isRead(tran->type())) {
        tran->finish(header.result);
        return;
    }
    std::vector<uint8_t> data(tran->size());
    stream::FrameIterator it = frame->begin() + int32_t(HeaderSize);
    stream::fromFrame(it, tran->size(), data.data());
    tran->finish(memory::Success, data.data(), tran->size());
}

void WbxV3::stop() {
    std::map<uint32_t, memory::TransactionPtr> pending;
    {
        std::lock_guard<std::mutex> guard(mtx_);
        stopped_ = true;
        // Taking the whole map under the lock lets the transactions be finished without holding
        // it, and a response arriving meanwhile finds nothing to match.
        pending.swap(pending_);
    }
    for (auto &entry : pending) entry.second->finish(memory::StoppedError);
    clearSlaves();
}

uint64_t WbxV3::droppedCount() const { return dropped_; }

uint32_t WbxV3::pendingCount() const {
    std::lock_guard<std::mutex> guard(mtx_);
    return uint32_t(pending_.size());
}

bool WbxV3::readHeader(const stream::FramePtr &frame, WbxV3Header &header) {
    if (!frame || frame->getPayload() < HeaderSize) return false;
    uint8_t raw[HeaderSize];
    stream::FrameIterator it = frame->begin();
    if (stream::fromFrame(it, HeaderSize, raw) != HeaderSize) return false;
    // The id fills bytes 0 to 3, the address 8 to 15 with its low word first, and the size 16 to
    // 19. Byte 7 is skipped.
    header.id = le32(raw);
    header.type = raw[4];
    header.version = raw[5];
    header.result = raw[6];
    header.address = uint64_t(le32(raw + 8)) | uint64_t(le32(raw + 12)) << 32;
    header.size = le32(raw + 16);
    return true;
}

void WbxV3::writeHeader(const stream::FramePtr &frame, const WbxV3Header &header) {
    // Zeroed so that byte 7, which no field fills, goes out as 0.
    uint8_t raw[HeaderSize] = {};
    putLe32(raw, header.id);
    raw[4] = header.type;
    raw[5] = header.version;
    raw[6] = header.result;
    putLe32(raw + 8, uint32_t(header.address));
    putLe32(raw + 12, uint32_t(header.address >> 32));
    putLe32(raw + 16, header.size);
    stream::FrameIterator it = frame->begin();
    if (stream::toFrame(it, HeaderSize, raw) != HeaderSize)
        throw GeneralError::create("WbxV3::writeHeader", "Frame payload of %u bytes holds no header",
                                   frame->getPayload());
}

}  // namespace wbx
}  // namespace protocols
}  // namespace kavel
