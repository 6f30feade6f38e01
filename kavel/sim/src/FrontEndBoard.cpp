// One front-end board of the simulated card.
#include "FrontEndBoard.h"

#include <cstdio>

#include "kavel/interfaces/memory/Constants.h"

namespace kavel {
namespace sim {

using protocols::wbx::WbxV3;
using protocols::wbx::WbxV3Header;
namespace memory = interfaces::memory;

namespace {

// Holds a board's state in a RegisterSpace that powerUp fills with start values and installHooks
// ties to behaviour. A request comes in through serve, which asks ready whether the board answers,
// reads or writes the space, and then turns a reload noted by a write hook into a timed outage.
// Once that outage is over, ready has powerUp build a new space, so register contents and hooks
// start afresh while fitted transceivers, failing paths and the reload count carry over.
const uint64_t PllPowerOn = 0xffff;
const uint32_t CameraClockHz = 50000000;

// format must take exactly one unsigned value; text beyond 255 characters is cut off.
std::string lanePath(const char *format, unsigned n) {
    char text[256];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

}  // namespace

FrontEndBoard::FrontEndBoard(unsigned lane, const AddrMap &map, Clock::time_point now)
    : lane_(lane),
      map_(map),
      interface_(lanePath("WBXv3[%u]", lane)),
      root_(lanePath("ClinkDevRoot.ClinkFeb[%u]", lane)),
      present_(true),
      returns_(true),
      reloadTime_(1.5),
      reloadRequested_(false),
      reloading_(false),
      reloads_(0) {
    // powerUp reads sfpFitted_ for each transceiver, so the array has to be filled before the
    // call.
    sfpFitted_.fill(true);
    powerUp(now);
}

const std::string &FrontEndBoard::interface() const { return interface_; }

const std::string &FrontEndBoard::root() const { return root_; }

// The reference is valid until the next powerUp, which destroys this space and makes another, so
// fetch it anew after a reload or a return to presence.
RegisterSpace &FrontEndBoard::registers() { return *regs_; }

std::string FrontEndBoard::path(const std::string &rel) const { return root_ + "." + rel; }

void FrontEndBoard::zero(const std::vector<std::string> &paths) {
    for (const std::string &p : paths) regs_->set(path(p), 0);
}

void FrontEndBoard::powerUp(Clock::time_point now) {
    // Dropping the old space also drops its values, failing marks and hooks; everything below puts
    // back what a fresh board needs.
    regs_.reset(new RegisterSpace(interface_, map_));
    upSince_ = now;
    reloadRequested_ = false;
    const struct {
        const char *path;
        uint64_t value;
    } constants[] = {
        {"AxiVersion.DeviceId", 0xcf000000u + lane_},
        {"AxiVersion.FdSerial", 0x000001c0ffee0000ull + lane_},
        {"Xadc.Temperature", 2586},  // 45 degC
        {"Xadc.VccInt", 1365},       // 1.0 V
        {"Xadc.VccAux", 2458},       // 1.8 V
        {"BoardPwr.Current", 850},
        {"BoardPwr.Voltage", 12000},
        {"BoardTemp.LocalTemp", 38},
        {"BoardTemp.RemoteTemp", 47},
        {"Sem.SemStatus", 0x02},  // observation
        {"ClinkTop.ChanCount", 2},
        {"VyxMon[0].RxStatus.PhyRxActive", 1},
        {"VyxMon[0].RxStatus.LocLinkReady", 1},
        {"VyxMon[0].RxStatus.RemRxLinkReady", 1},
        {"VyxMon[0].TxStatus.PhyTxActive", 1},
        {"VyxMon[0].TxStatus.LinkReady", 1},
    };
    // set bypasses hooks and throws for a path the map lacks on this interface, so each name in
    // the table must exist there.
    for (const auto &c : constants) regs_->set(path(c.path), c.value);
    for (unsigned s = 0; s < SfpCount; ++s) {
        std::string sfp = lanePath("Sfp[%u].", s);
        regs_->set(path(sfp + "Identifier"), 0x03);  // SFP
        regs_->set(path(sfp + "ExtIdentifier"), 0x04);
        regs_->set(path(sfp + "Connector"), 0x07);  // LC
        regs_->set(path(sfp + "Encoding"), 0x01);   // 8B/10B
        regs_->set(path(sfp + "BitRateNominal"), 0x67);
        // The fitted state outlives the registers, so it is applied again to the new space.
        setSfpFitted(s, sfpFitted_[s]);
    }
    // Failures requested through setFailing also outlive a power-up and have to be marked again on
    // the new fields.
    for (const std::string &p : failing_) regs_->setFailing(p, true);
    installHooks();
}

// Hooks live in the fields of regs_, so each new space needs them again. They capture this, so the
// board must stay at one address while they exist.
void FrontEndBoard::installHooks() {
    RegisterSpace &r = *regs_;
    r.onRead(path("AxiVersion.FpgaVersion"), [] { return FirmwareVersion; });
    r.onRead(path("AxiVersion.UpTimeCnt"), [this] { return upTime(); });
    r.onRead(path("Sem.HeartbeatCount"), [this] { return upTime(); });
    r.onReadText(path("AxiVersion.BuildStamp"), [this] {
        return "ClinkFeb: simulated front-end board " + std::to_string(lane_) +
               ", firmware 1.0.3, built by kavel sim";
    });
    // Only bit 0 asks for a reload, so writing 2 does nothing. The hook just leaves a note,
    // because replacing regs_ here would destroy the space whose write is still running; serve
    // acts on the note once the answer is ready.
    r.onWrite(path("AxiVersion.FpgaReload"), [this](uint64_t v) {
        if (v & 1) reloadRequested_ = true;
    });
    const char *locked[] = {"ClinkTop.LinkLockedA", "ClinkTop.LinkLockedB", "ClinkTop.LinkLockedC"};
    for (unsigned p = 0; p < 3; ++p) {
        std::string power = path(lanePath("ClinkTop.Pll[%u].POWER", p));
        // A, B and C follow Pll[0], Pll[1] and Pll[2]. Lock needs the common reset at 0 and this
        // PLL's POWER at exactly 0xffff. The stored values are fetched with get, which runs no
        // further hooks.
        r.onRead(path(locked[p]), [this, power] {
            return uint64_t(regs_->get(path("ClinkTop.RstPll")) == 0 &&
                            regs_->get(power) == PllPowerOn);
        });
    }
    r.onRead(path("ClinkTop.ClkInFreqA"),
             [this] { return regs_->get(path("ClinkTop.RstPll")) == 0 ? CameraClockHz : 0; });
    r.onWrite(path("ClinkTop.CntRst"), [this](uint64_t v) {
        if (v & 1)
            zero({"ClinkTop.Ch[0].FrameCount", "ClinkTop.Ch[0].DropCount",
                  "ClinkTop.Ch[1].FrameCount", "ClinkTop.Ch[1].DropCount"});
    });
    for (unsigned ch = 0; ch < 2; ++ch) {
        std::string c = lanePath("ClinkTop.Ch[%u].", ch);
        r.onWrite(path(c + "CntRst"), [this, c](uint64_t v) {
            if (v & 1) zero({c + "FrameCount", c + "DropCount"});
        });
        // Computed at each read from three settings: data enabled, blow-off clear and a nonzero
        // link mode. Changing any of them shows at the next read, with no state to keep in step.
        r.onRead(path(c + "Running"), [this, c] {
            return uint64_t(regs_->get(path(c + "DataEn")) && !regs_->get(path(c + "Blowoff")) &&
                            regs_->get(path(c + "LinkMode")) != 0);
        });
    }
    r.onWrite(path("TrigCtrl[0].CntRst"), [this](uint64_t v) {
        if (v & 1) zero({"TrigCtrl[0].TrigCnt"});
    });
    r.onWrite(path("VyxMon[0].CountReset"), [this](uint64_t v) {
        if (v & 1)
            zero({"VyxMon[0].RxStatus.LinkDownCount", "VyxMon[0].RxStatus.FrameCount",
                  "VyxMon[0].RxStatus.FrameErrorCount", "VyxMon[0].TxStatus.FrameCount"});
    });
}

// Whole seconds, rounded down: 2.9 s after power-up gives 2.
uint64_t FrontEndBoard::upTime() const {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - upSince_).count());
}

// Only the step from absent to present powers the board up; repeating true keeps the registers.
// Coming back also ends a reload in progress, even one that setReturnsAfterReload(false) would
// keep going forever.
void FrontEndBoard::setPresent(bool present) {
    if (present && !present_) {
        reloading_ = false;
        powerUp(Clock::now());
    }
    present_ = present;
}

bool FrontEndBoard::present() const { return present_; }

void FrontEndBoard::setReturnsAfterReload(bool returns) { returns_ = returns; }

void FrontEndBoard::setReloadTime(double seconds) { reloadTime_ = seconds; }

// No timer ends a reload; the first call at or after reloadEnd_ does, and until then registers()
// still shows the old contents.
bool FrontEndBoard::ready(Clock::time_point now) {
    if (!present_) return false;
    if (reloading_) {
        if (!returns_ || now < reloadEnd_) return false;
        reloading_ = false;
        // Up time counts from the end of the reload, not from this call: with the end at 1.5 s and
        // the first request at 10 s, the up time reads 8.
        powerUp(reloadEnd_);
    }
    return true;
}

uint32_t FrontEndBoard::reloads() const { return reloads_; }

void FrontEndBoard::setSfpFitted(unsigned sfp, bool fitted) {
    // at throws for an index of SfpCount or more, before any register is marked.
    sfpFitted_.at(sfp) = fitted;
    // The trailing dot in the prefix confines the match to the registers beneath this one
    // transceiver.
    std::string prefix = path(lanePath("Sfp[%u].", sfp));
    for (const MapRow &row : map_.rows())
        if (row.path.compare(0, prefix.size(), prefix) == 0)
            regs_->setFailing(row.path, !fitted || failing_.count(row.path));
}

// p is a full register path, root included, unlike the relative names that path() takes. It is
// remembered in failing_ so that powerUp and setSfpFitted can apply it again.
void FrontEndBoard::setFailing(const std::string &p, bool failing) {
    if (failing)
        failing_.insert(p);
    else
        failing_.erase(p);
    regs_->setFailing(p, failing);
}

bool FrontEndBoard::serve(const WbxV3Header &request, const std::vector<uint8_t> &data,
                          WbxV3Header &response, std::vector<uint8_t> &responseData,
                          const RegisterSpace::Logger &log, Clock::time_point now) {
    if (!ready(now)) return false;
    RegisterSpace &r = *regs_;
    // Counted before the request is carried out, so the first request after power-up, if it reads
    // this counter, gets 1. The transmit counter is raised afterwards and would read 0.
    r.set(path("VyxMon[0].RxStatus.FrameCount"), r.get(path("VyxMon[0].RxStatus.FrameCount")) + 1);
    // Starting from a copy makes the response echo each header field of the request except result,
    // which is set below.
    response = request;
    responseData.clear();
    uint32_t result = memory::Success;
    bool isRead = request.type == memory::Read || request.type == memory::Verify;
    bool isWrite = request.type == memory::Write || request.type == memory::Post;
    // Checks run from the header inwards, so a wrong version is reported as a protocol error even
    // if the size is wrong too. Each error still produces a response; false is kept for a board
    // that is silent.
    if (request.version != WbxV3::ProtocolVersion || (!isRead && !isWrite)) {
        result = memory::ProtocolError;
    } else if (request.size == 0 || request.size > WbxV3::MaxSize) {
        result = memory::SizeError;
    } else if (isRead) {
        responseData.resize(request.size);
        result = r.read(request.address, responseData.data(), request.size, log);
        // A failed read carries no data, only its result code.
        if (result != memory::Success) responseData.clear();
    } else if (data.size() != request.size) {
        result = memory::SizeError;
    } else {
        result = r.write(request.address, data.data(), request.size, log);
    }
    response.result = static_cast<uint8_t>(result);
    r.set(path("VyxMon[0].TxStatus.FrameCount"), r.get(path("VyxMon[0].TxStatus.FrameCount")) + 1);
    // The outage starts after the response is complete, so the write that asks for a reload is
    // itself answered and the next request meets a silent board.
    if (reloadRequested_) {
        reloadRequested_ = false;
        reloading_ = true;
        reloadEnd_ = now + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(reloadTime_));
        ++reloads_;
    }
    return true;
}

// A dropped image counts in both totals: ten images with two dropped give FrameCount 10 and
// DropCount 2.
void FrontEndBoard::countImage(bool dropped) {
    RegisterSpace &r = *regs_;
    for (const char *counter : {"ClinkTop.Ch[0].FrameCount", "TrigCtrl[0].TrigCnt"})
        r.set(path(counter), r.get(path(counter)) + 1);
    if (dropped)
        r.set(path("ClinkTop.Ch[0].DropCount"), r.get(path("ClinkTop.Ch[0].DropCount")) + 1);
}

}  // namespace sim
}  // namespace kavel
