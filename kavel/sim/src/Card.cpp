// The simulated frame-grabber card: register window, timing receiver, lanes and their
// channels, and the interface for tests.
#include "kavel/sim/Card.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "CardTable.h"
#include "FrontEndBoard.h"
#include "ImageSource.h"
#include "RegisterSpace.h"
#include "kavel/GeneralError.h"
#include "kavel/interfaces/memory/Constants.h"
#include "kavel/interfaces/stream/FrameLock.h"
#include "kavel/interfaces/stream/Helpers.h"
#include "kavel/protocols/wbx/WbxV3.h"
#include "kavel/sim/AddrMap.h"
#include "kavel/sim/SerialCamera.h"

namespace kavel {
namespace sim {

using hardware::axi::CardChannelPtr;
using hardware::axi::ChannelSinkPtr;
using interfaces::stream::FramePtr;
using protocols::wbx::WbxV3;
using protocols::wbx::WbxV3Header;
namespace memory = interfaces::memory;

namespace {

// Plays the card in software: one register space for the PCIe window, a timing receiver and four
// lanes, each with a board, a serial camera and an image source. Register hooks set up in the
// constructor turn reads into computed values and writes into state changes, and one mutex, mtx_,
// guards that shared state. Host frames enter through a channel's writeFrame, which answers
// register requests and camera commands; answers, characters and images all leave through deliver
// to the sink opened for their destination. Methods ending in Locked, and the hooks, expect mtx_
// to be held, while deliver must be called without it.
const uint32_t DefaultFirmwareVersion = 0x01040200;
const char *const DefaultBuildString =
    "ClinkPcie: simulated PCIe card, firmware 1.4.2, built by kavel sim";
// 512 buffers of 64 KiB make 32 MiB, shared by the images of all lanes, the register answers and
// the serial characters.
const uint32_t PoolBufferSize = 0x10000;
const uint32_t PoolBufferCount = 512;
const uint32_t EpicsEpochOffset = 631152000;  // 1990-01-01 in POSIX seconds
// Pulse IDs run from 0 to 0x1ffdf, so they stay clear of 0x1ffff, which a timing record reserves
// for "no valid pulse ID".
const uint32_t PulseIdWrap = 0x1ffe0;
const double FiducialRate = 360.0;
const double MaxTimeSetting = 3600.0;
const uint32_t TimingClockHz = 119000000;
const uint32_t RegisterChannel = 0;
const uint32_t ImageChannel = 1;
const uint32_t SerialChannel = 2;
const uint32_t MonitoredChannels = 4;

// A time setting: a number of seconds from 0 up to an hour; NaN is none.
void checkSeconds(const char *setting, double seconds) {
    // Written as a negated range test because any comparison with NaN is false; testing for "below
    // 0 or above the limit" would let NaN through.
    if (!(seconds >= 0 && seconds <= MaxTimeSetting))
        throw GeneralError::create("sim::Card", "%s %g s out of range (0 to %g s)", setting,
                                   seconds, MaxTimeSetting);
}

// fmt must hold exactly one %u conversion; a result longer than 255 characters is cut.
std::string format(const char *fmt, unsigned n) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, n);
    return text;
}

// Lane 2, channel 1 gives 0x201; writeFrame and countDeliveryLocked split it again with >> 8 and &
// 0xff.
uint32_t destOf(unsigned lane, uint32_t channel) { return (lane << 8) | channel; }

// Copies the payload that follows the first skip bytes, holding the frame's lock meanwhile. A
// frame no longer than skip gives an empty vector, and the iterator moves by at most the payload
// size, so it stays inside the frame.
std::vector<uint8_t> payloadOf(const FramePtr &frame, uint32_t skip) {
    auto lock = frame->lock();
    uint32_t size = frame->getPayload();
    std::vector<uint8_t> bytes(size > skip ? size - skip : 0);
    auto it = frame->begin();
    it += static_cast<int32_t>(std::min(skip, size));
    interfaces::stream::fromFrame(it, static_cast<uint32_t>(bytes.size()), bytes.data());
    return bytes;
}

// Seconds past the EPICS epoch, and the nanoseconds of the current second.
uint32_t epochSeconds(uint32_t &nsec) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    nsec = static_cast<uint32_t>(now.tv_nsec);
    return static_cast<uint32_t>(now.tv_sec - EpicsEpochOffset);
}

// Lanes 0 to 3 pass; from 4 up this throws before the number can index lanes_.
void checkLane(unsigned lane) {
    if (lane >= Card::LaneCount)
        throw GeneralError::create("sim::Card", "No lane %u on the card", lane);
}

}  // namespace

// The paths and the state of one lane.
struct Card::Lane {
    // The register paths are built once here, since hooks and per-image counting use them again
    // and again. Those ending in a dot are prefixes to which a register name is added.
    Lane(unsigned n, Clock::time_point now)
        : index(n),
          feb(n, AddrMap::compiledIn(), now),
          camera(n),
          masterEnable(format("ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager."
                              "TriggerEventBuffer[%u].MasterEnable",
                              n)),
          trigger(format("ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager."
                         "TriggerEventBuffer[%u].",
                         n)),
          builder(format("ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.", n)),
          monitor(format("ClinkDevRoot.ClinkPcie.Hsio.VyxMon[%u].", n)),
          vcMonitor(format("ClinkDevRoot.ClinkPcie.Hsio.VyxRxVcMon[%u].", n)) {}

    const unsigned index;
    FrontEndBoard feb;
    SerialCamera camera;
    // Null until the end of the card's constructor, which is why updateSourceLocked tests it.
    std::unique_ptr<ImageSource> source;
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t bits = 12;
    uint32_t frameError = 0;
    uint64_t made = 0;
    uint64_t dropped = 0;
    uint64_t pulseId = 0;
    // Number of the lane's next super-frame, shared by its own images and injected ones; it wraps
    // from 65535 to 0.
    uint16_t sequence = 0;
    // The board's reload count when last looked at; a different count tells serveRegisterRequest
    // that the link went down.
    uint32_t reloadsSeen = 0;
    const std::string masterEnable;
    const std::string trigger;    // "...TriggerEventBuffer[n]."
    const std::string builder;    // "...AppLane[n].EventBuilder."
    const std::string monitor;    // "...Hsio.VyxMon[n]."
    const std::string vcMonitor;  // "...Hsio.VyxRxVcMon[n]."
};

// One opened destination; closing it takes its sink off the card.
struct Card::Channel : hardware::axi::CardChannel {
    Channel(CardPtr c, uint32_t d, ChannelSinkPtr s)
        : card(std::move(c)), dest(d), sink(std::move(s)) {}
    // closeChannel locks mtx_, so the last reference to a channel must not be dropped while that
    // mutex is held.
    ~Channel() override { card->closeChannel(dest, sink); }
    void writeFrame(FramePtr frame) override { card->writeFrame(dest, frame); }

    // Shared ownership keeps the card alive for as long as a channel is open, even after the card
    // has left its node.
    const CardPtr card;
    const uint32_t dest;
    const ChannelSinkPtr sink;
};

// ---------------------------------------------------------------- making and ending

CardPtr Card::get(unsigned board) { return CardTable::get(board); }

void Card::destroyAll() { CardTable::destroyAll(); }

// The order of the body matters: the hooks refer to the lanes, so those come first, and a source's
// callback reaches into the lane and the registers, so each source comes last.
Card::Card(unsigned board)
    : board_(board),
      owner_(getpid()),
      powerUp_(Clock::now()),
      pool_(interfaces::stream::Pool::create(PoolBufferSize, PoolBufferCount)),
      regs_(new RegisterSpace("PCIe_Bar0", AddrMap::compiledIn())),
      firmwareVersion_(DefaultFirmwareVersion),
      buildString_(DefaultBuildString),
      nodeOpenFails_(false),
      failNextNodeOpen_(false),
      versionFails_(false),
      stopped_(false),
      opensHeld_(false),
      lockTime_(0.1),
      timingSource_(true),
      rxResetDone_(false),
      rxPllReset_(false),
      cRxReset_(false),
      useMiniTpg_(false),
      lockAt_(powerUp_),
      clearedAt_(powerUp_) {
    for (unsigned n = 0; n < LaneCount; ++n) lanes_[n].reset(new Lane(n, powerUp_));
    installCardHooks();
    installTimingHooks();
    for (unsigned n = 0; n < LaneCount; ++n) installLaneHooks(n);
    for (unsigned n = 0; n < LaneCount; ++n) {
        // Blow-off starts at 1, so gateOpenLocked refuses images until software clears it.
        regs_->set(lane(n).builder + "Blowoff", 1);
        lane(n).source.reset(
            new ImageSource([this, n](uint64_t number) { emitImage(n, number); }, 10.0));
    }
}

// The sources call back through a plain this pointer, so they are stopped before the members they
// use go away.
Card::~Card() { stop(); }

void Card::stop() {
    // A forked child has none of the card's threads, and its mutex may be held by one.
    if (getpid() != owner_) return;
    {
        std::lock_guard<std::mutex> lock(mtx_);
        // Makes a repeated call harmless, such as the destructor's after an explicit stop.
        if (stopped_) return;
        stopped_ = true;
        dryFrames_.clear();
    }
    // Wakes opens that wait in openChannel; stopped_ lets them go on even while opens are held.
    openCond_.notify_all();
    // Unlocked: a source's last frame takes the card's mutex.
    for (auto &l : lanes_)
        if (l->source) l->source->stop();
}

unsigned Card::board() const { return board_; }

std::string Card::nodePath() const { return format("/dev/tarvik_%u", board_); }

// The array of lanes is fixed once the constructor has run, so looking a lane up needs no mutex;
// its changing fields do.
Card::Lane &Card::lane(unsigned n) {
    checkLane(n);
    return *lanes_[n];
}

const Card::Lane &Card::lane(unsigned n) const {
    checkLane(n);
    return *lanes_[n];
}

// ---------------------------------------------------------------- register behaviour

void Card::bump(const std::string &path) { regs_->set(path, regs_->get(path) + 1); }

void Card::zero(const std::vector<std::string> &paths) {
    for (const std::string &p : paths) regs_->set(p, 0);
}

// Values a setter can change are fetched by hooks at each read, so a new firmware version or build
// string shows at once; fixed identity values are simply stored.
void Card::installCardHooks() {
    const std::string version = "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.";
    regs_->onRead(version + "FpgaVersion", [this] { return uint64_t(firmwareVersion_); });
    regs_->onRead(version + "UpTimeCnt", [this] {
        return uint64_t(
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - powerUp_).count());
    });
    regs_->onReadText(version + "BuildStamp", [this] { return buildString_; });
    // The board number is added so that cards can be told apart: board 3 reads 0xc1000003.
    regs_->set(version + "DeviceId", 0xc1000000u + board_);
    regs_->set(version + "FdSerial", 0x000001c0ffee1000ull + board_);
    for (const char *mon : {"DmaIbAxisMon.", "DmaObAxisMon."}) {
        std::string root = std::string("ClinkDevRoot.ClinkPcie.AxiPcieCore.") + mon;
        // root is captured by value because it ends with the loop pass, while the hook lives on
        // with the register space.
        regs_->onWrite(root + "CntRst", [this, root](uint64_t v) {
            // Only bit 0 triggers the reset: writing 1 or 3 clears the counters, writing 2 does
            // not.
            if (v & 1)
                for (uint32_t ch = 0; ch < MonitoredChannels; ++ch)
                    regs_->set(root + format("FrameCnt[%u]", ch), 0);
        });
    }
}

// Hooks capture the lane number and copies of the path prefixes. They run inside a register
// transaction that already holds mtx_, so they must not lock it themselves.
void Card::installLaneHooks(unsigned n) {
    Lane &l = lane(n);
    const std::string &mon = l.monitor;
    regs_->onRead(mon + "RxStatus.PhyRxActive",
                  [this, n] { return uint64_t(lane(n).feb.present()); });
    // These follow ready(), which a reload holds off, whereas the two PHY bits follow only the
    // board's presence.
    for (const char *ready :
         {"RxStatus.LocLinkReady", "RxStatus.RemRxLinkReady", "TxStatus.LinkReady"})
        regs_->onRead(mon + ready, [this, n] { return uint64_t(lane(n).feb.ready(Clock::now())); });
    regs_->onRead(mon + "TxStatus.PhyTxActive",
                  [this, n] { return uint64_t(lane(n).feb.present()); });
    regs_->onWrite(mon + "Ctrl.CountReset", [this, mon](uint64_t v) {
        if (v & 1)
            zero({mon + "RxStatus.LinkDownCount", mon + "RxStatus.FrameCount",
                  mon + "RxStatus.FrameErrorCount", mon + "TxStatus.FrameCount"});
    });
    const std::string &vc = l.vcMonitor;
    regs_->onWrite(vc + "CntRst", [this, vc](uint64_t v) {
        if (v & 1)
            for (uint32_t ch = 0; ch < MonitoredChannels; ++ch)
                regs_->set(vc + format("FrameCnt[%u]", ch), 0);
    });
    const std::string &eb = l.builder;
    // Shared by CntRst and HardRst, which each keep their own copy; it clears the three counters
    // of slots 0 to 2 and the transaction count.
    auto resetCounters = [this, eb] {
        for (unsigned s = 0; s < 3; ++s)
            zero({eb + format("DataCnt[%u]", s), eb + format("NullCnt[%u]", s),
                  eb + format("TimeoutDropCnt[%u]", s)});
        zero({eb + "TransactionCnt"});
    };
    regs_->onWrite(eb + "CntRst", [resetCounters](uint64_t v) {
        if (v & 1) resetCounters();
    });
    // A soft reset only restarts the super-frame numbering at 0; the hard reset below also clears
    // the counters.
    regs_->onWrite(eb + "SoftRst", [this, n](uint64_t v) {
        if (v & 1) lane(n).sequence = 0;
    });
    regs_->onWrite(eb + "HardRst", [this, n, resetCounters](uint64_t v) {
        if (!(v & 1)) return;
        lane(n).sequence = 0;
        resetCounters();
    });
    // The written value is ignored because updateSourceLocked reads both gate registers back,
    // which needs the new value to be stored before the hook runs.
    regs_->onWrite(eb + "Blowoff", [this, n](uint64_t) { updateSourceLocked(n); });
    regs_->onWrite(l.masterEnable, [this, n](uint64_t) { updateSourceLocked(n); });
    const std::string &teb = l.trigger;
    regs_->onWrite(teb + "ResetCounters", [this, teb](uint64_t v) {
        if (v & 1) zero({teb + "L0Count", teb + "L1AcceptCount", teb + "TransitionCount"});
    });
}

// The link is not driven by a timer. Writes record reset levels and the time from which the link
// may be up, and each read works out the state from those.
void Card::installTimingHooks() {
    const std::string rx = "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.";
    const std::string phy = "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingPhyMonitor.";
    regs_->onRead(rx + "RxLinkUp", [this] { return uint64_t(linkUpLocked(Clock::now())); });
    // Latched while the link is down, until software writes 0 with the link up.
    regs_->onRead(rx + "RxDown", [this, rx] {
        // The latch is set when the register is read, since the link state is only worked out on
        // demand.
        if (!linkUpLocked(Clock::now())) regs_->set(rx + "RxDown", 1);
        return regs_->get(rx + "RxDown");
    });
    // Derives a count from elapsed time since the later of lock and last clear: 2.5 s at 360 per
    // second reads 900. Testing the link first also keeps the elapsed time from being negative,
    // because lockAt_ can lie in the future.
    auto counted = [this, rx] {
        Clock::time_point now = Clock::now();
        if (!linkUpLocked(now) || regs_->get(rx + "ClearRxCounters")) return uint64_t(0);
        double seconds = std::chrono::duration<double>(now - std::max(lockAt_, clearedAt_)).count();
        return uint64_t(seconds * FiducialRate);
    };
    for (const char *c : {"SofCount", "EofCount", "FidCount"}) regs_->onRead(rx + c, counted);
    // Scales the fiducial count to clock ticks, so it moves in fiducial steps: a count of 900
    // gives about 297,500,000.
    regs_->onRead(rx + "RxClkCount",
                  [counted] { return uint64_t(counted() * (TimingClockHz / FiducialRate)); });
    regs_->onWrite(rx + "RxPllReset", [this](uint64_t v) {
        // Only the step from 0 to nonzero discards an earlier receiver reset; after it, C_RxReset
        // has to be pulsed again before the link can lock.
        if (v && !rxPllReset_) rxResetDone_ = false;
        rxPllReset_ = v != 0;
    });
    regs_->onWrite(rx + "C_RxReset", [this, rx, phy](uint64_t v) {
        // Counts a reset on the rising edge only, so writing 1 twice counts once.
        if (v && !cRxReset_) {
            bump(rx + "RxRstCount");
            bump(phy + "RxRstCount");
        }
        // The falling edge completes the reset, but only with RxPllReset already released. With
        // the default lock time the link can be up 0.1 s after this write.
        if (!v && cRxReset_ && !rxPllReset_) {
            rxResetDone_ = true;
            lockAt_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(lockTime_));
        }
        // Updated last, because both edge tests above need the previous level.
        cRxReset_ = v != 0;
    });
    regs_->onWrite(rx + "ClearRxCounters", [this, rx](uint64_t v) {
        if (!v) return;
        // The time-derived counts cannot be zeroed in the register space, so their starting point
        // moves instead; the stored counters are cleared below.
        clearedAt_ = Clock::now();
        zero({rx + "CrcErrCount", rx + "RxRstCount", rx + "RxDecErrCount", rx + "RxDspErrCount"});
    });
    regs_->onWrite(phy + "UseMiniTpg", [this](uint64_t v) {
        // Only a change of source restarts the lock time; writing the same value again leaves a
        // running link up.
        if ((v != 0) != useMiniTpg_)
            lockAt_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(lockTime_));
        useMiniTpg_ = v != 0;
    });
    regs_->onWrite(phy + "CntRst", [this, phy](uint64_t v) {
        if (v & 1) zero({phy + "RxRstCount"});
    });
    regs_->onRead(phy + "RxUsrClkFreq",
                  [this] { return uint64_t(linkUpLocked(Clock::now()) ? TimingClockHz : 0); });
    regs_->set(phy + "TxUsrClkFreq", TimingClockHz);
}

// Removing the timing source drops the link at once. Restoring it brings the link back without a
// new lock time, since lockAt_ is left as it was.
bool Card::linkUpLocked(Clock::time_point now) {
    return rxResetDone_ && !rxPllReset_ && !cRxReset_ && (timingSource_ || useMiniTpg_) &&
           now >= lockAt_;
}

// Board readiness is tested here for each image and not in updateSourceLocked, because it changes
// with time, without any register write to trigger an update.
bool Card::gateOpenLocked(unsigned n, Clock::time_point now) {
    Lane &l = lane(n);
    return regs_->get(l.masterEnable) == 1 && regs_->get(l.builder + "Blowoff") == 0 &&
           l.feb.ready(now);
}

void Card::updateSourceLocked(unsigned n) {
    Lane &l = lane(n);
    // setEnabled is called with mtx_ held, and emitImage takes the same mutex, so it must not wait
    // for an image in progress.
    if (l.source)
        l.source->setEnabled(regs_->get(l.masterEnable) == 1 &&
                             regs_->get(l.builder + "Blowoff") == 0);
}

void Card::logAccess(const RegisterAccess &access) {
    log_.push_back(access);
    // Drops the oldest entry, so the log holds the latest 200000 accesses.
    if (log_.size() > LogLimit) log_.pop_front();
}

// Finds the register space that owns a path. The dot added to the root makes whole names match:
// root "A.B" takes "A.B.C" but not "A.BC". Paths under no board's root go to the card's own space.
RegisterSpace *Card::spaceOf(const std::string &path) {
    for (auto &l : lanes_)
        if (path.compare(0, l->feb.root().size() + 1, l->feb.root() + ".") == 0)
            return &l->feb.registers();
    return regs_.get();
}

// ---------------------------------------------------------------- settings

void Card::setImageSize(unsigned n, uint32_t width, uint32_t height) {
    // The product is taken in 64 bits, since 65536 x 65536 would wrap to 0 in 32 bits and pass.
    // The limit is 2^24 pixels, such as 4096 x 4096.
    if (width == 0 || height == 0 || uint64_t(width) * height > (uint64_t(1) << 24))
        throw GeneralError::create("sim::Card", "Image size %ux%u out of range", width, height);
    std::lock_guard<std::mutex> lock(mtx_);
    lane(n).width = width;
    lane(n).height = height;
}

void Card::setBitDepth(unsigned n, uint32_t bits) {
    if (bits < 1 || bits > 16)
        throw GeneralError::create("sim::Card", "Bit depth %u out of range", bits);
    std::lock_guard<std::mutex> lock(mtx_);
    lane(n).bits = bits;
}

void Card::setFrameRate(unsigned n, double hz) {
    // The negated test refuses NaN too, as in checkSeconds.
    if (!(hz > 0 && hz <= 10000))
        throw GeneralError::create("sim::Card", "Frame rate %g out of range", hz);
    std::lock_guard<std::mutex> lock(mtx_);
    lane(n).source->setRate(hz);
}

void Card::setReloadTime(double seconds) {
    checkSeconds("Reload time", seconds);
    std::lock_guard<std::mutex> lock(mtx_);
    for (auto &l : lanes_) l->feb.setReloadTime(seconds);
}

void Card::setLinkLockTime(double seconds) {
    checkSeconds("Link lock time", seconds);
    std::lock_guard<std::mutex> lock(mtx_);
    // Read only when a receiver reset ends or the timing source is switched, so a lock wait
    // already running keeps its old length.
    lockTime_ = seconds;
}

void Card::setFirmwareVersion(uint32_t version) {
    std::lock_guard<std::mutex> lock(mtx_);
    firmwareVersion_ = version;
}

void Card::setBuildString(const std::string &text) {
    std::lock_guard<std::mutex> lock(mtx_);
    buildString_ = text;
}

// ---------------------------------------------------------------- faults

void Card::setBoardPresent(unsigned n, bool present) {
    std::lock_guard<std::mutex> lock(mtx_);
    lane(n).feb.setPresent(present);
}

void Card::setBoardReturnsAfterReload(unsigned n, bool returns) {
    std::lock_guard<std::mutex> lock(mtx_);
    lane(n).feb.setReturnsAfterReload(returns);
}

void Card::setTimingSource(bool present) {
    std::lock_guard<std::mutex> lock(mtx_);
    timingSource_ = present;
}

void Card::setNodeOpenFails(bool fails) {
    std::lock_guard<std::mutex> lock(mtx_);
    nodeOpenFails_ = fails;
}

void Card::failNextNodeOpen() {
    std::lock_guard<std::mutex> lock(mtx_);
    failNextNodeOpen_ = true;
}

void Card::setVersionRequestFails(bool fails) {
    std::lock_guard<std::mutex> lock(mtx_);
    versionFails_ = fails;
}

void Card::setChannelOpenFails(uint32_t dest, bool fails) {
    std::lock_guard<std::mutex> lock(mtx_);
    if (fails)
        failingDests_.insert(dest);
    else
        failingDests_.erase(dest);
}

void Card::holdChannelOpens(bool hold) {
    {
        std::lock_guard<std::mutex> lock(mtx_);
        // Changed under the mutex so that a waiter in openChannel cannot miss it between testing
        // the flag and going to sleep.
        opensHeld_ = hold;
    }
    openCond_.notify_all();
}

void Card::setFrameError(unsigned n, uint32_t error) {
    std::lock_guard<std::mutex> lock(mtx_);
    lane(n).frameError = error;
}

void Card::setPoolDry(bool dry) {
    // Declared before the lock so that it is destroyed after it: the held frames go back to the
    // pool with mtx_ already released.
    std::vector<FramePtr> released;
    std::lock_guard<std::mutex> lock(mtx_);
    if (!dry) {
        dryFrames_.swap(released);
        return;
    }
    // Takes one buffer at a time until the pool refuses. Calling this again while dry adds
    // whatever buffers were freed in between.
    while (FramePtr frame = pool_->acceptReq(pool_->bufferSize(), true))
        dryFrames_.push_back(frame);
}

void Card::setRegisterFails(const std::string &path, bool fails) {
    std::lock_guard<std::mutex> lock(mtx_);
    for (auto &l : lanes_)
        if (&l->feb.registers() == spaceOf(path)) {
            // A board's register is marked through the board, any other through the card's own
            // space below.
            l->feb.setFailing(path, fails);
            return;
        }
    regs_->setFailing(path, fails);
}

void Card::setSfpFitted(unsigned n, unsigned sfp, bool fitted) {
    if (sfp >= SfpCount) throw GeneralError::create("sim::Card", "No SFP %u on a board", sfp);
    std::lock_guard<std::mutex> lock(mtx_);
    lane(n).feb.setSfpFitted(sfp, fitted);
}

// ---------------------------------------------------------------- observation

std::vector<RegisterAccess> Card::registerLog() const {
    std::lock_guard<std::mutex> lock(mtx_);
    // A copy, so the caller can go through it while traffic goes on.
    return std::vector<RegisterAccess>(log_.begin(), log_.end());
}

void Card::clearRegisterLog() {
    std::lock_guard<std::mutex> lock(mtx_);
    log_.clear();
}

uint64_t Card::peek(const std::string &path) {
    std::lock_guard<std::mutex> lock(mtx_);
    return spaceOf(path)->peek(path);
}

bool Card::timingLinkUp() {
    std::lock_guard<std::mutex> lock(mtx_);
    return linkUpLocked(Clock::now());
}

bool Card::boardReady(unsigned n) {
    std::lock_guard<std::mutex> lock(mtx_);
    return lane(n).feb.ready(Clock::now());
}

uint64_t Card::imagesMade(unsigned n) const {
    std::lock_guard<std::mutex> lock(mtx_);
    return lane(n).made;
}

uint64_t Card::imagesDropped(unsigned n) const {
    std::lock_guard<std::mutex> lock(mtx_);
    return lane(n).dropped;
}

bool Card::waitImages(unsigned n, uint64_t made, uint64_t dropped,
                      std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mtx_);
    const Lane &l = lane(n);
    // The wait releases mtx_, so emitImage can count meanwhile. The result is the condition's
    // value at the end, so counts reached just at the time-out still give true. Injected frames
    // are not counted.
    return madeCond_.wait_for(lock, timeout,
                              [&] { return l.made >= made && l.dropped >= dropped; });
}

// ---------------------------------------------------------------- injection

bool Card::injectSuperFrame(unsigned n, const std::vector<Record> &records, uint32_t error) {
    uint16_t sequence;
    {
        std::lock_guard<std::mutex> lock(mtx_);
        // The number is used up even if no buffer is found below, so a failed injection leaves a
        // gap in the lane's sequence. The lock ends here because deliver takes it again.
        sequence = lane(n).sequence++;
    }
    FramePtr frame = buildSuperFrame(pool_, sequence, records);
    if (!frame) return false;
    frame->setError(error);
    return deliver(destOf(n, ImageChannel), frame);
}

bool Card::injectSerial(unsigned n, const std::string &chars) {
    // sendChars does not check the lane itself. An empty string sends nothing and gives true.
    checkLane(n);
    return sendChars(n, chars);
}

// ---------------------------------------------------------------- CardBackend

interfaces::stream::PoolPtr Card::pool() { return pool_; }

CardChannelPtr Card::openChannel(uint32_t dest, ChannelSinkPtr sink) {
    {
        std::unique_lock<std::mutex> lock(mtx_);
        // Faults are tested after the wait, so one set while opens are held still applies to the
        // waiting open.
        openCond_.wait(lock, [this] { return !opensHeld_ || stopped_; });
        if (failingDests_.count(dest))
            throw GeneralError::create("sim::Card::openChannel",
                                       "Destination 0x%x of %s will not open", dest,
                                       nodePath().c_str());
        if ((dest >> 8) >= LaneCount)
            throw GeneralError::create("sim::Card::openChannel", "No destination 0x%x on %s", dest,
                                       nodePath().c_str());
        // A second open of the same destination takes over from the first; frames then go to the
        // new sink only.
        sinks_[dest] = sink;
    }
    // shared_from_this needs a card that a shared pointer owns, which the channel then keeps
    // alive.
    return std::make_shared<Channel>(shared_from_this(), dest, std::move(sink));
}

void Card::closeChannel(uint32_t dest, const ChannelSinkPtr &sink) {
    std::lock_guard<std::mutex> lock(mtx_);
    auto it = sinks_.find(dest);
    // Comparing the sinks keeps an old channel's closing from removing the sink of a newer one on
    // the same destination.
    if (it != sinks_.end() && it->second == sink) sinks_.erase(it);
}

// The whole transaction runs under mtx_, and with it the hooks and the log callback. Verify is
// served as a read and Post as a write; other types get ProtocolError and no log entry.
uint32_t Card::regTransaction(uint64_t address, uint32_t size, uint32_t type, uint8_t *data) {
    std::lock_guard<std::mutex> lock(mtx_);
    auto log = [this](const RegisterAccess &a) { logAccess(a); };
    if (type == memory::Read || type == memory::Verify)
        return regs_->read(address, data, size, log);
    if (type == memory::Write || type == memory::Post)
        return regs_->write(address, data, size, log);
    return memory::ProtocolError;
}

bool Card::openNode() {
    std::lock_guard<std::mutex> lock(mtx_);
    bool once = failNextNodeOpen_;
    // The one-shot fault is used up by this open even if nodeOpenFails_ would have failed it
    // anyway.
    failNextNodeOpen_ = false;
    return !once && !nodeOpenFails_;
}

bool Card::readVersion(AxiVersion &version) {
    std::lock_guard<std::mutex> lock(mtx_);
    if (versionFails_) return false;
    const std::string root = "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.";
    version.firmwareVersion = firmwareVersion_;
    version.scratchPad = static_cast<uint32_t>(regs_->get(root + "ScratchPad"));
    // The up time comes from a read hook and is asked for with peek; the scratch pad and device ID
    // are stored values.
    version.upTimeCount = static_cast<uint32_t>(regs_->peek(root + "UpTimeCnt"));
    version.deviceId = static_cast<uint32_t>(regs_->get(root + "DeviceId"));
    std::snprintf(version.buildString, sizeof version.buildString, "%s", buildString_.c_str());
    return true;
}

// ---------------------------------------------------------------- frames

ChannelSinkPtr Card::sinkOf(uint32_t dest) {
    std::lock_guard<std::mutex> lock(mtx_);
    auto it = sinks_.find(dest);
    // The shared pointer keeps the sink alive if its channel closes while a frame is being pushed.
    return it == sinks_.end() ? nullptr : it->second;
}

// Counts delivered frames only. Destination 0x201 adds one to the card-wide count of channel 1, to
// lane 2's count of that channel and to lane 2's total.
void Card::countDeliveryLocked(uint32_t dest, bool delivered) {
    unsigned n = dest >> 8;
    uint32_t ch = dest & 0xff;
    if (!delivered || n >= LaneCount || ch >= MonitoredChannels) return;
    bump(format("ClinkDevRoot.ClinkPcie.AxiPcieCore.DmaIbAxisMon.FrameCnt[%u]", ch));
    bump(lane(n).vcMonitor + format("FrameCnt[%u]", ch));
    bump(lane(n).monitor + "RxStatus.FrameCount");
}

bool Card::deliver(uint32_t dest, const FramePtr &frame) {
    ChannelSinkPtr sink = sinkOf(dest);
    // Pushed without mtx_, because a sink may call back into the card, and locking a std::mutex
    // twice in one thread is not allowed. A destination without a sink counts as undelivered.
    bool delivered = sink && sink->pushFrame(frame);
    std::lock_guard<std::mutex> lock(mtx_);
    countDeliveryLocked(dest, delivered);
    return delivered;
}

// Answers are delivered before this returns, in the thread of the caller. Frames on channels other
// than register and serial are counted and otherwise ignored.
void Card::writeFrame(uint32_t dest, const FramePtr &frame) {
    unsigned n = dest >> 8;
    uint32_t ch = dest & 0xff;
    if (n >= LaneCount)
        throw GeneralError::create("sim::Card::writeFrame", "No destination 0x%x on %s", dest,
                                   nodePath().c_str());
    {
        std::lock_guard<std::mutex> lock(mtx_);
        if (ch < MonitoredChannels)
            bump(format("ClinkDevRoot.ClinkPcie.AxiPcieCore.DmaObAxisMon.FrameCnt[%u]", ch));
        bump(lane(n).monitor + "TxStatus.FrameCount");
    }
    if (ch == RegisterChannel) serveRegisterRequest(n, frame);
    if (ch == SerialChannel) {
        std::vector<uint8_t> words = payloadOf(frame, 0);
        std::string chars;
        // Takes the first byte of each 4-byte word, so 12 bytes give 3 characters; the other bytes
        // are ignored.
        for (size_t i = 0; i < words.size(); i += 4) chars += static_cast<char>(words[i]);
        std::string reply;
        {
            // The camera keeps a partial line between frames, so it is used under the mutex, which
            // is released before sendChars delivers the reply.
            std::lock_guard<std::mutex> lock(mtx_);
            reply = lane(n).camera.receive(chars);
        }
        sendChars(n, reply);
    }
}

void Card::serveRegisterRequest(unsigned n, const FramePtr &frame) {
    WbxV3Header request;
    // A frame whose header cannot be read gets no answer.
    if (!WbxV3::readHeader(frame, request)) return;
    std::vector<uint8_t> data = payloadOf(frame, WbxV3::HeaderSize);
    WbxV3Header response;
    std::vector<uint8_t> responseData;
    {
        std::lock_guard<std::mutex> lock(mtx_);
        Lane &l = lane(n);
        auto log = [this](const RegisterAccess &a) { logAccess(a); };
        if (!l.feb.serve(request, data, response, responseData, log, Clock::now())) return;
        // The request just served may have started a reload, which takes the link down; comparing
        // counts notes it once.
        if (l.feb.reloads() != l.reloadsSeen) {
            l.reloadsSeen = l.feb.reloads();
            bump(l.monitor + "RxStatus.LinkDownCount");
        }
    }
    uint32_t size = WbxV3::HeaderSize + static_cast<uint32_t>(responseData.size());
    FramePtr answer = pool_->acceptReq(size, true);
    // With the pool dry the answer is lost, although the register access has already taken place
    // and been logged.
    if (!answer) return;
    answer->setPayload(size);
    WbxV3::writeHeader(answer, response);
    auto it = answer->begin();
    it += WbxV3::HeaderSize;
    interfaces::stream::toFrame(it, static_cast<uint32_t>(responseData.size()),
                                responseData.data());
    deliver(destOf(n, RegisterChannel), answer);
}

// Cuts the text into frames of at most 20 characters: 45 characters go out as 20, 20 and 5, in
// payloads of 80, 80 and 20 bytes. A lost piece does not stop the later ones, but the result is
// then false.
bool Card::sendChars(unsigned n, const std::string &chars) {
    bool all = true;
    for (size_t start = 0; start < chars.size(); start += SerialCamera::MaxCharsPerFrame) {
        std::string piece = chars.substr(start, SerialCamera::MaxCharsPerFrame);
        uint32_t size = static_cast<uint32_t>(piece.size() * 4);
        FramePtr frame = pool_->acceptReq(size, true);
        if (!frame) {
            all = false;
            continue;
        }
        frame->setPayload(size);
        std::vector<uint8_t> words(size, 0);
        for (size_t i = 0; i < piece.size(); ++i) words[4 * i] = static_cast<uint8_t>(piece[i]);
        auto it = frame->begin();
        interfaces::stream::toFrame(it, size, words.data());
        // deliver stands left of && so that it still runs after an earlier piece was lost.
        all = deliver(destOf(n, SerialChannel), frame) && all;
    }
    return all;
}

// Works in three steps: take the image's settings and numbers under the mutex, build and deliver
// without it, then lock again to count. Register access and other lanes are thus not held up while
// pixels are written.
void Card::emitImage(unsigned n, uint64_t frameNumber) {
    Lane &l = lane(n);
    uint64_t pulseId;
    uint16_t sequence;
    uint32_t width, height, bits, error;
    {
        std::lock_guard<std::mutex> lock(mtx_);
        // With the gate closed nothing is counted, so such a tick is neither a made nor a dropped
        // image.
        if (stopped_ || !gateOpenLocked(n, Clock::now())) return;
        pulseId = l.pulseId;
        l.pulseId = (l.pulseId + 1) % PulseIdWrap;
        sequence = l.sequence++;
        // Copied together, so a setting changed meanwhile applies from the next image and cannot
        // mix with this one.
        width = l.width;
        height = l.height;
        bits = l.bits;
        error = l.frameError;
        bump(l.trigger + "L0Count");
        bump(l.builder + "TransactionCnt");
        // Slots 0 and 2 match the record destinations of the timing and image records that each
        // image carries.
        bump(l.builder + "DataCnt[0]");
        bump(l.builder + "DataCnt[2]");
    }
    uint32_t nsec;
    uint32_t sec = epochSeconds(nsec);
    Record timing = timingRecord(sec, pulseStampNsec(nsec, pulseId), pulseId);
    FramePtr frame = buildImageFrame(pool_, sequence, timing, width, height, bits, frameNumber);
    if (frame) frame->setError(error);
    // A null frame, from a pool short of buffers, skips the delivery and counts as dropped.
    bool delivered = frame && deliver(destOf(n, ImageChannel), frame);
    std::lock_guard<std::mutex> lock(mtx_);
    // Counted only after the delivery attempt, so when waitImages sees the count, the frame has
    // already been offered to the sink.
    ++l.made;
    if (!delivered) ++l.dropped;
    if (error != 0) bump(l.monitor + "RxStatus.FrameErrorCount");
    l.feb.countImage(!delivered);
    // Wakes all waiters, since they may wait for different lanes or counts.
    madeCond_.notify_all();
}

}  // namespace sim
}  // namespace kavel
