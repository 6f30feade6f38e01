// The tests' own small card behind the layer's card interface: frames written to a
// destination go to a handler (by default straight back to that destination), the register
// window is a plain memory with read-only words, faulty addresses and failing transactions,
// and the version record is fixed.
#ifndef TESTS_KAVEL_LOOPBACK_H
#define TESTS_KAVEL_LOOPBACK_H

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kavel/GeneralError.h"
#include "kavel/hardware/axi/CardBackend.h"
#include "kavel/interfaces/memory/Constants.h"
#include "kavel/interfaces/stream/Frame.h"
#include "kavel/interfaces/stream/Helpers.h"
#include "kavel/interfaces/stream/Pool.h"

namespace kavelTest {

namespace axi = kavel::hardware::axi;
namespace stream = kavel::interfaces::stream;
namespace memory = kavel::interfaces::memory;

// A register transaction as the card received it. It is logged before any check, so failed tries
// count as well as successful ones.
struct RegAccess {
    uint64_t address;
    uint32_t size;
    uint32_t type;
};

// One mutex guards all the card's state, and sinks and handlers are called only after it is
// released, so they may call back into the card. Channels keep a plain pointer to the card, so the
// card must outlive them.
class LoopbackCard : public axi::CardBackend {
  public:
    using WriteHandler = std::function<void(uint32_t dest, stream::FramePtr frame)>;

    explicit LoopbackCard(uint32_t bufferSize = 0x1000, uint32_t bufferCount = 256)
        : pool_(stream::Pool::create(bufferSize, bufferCount)) {}

    stream::PoolPtr pool() override { return pool_; }

    // The newest channel of a destination takes over its route. An older one can still write, but
    // delivered frames no longer reach its sink. A refused destination throws before anything is
    // registered.
    axi::CardChannelPtr openChannel(uint32_t dest, axi::ChannelSinkPtr sink) override {
        std::lock_guard<std::mutex> guard(mtx_);
        if (refused_.count(dest))
            throw kavel::GeneralError::create("LoopbackCard", "destination 0x%x refused", dest);
        auto channel = std::make_shared<Channel>(this, dest);
        // The raw channel pointer serves only as an identity for closed() to compare and is never
        // followed.
        sinks_[dest] = Route{sink, channel.get()};
        return channel;
    }

    // Every type other than Write and Post takes the read path. The result is a memory status
    // code, not an exception.
    uint32_t regTransaction(uint64_t address, uint32_t size, uint32_t type,
                            uint8_t *data) override {
        std::lock_guard<std::mutex> guard(mtx_);
        accesses_.push_back(RegAccess{address, size, type});
        // A planned failure is used up before the address is looked at, so it hits even a
        // transaction that would have failed anyway.
        if (failures_ > 0) {
            --failures_;
            return memory::BusError;
        }
        bool write = type == memory::Write || type == memory::Post;
        // The whole range is checked before a byte moves, so a refused write leaves the memory as
        // it was. With several bad bytes, the lowest address decides the error.
        for (uint32_t i = 0; i < size; ++i) {
            if (busErrors_.count(address + i)) return memory::BusError;
            if (write && readOnly_.count(address + i)) return memory::ReadOnlyError;
        }
        // Bytes never written read as zero, and reading them adds no entry to the map.
        for (uint32_t i = 0; i < size; ++i) {
            if (write)
                ram_[address + i] = data[i];
            else
                data[i] = ram_.count(address + i) ? ram_[address + i] : 0;
        }
        return memory::Success;
    }

    bool openNode() override {
        std::lock_guard<std::mutex> guard(mtx_);
        return nodeOpens_;
    }

    bool readVersion(AxiVersion &version) override {
        version.firmwareVersion = 0x2B7;
        std::strcpy(version.buildString, "loopback card");
        return true;
    }

    // Test side.
    void onWrite(WriteHandler handler) {
        // An empty handler brings back the default of returning frames to their own destination.
        std::lock_guard<std::mutex> guard(mtx_);
        handler_ = std::move(handler);
    }

    void setNodeOpens(bool opens) {
        std::lock_guard<std::mutex> guard(mtx_);
        nodeOpens_ = opens;
    }

    void refuse(uint32_t dest) {
        std::lock_guard<std::mutex> guard(mtx_);
        refused_.insert(dest);
    }

    // Hands frame to the newest open channel of dest; false when none or its queue is full.
    bool deliver(uint32_t dest, stream::FramePtr frame) {
        // The sink is copied under the lock and called without it. A sink that answers by calling
        // the card would otherwise lock the same non-recursive mutex twice.
        axi::ChannelSinkPtr sink;
        {
            std::lock_guard<std::mutex> guard(mtx_);
            auto it = sinks_.find(dest);
            if (it == sinks_.end()) return false;
            sink = it->second.sink;
        }
        return sink->pushFrame(std::move(frame));
    }

    // A frame of the card's pool holding bytes.
    stream::FramePtr frameOf(const std::vector<uint8_t> &bytes) {
        stream::FramePtr frame = pool_->acceptReq(uint32_t(bytes.size()), true);
        // An empty result of the pool is passed on, so callers must check for null.
        if (!frame) return nullptr;
        frame->setPayload(uint32_t(bytes.size()));
        stream::FrameIterator it = frame->begin();
        stream::toFrame(it, uint32_t(bytes.size()), bytes.data());
        return frame;
    }

    // Stores the value low byte first: 0x11223344 puts 0x44 at address and 0x11 at address + 3.
    // Read-only marks, bus errors and the access log are bypassed, which lets tests play the
    // hardware side.
    void setWord(uint64_t address, uint32_t value) {
        std::lock_guard<std::mutex> guard(mtx_);
        for (int i = 0; i < 4; ++i) ram_[address + i] = uint8_t(value >> (8 * i));
    }

    // Puts the bytes together in setWord's order, also without a log entry, so checking a word
    // does not disturb counts of accesses.
    uint32_t word(uint64_t address) {
        std::lock_guard<std::mutex> guard(mtx_);
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(ram_.count(address + i) ? ram_[address + i] : 0) << (8 * i);
        return value;
    }

    // Marks single bytes, and a write that touches even one of them is refused whole. Reads still
    // pass.
    void setReadOnly(uint64_t address, uint32_t size) {
        std::lock_guard<std::mutex> guard(mtx_);
        for (uint32_t i = 0; i < size; ++i) readOnly_.insert(address + i);
    }

    // Works by byte for reads and writes alike. Passing false for fails heals the range again.
    void setBusError(uint64_t address, uint32_t size, bool fails = true) {
        std::lock_guard<std::mutex> guard(mtx_);
        for (uint32_t i = 0; i < size; ++i) {
            if (fails)
                busErrors_.insert(address + i);
            else
                busErrors_.erase(address + i);
        }
    }

    // The next count register transactions fail with a bus error, wherever they go.
    void failNext(uint32_t count) {
        // Replaces the remaining count rather than adding to it, so 0 cancels failures not yet
        // used.
        std::lock_guard<std::mutex> guard(mtx_);
        failures_ = count;
    }

    std::vector<RegAccess> accesses() {
        std::lock_guard<std::mutex> guard(mtx_);
        return accesses_;
    }

  private:
    class Channel : public axi::CardChannel {
      public:
        Channel(LoopbackCard *card, uint32_t dest) : card_(card), dest_(dest) {}
        // Closing takes the card's mutex, so the last reference to a channel must not be dropped
        // while that mutex is held.
        ~Channel() override { card_->closed(dest_, this); }
        void writeFrame(stream::FramePtr frame) override { card_->written(dest_, frame); }

      private:
        LoopbackCard *card_;
        uint32_t dest_;
    };

    struct Route {
        axi::ChannelSinkPtr sink;
        Channel *channel;
    };

    // Removes the route only if it still belongs to this channel. When a second channel has been
    // opened on the same destination, destroying the first leaves the second one's route in place.
    void closed(uint32_t dest, Channel *channel) {
        std::lock_guard<std::mutex> guard(mtx_);
        auto it = sinks_.find(dest);
        if (it != sinks_.end() && it->second.channel == channel) sinks_.erase(it);
    }

    void written(uint32_t dest, const stream::FramePtr &frame) {
        // The handler is copied so that it runs unlocked and may call deliver() or the setters,
        // even while another thread replaces it.
        WriteHandler handler;
        {
            std::lock_guard<std::mutex> guard(mtx_);
            handler = handler_;
        }
        if (handler)
            handler(dest, frame);
        else
            deliver(dest, frame);
    }

    stream::PoolPtr pool_;
    std::mutex mtx_;
    std::map<uint32_t, Route> sinks_;
    std::set<uint32_t> refused_;
    WriteHandler handler_;
    std::map<uint64_t, uint8_t> ram_;
    std::set<uint64_t> readOnly_;
    std::set<uint64_t> busErrors_;
    std::vector<RegAccess> accesses_;
    bool nodeOpens_ = true;
    uint32_t failures_ = 0;
};

// Attaches a fresh loopback card to a path of its own for one test, and takes it away after.
class LoopbackAttachment {
  public:
    explicit LoopbackAttachment(const std::string &path,
                                std::shared_ptr<LoopbackCard> card = std::make_shared<LoopbackCard>())
        : path_(path), card_(std::move(card)) {
        axi::CardRegistry::attach(path_, card_);
    }
    // Detaching runs before the members are destroyed, so the card is still held while the
    // registry lets go of it.
    ~LoopbackAttachment() { axi::CardRegistry::detach(path_); }
    LoopbackCard &card() { return *card_; }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
    std::shared_ptr<LoopbackCard> card_;
};

// Waits on a condition with a generous deadline.
class Latch {
  public:
    // The count changes under the lock, so a waiter between its check and its sleep cannot miss
    // the change.
    void add(uint64_t n = 1) {
        {
            std::lock_guard<std::mutex> guard(mtx_);
            count_ += n;
        }
        cond_.notify_all();
    }
    // Here n is a total since construction, not an increase from now on. The count never falls, so
    // a total already reached returns true at once; false means the deadline passed.
    bool waitFor(uint64_t n, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mtx_);
        return cond_.wait_for(lock, deadline, [&] { return count_ >= n; });
    }
    uint64_t count() {
        std::lock_guard<std::mutex> guard(mtx_);
        return count_;
    }

  private:
    std::mutex mtx_;
    std::condition_variable cond_;
    uint64_t count_ = 0;
};

}  // namespace kavelTest

#endif
