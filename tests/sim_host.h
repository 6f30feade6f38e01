// The host side of the simulated-card tests: frame collectors on channels, the register
// window and the lanes' register engines, and register access by path from the address map.
#ifndef TESTS_SIM_HOST_H
#define TESTS_SIM_HOST_H

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kavel/hardware/axi/AxiMemMap.h"
#include "kavel/hardware/axi/AxiStreamDma.h"
#include "kavel/protocols/wbx/WbxV3.h"
#include "kavel/sim/Card.h"

namespace simtest {

using Millis = std::chrono::milliseconds;
const Millis Deadline(10000);

// Polls pred every 10 ms until it holds; false when timeout passes first.
template <typename Pred>
bool eventually(Pred pred, Millis timeout = Deadline) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(Millis(10));
    }
    return true;
}

struct Received {
    std::vector<uint8_t> payload;
    uint32_t error = 0;
};

// Keeps every frame it is given; can hold the receive thread until released.
class Collector : public kavel::interfaces::stream::Slave {
  public:
    void acceptFrame(kavel::interfaces::stream::FramePtr frame) override;
    // Waits until at least count frames arrived; false on time-out.
    bool waitFor(size_t count, Millis timeout = Deadline);
    std::vector<Received> frames();
    size_t count();
    void stall(bool stalled);
    // Waits until the receive thread sits in a stall.
    bool waitStalled(Millis timeout = Deadline);

  private:
    std::mutex mtx_;
    std::condition_variable cond_;
    std::vector<Received> frames_;
    bool stall_ = false;
    bool stalled_ = false;
};

// One channel of the card's node with a collector attached.
struct Channel {
    Channel(unsigned board, uint32_t dest);
    ~Channel();
    void send(const std::vector<uint8_t> &payload);

    kavel::hardware::axi::AxiStreamDmaPtr dma;
    std::shared_ptr<Collector> rx;
};

// The register window and the four lanes' register engines of one card.
class Host {
  public:
    explicit Host(unsigned board);
    ~Host();

    // The memory interface of path's row ("PCIe_Bar0" or "WBXv3[n]").
    kavel::interfaces::memory::SlavePtr memory(const std::string &memBase);
    // One raw transaction; the interfaces::memory result.
    uint32_t transact(const std::string &memBase, uint64_t address, uint32_t type,
                      std::vector<uint8_t> &data);
    // Reads the register of path from its block.
    uint32_t read(const std::string &path, uint64_t &value);
    // Writes the register of path: read-modify-write of its block, unless it is write-only.
    uint32_t write(const std::string &path, uint64_t value);
    uint64_t get(const std::string &path);

  private:
    kavel::hardware::axi::AxiMemMapPtr window_;
    std::array<kavel::hardware::axi::AxiStreamDmaPtr, 4> regChannels_;
    std::array<kavel::protocols::wbx::WbxV3Ptr, 4> engines_;
};

uint64_t field(const std::vector<uint8_t> &block, uint32_t bitOffset, uint32_t bitSize);
void setField(std::vector<uint8_t> &block, uint32_t bitOffset, uint32_t bitSize, uint64_t value);

// The characters of serial frames (one per 32-bit word), and a frame of them.
std::string charsOf(const std::vector<Received> &frames);
std::vector<uint8_t> serialPayload(const std::string &chars);

}  // namespace simtest

#endif
