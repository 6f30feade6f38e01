// The simulated PCIe frame-grabber card behind "/dev/tarvik_N" where the system has no such
// node: its register window, four front-end boards behind the register protocol, a camera
// image source and a serial camera per lane. Made on first use of its node; this is its
// C++ interface for tests and scripts (settings, faults, traffic log, injection).
//
// Power-up state: every lane's trigger master enable 0 and event-builder blow-off 1, so no
// images flow; four boards present, every SFP fitted; the timing link comes up once its
// receiver has been reset (RxPllReset released, then C_RxReset pulsed) and a timing source
// is there (the external one, or the mini generator with UseMiniTpg).
//
// A lane's images flow while its trigger's master enable is 1, its event builder's blow-off
// is 0 and its board is ready; a frame the pool or the channel has no room for is dropped
// and counted, never waited for.
#ifndef KAVEL_SIM_CARD_H
#define KAVEL_SIM_CARD_H

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kavel/hardware/axi/CardBackend.h"
#include "kavel/sim/RegisterAccess.h"
#include "kavel/sim/SuperFrame.h"

namespace kavel {
namespace sim {

class Card;
using CardPtr = std::shared_ptr<Card>;
class RegisterSpace;

class Card : public hardware::axi::CardBackend, public std::enable_shared_from_this<Card> {
  public:
    static const unsigned LaneCount = 4;
    static const unsigned SfpCount = 4;
    static const size_t LogLimit = 200000;

    // The card of board (node "/dev/tarvik_<board>"), made on first use; throws GeneralError
    // when the system has that node, so no simulated card stands behind it.
    static CardPtr get(unsigned board);
    // Ends every simulated card's threads and takes the cards off their nodes; the next use
    // of a node makes a new card. Channels still open keep their old, stopped card.
    static void destroyAll();

    explicit Card(unsigned board);
    ~Card() override;
    Card(const Card &) = delete;
    Card &operator=(const Card &) = delete;

    unsigned board() const;
    std::string nodePath() const;

    // ---- settings
    // Image size, bits per pixel (1 to 16) and rate (frames per second, above 0) of one lane.
    // Default: 640 x 480, 12 bits, 10 Hz.
    void setImageSize(unsigned lane, uint32_t width, uint32_t height);
    void setBitDepth(unsigned lane, uint32_t bits);
    void setFrameRate(unsigned lane, double hz);
    // Time a board stays not ready after an FPGA reload (default 1.5 s).
    void setReloadTime(double seconds);
    // Time the timing link takes to lock after its receiver reset (default 0.1 s).
    void setLinkLockTime(double seconds);
    // Both times refuse NaN and values outside 0 to 3600 s with GeneralError.
    // The card's firmware version and build string (register window and version request).
    void setFirmwareVersion(uint32_t version);
    void setBuildString(const std::string &text);

    // ---- faults
    void setBoardPresent(unsigned lane, bool present);
    // A board whose FPGA reload never ends.
    void setBoardReturnsAfterReload(unsigned lane, bool returns);
    // The external timing source: without it the link stays down unless UseMiniTpg is 1.
    void setTimingSource(bool present);
    // Opening the device node (tarvikOpen) fails while this is set; failNextNodeOpen fails
    // only the next open. Channels and the register window still open either way.
    void setNodeOpenFails(bool fails);
    void failNextNodeOpen();
    // The version request fails.
    void setVersionRequestFails(bool fails);
    // Opening destination dest ((lane << 8) | channel) fails.
    void setChannelOpenFails(uint32_t dest, bool fails);
    // Opening a channel waits while opens are held, so that a test can hold a bring-up there.
    void holdChannelOpens(bool hold);
    // The error code of the lane's image frames (0: good frames).
    void setFrameError(unsigned lane, uint32_t error);
    // The card holds every free buffer of its pool while dry: its frames and the frames the
    // host requests are refused.
    void setPoolDry(bool dry);
    // Every transaction that touches the register of path fails.
    void setRegisterFails(const std::string &path, bool fails);
    // An unfitted transceiver answers every read of its registers with an error.
    void setSfpFitted(unsigned lane, unsigned sfp, bool fitted);

    // ---- observation
    // Every register read and write, in order: a transaction of a block gives one entry per
    // register of the block (the last LogLimit entries are kept).
    std::vector<RegisterAccess> registerLog() const;
    void clearRegisterLog();
    // A register's value as the card holds it (write-only ones: the last value written),
    // without traffic; throws GeneralError for a path the map lacks.
    uint64_t peek(const std::string &path);
    bool timingLinkUp();
    bool boardReady(unsigned lane);
    // Images the lane's source made (delivered or dropped) and those dropped.
    uint64_t imagesMade(unsigned lane) const;
    uint64_t imagesDropped(unsigned lane) const;
    // Waits, at most timeout, until the lane has made at least made images and dropped at
    // least dropped of them; false on time-out.
    bool waitImages(unsigned lane, uint64_t made, uint64_t dropped,
                    std::chrono::milliseconds timeout);

    // ---- injection (not gated by the lane's registers)
    // A crafted super-frame on the lane's image destination; false when the pool or the
    // channel had no room, or no channel is open.
    bool injectSuperFrame(unsigned lane, const std::vector<Record> &records, uint32_t error = 0);
    // Characters from the lane's camera that no command asked for.
    bool injectSerial(unsigned lane, const std::string &chars);

    // ---- hardware::axi::CardBackend
    interfaces::stream::PoolPtr pool() override;
    hardware::axi::CardChannelPtr openChannel(uint32_t dest,
                                              hardware::axi::ChannelSinkPtr sink) override;
    uint32_t regTransaction(uint64_t address, uint32_t size, uint32_t type, uint8_t *data) override;
    bool openNode() override;
    bool readVersion(AxiVersion &version) override;
    void stop() override;

  private:
    using Clock = std::chrono::steady_clock;
    struct Lane;
    struct Channel;

    void installCardHooks();
    void installLaneHooks(unsigned lane);
    void installTimingHooks();
    void closeChannel(uint32_t dest, const hardware::axi::ChannelSinkPtr &sink);
    void logAccess(const RegisterAccess &access);
    RegisterSpace *spaceOf(const std::string &path);
    Lane &lane(unsigned lane);
    const Lane &lane(unsigned lane) const;
    bool linkUpLocked(Clock::time_point now);
    bool gateOpenLocked(unsigned lane, Clock::time_point now);
    void updateSourceLocked(unsigned lane);
    void countDeliveryLocked(uint32_t dest, bool delivered);
    hardware::axi::ChannelSinkPtr sinkOf(uint32_t dest);
    // A frame the host wrote to dest, from the channel of that destination.
    void writeFrame(uint32_t dest, const interfaces::stream::FramePtr &frame);
    bool deliver(uint32_t dest, const interfaces::stream::FramePtr &frame);
    bool sendChars(unsigned lane, const std::string &chars);
    void serveRegisterRequest(unsigned lane, const interfaces::stream::FramePtr &frame);
    void emitImage(unsigned lane, uint64_t frameNumber);
    void bump(const std::string &path);
    void zero(const std::vector<std::string> &paths);

    const unsigned board_;
    const int owner_;  // the process that made the card and its threads
    const Clock::time_point powerUp_;
    interfaces::stream::PoolPtr pool_;

    mutable std::mutex mtx_;
    std::unique_ptr<RegisterSpace> regs_;
    std::array<std::unique_ptr<Lane>, LaneCount> lanes_;
    std::map<uint32_t, hardware::axi::ChannelSinkPtr> sinks_;
    std::set<uint32_t> failingDests_;
    std::deque<RegisterAccess> log_;
    std::vector<interfaces::stream::FramePtr> dryFrames_;
    std::condition_variable madeCond_;
    std::condition_variable openCond_;
    uint32_t firmwareVersion_;
    std::string buildString_;
    bool nodeOpenFails_;
    bool failNextNodeOpen_;
    bool versionFails_;
    bool stopped_;
    bool opensHeld_;
    // timing receiver
    double lockTime_;
    bool timingSource_;
    bool rxResetDone_;
    bool rxPllReset_;
    bool cRxReset_;
    bool useMiniTpg_;
    Clock::time_point lockAt_;
    Clock::time_point clearedAt_;
};

}  // namespace sim
}  // namespace kavel

#endif
