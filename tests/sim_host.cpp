// The host side of the simulated-card tests.
#include "sim_host.h"

#include <stdexcept>

#include "kavel/interfaces/memory/Constants.h"
#include "kavel/interfaces/memory/Transaction.h"
#include "kavel/interfaces/stream/FrameLock.h"
#include "kavel/interfaces/stream/Helpers.h"
#include "kavel/sim/AddrMap.h"

namespace simtest {

using kavel::interfaces::stream::FramePtr;
namespace memory = kavel::interfaces::memory;

namespace {

// Gives the tests the host's end of a simulated card. A Channel couples one DMA stream with a
// Collector, whose acceptFrame copies each incoming frame and wakes tests waiting on the same
// mutex and condition variable. A Host turns a register path into a row of the address map, picks
// the PCIe window or a lane's engine from it and moves the whole block, while field and setField
// work on the single register inside that block.
std::string node(unsigned board) { return "/dev/tarvik_" + std::to_string(board); }

const kavel::sim::MapRow &rowOf(const std::string &path) {
    const kavel::sim::MapRow *row = kavel::sim::AddrMap::compiledIn().find(path);
    if (!row) throw std::runtime_error("no register " + path);
    return *row;
}

}  // namespace

void Collector::acceptFrame(FramePtr frame) {
    Received r;
    {
        auto lock = frame->lock();
        // The copy is finished before mtx_ is taken, and the frame's lock ends with this scope, so
        // a stall below holds no frame lock.
        r.payload.resize(frame->getPayload());
        auto it = frame->begin();
        kavel::interfaces::stream::fromFrame(it, static_cast<uint32_t>(r.payload.size()),
                                             r.payload.data());
        r.error = frame->getError();
    }
    std::unique_lock<std::mutex> lock(mtx_);
    frames_.push_back(std::move(r));
    cond_.notify_all();
    // The frame is stored before any stall, so waitFor and count see the very frame that holds the
    // thread.
    if (!stall_) return;
    stalled_ = true;
    cond_.notify_all();
    // Waiting releases mtx_, so tests can still call count, frames and stall(false). After
    // Deadline the thread goes on even if nobody released it.
    cond_.wait_for(lock, Deadline, [this] { return !stall_; });
    stalled_ = false;
}

// count is the total since construction; to wait for new frames, add their number to an earlier
// count().
bool Collector::waitFor(size_t count, Millis timeout) {
    std::unique_lock<std::mutex> lock(mtx_);
    return cond_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

std::vector<Received> Collector::frames() {
    std::lock_guard<std::mutex> lock(mtx_);
    return frames_;
}

size_t Collector::count() {
    std::lock_guard<std::mutex> lock(mtx_);
    return frames_.size();
}

void Collector::stall(bool stalled) {
    std::lock_guard<std::mutex> lock(mtx_);
    stall_ = stalled;
    cond_.notify_all();
}

bool Collector::waitStalled(Millis timeout) {
    std::unique_lock<std::mutex> lock(mtx_);
    return cond_.wait_for(lock, timeout, [this] { return stalled_; });
}

Channel::Channel(unsigned board, uint32_t dest)
    : dma(kavel::hardware::axi::AxiStreamDma::create(node(board), dest, true)),
      rx(std::make_shared<Collector>()) {
    dma->addSlave(rx);
}

Channel::~Channel() { dma->stop(); }

void Channel::send(const std::vector<uint8_t> &payload) {
    uint32_t size = static_cast<uint32_t>(payload.size());
    FramePtr frame = dma->acceptReq(size, true);
    if (!frame) throw std::runtime_error("no frame from the card's pool");
    frame->setPayload(size);
    auto it = frame->begin();
    kavel::interfaces::stream::toFrame(it, size, payload.data());
    dma->acceptFrame(frame);
}

Host::Host(unsigned board) : window_(kavel::hardware::axi::AxiMemMap::create(node(board))) {
    for (unsigned lane = 0; lane < 4; ++lane) {
        // Lanes 0 to 3 get destinations 0x000, 0x100, 0x200 and 0x300. The two addSlave calls
        // below close the loop: replies go from stream to engine, requests from engine to stream.
        regChannels_[lane] =
            kavel::hardware::axi::AxiStreamDma::create(node(board), lane << 8, true);
        engines_[lane] = kavel::protocols::wbx::WbxV3::create();
        regChannels_[lane]->addSlave(engines_[lane]);
        engines_[lane]->addSlave(regChannels_[lane]);
        // Ends a request that a missing board leaves unanswered, which then reports TimeoutError.
        engines_[lane]->setTimeout(0.3);
    }
}

Host::~Host() {
    for (unsigned lane = 0; lane < 4; ++lane) {
        engines_[lane]->stop();
        regChannels_[lane]->stop();
    }
}

memory::SlavePtr Host::memory(const std::string &memBase) {
    if (memBase == "PCIe_Bar0") return window_;
    for (unsigned lane = 0; lane < 4; ++lane)
        if (memBase == "WBXv3[" + std::to_string(lane) + "]") return engines_[lane];
    throw std::runtime_error("no memory interface " + memBase);
}

uint32_t Host::transact(const std::string &memBase, uint64_t address, uint32_t type,
                        std::vector<uint8_t> &data) {
    auto tran =
        memory::Transaction::create(address, static_cast<uint32_t>(data.size()), data.data(), type);
    memory(memBase)->doTransaction(tran);
    return tran->wait();
}

uint32_t Host::read(const std::string &path, uint64_t &value) {
    const kavel::sim::MapRow &row = rowOf(path);
    std::vector<uint8_t> block(row.blockSize);
    uint32_t result = transact(row.memBase, row.address, memory::Read, block);
    // On an error, value keeps what the caller had in it.
    if (result == memory::Success) value = field(block, row.bitOffset, row.bitSize);
    return result;
}

uint32_t Host::write(const std::string &path, uint64_t value) {
    const kavel::sim::MapRow &row = rowOf(path);
    std::vector<uint8_t> block(row.blockSize);
    // A block can hold several registers, so the current contents are read first and the
    // neighbours go back unchanged. A write-only block is not read; its other bits go out as
    // zeros.
    if (row.mode != "WO") {
        uint32_t result = transact(row.memBase, row.address, memory::Read, block);
        if (result != memory::Success) return result;
    }
    setField(block, row.bitOffset, row.bitSize, value);
    return transact(row.memBase, row.address, memory::Write, block);
}

uint64_t Host::get(const std::string &path) {
    uint64_t value = 0;
    if (read(path, value) != memory::Success) throw std::runtime_error("read failed: " + path);
    return value;
}

// Bit n of a block is bit n % 8 of byte n / 8. With offset 4 and size 8, the bytes a0 05 give
// 0x5a. Registers wider than 64 bits yield their lowest 64.
uint64_t field(const std::vector<uint8_t> &block, uint32_t bitOffset, uint32_t bitSize) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < bitSize && i < 64; ++i) {
        uint32_t bit = bitOffset + i;
        if (block[bit / 8] & (1u << (bit % 8))) value |= uint64_t(1) << i;
    }
    return value;
}

// The reverse of field, leaving bits outside the register alone: 0x5a at offset 4 with size 8
// turns 0f f0 into af f5. Value bits above bitSize are ignored.
void setField(std::vector<uint8_t> &block, uint32_t bitOffset, uint32_t bitSize, uint64_t value) {
    for (uint32_t i = 0; i < bitSize && i < 64; ++i) {
        uint32_t bit = bitOffset + i;
        uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
        if ((value >> i) & 1)
            block[bit / 8] |= mask;
        else
            block[bit / 8] &= static_cast<uint8_t>(~mask);
    }
}

std::string charsOf(const std::vector<Received> &frames) {
    std::string chars;
    // Only the first byte of each four-byte word is used, so 41 00 00 00 42 00 00 00 gives AB.
    for (const Received &f : frames)
        for (size_t i = 0; i < f.payload.size(); i += 4) chars += static_cast<char>(f.payload[i]);
    return chars;
}

std::vector<uint8_t> serialPayload(const std::string &chars) {
    std::vector<uint8_t> payload(chars.size() * 4, 0);
    for (size_t i = 0; i < chars.size(); ++i) payload[4 * i] = static_cast<uint8_t>(chars[i]);
    return payload;
}

}  // namespace simtest
