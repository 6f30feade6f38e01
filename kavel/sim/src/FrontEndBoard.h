// One front-end board of the simulated card: its registers on "WBXv3[n]", its answers to the
// register protocol, its FPGA reload, PLLs, transceivers and counters. Not locked: the card
// calls it under its own mutex.
#ifndef KAVEL_SIM_FRONT_END_BOARD_H
#define KAVEL_SIM_FRONT_END_BOARD_H

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "RegisterSpace.h"
#include "kavel/protocols/wbx/WbxV3.h"

namespace kavel {
namespace sim {

class FrontEndBoard {
  public:
    using Clock = std::chrono::steady_clock;
    static const unsigned SfpCount = 4;
    static const uint32_t FirmwareVersion = 0x01000300;

    FrontEndBoard(unsigned lane, const AddrMap &map, Clock::time_point now);

    // "WBXv3[n]" and "ClinkDevRoot.ClinkFeb[n]".
    const std::string &interface() const;
    const std::string &root() const;
    RegisterSpace &registers();

    void setPresent(bool present);
    bool present() const;
    void setReturnsAfterReload(bool returns);
    void setReloadTime(double seconds);
    // Present and not reloading; a reload whose time is up ends here, with the board's
    // registers back at their power-up values.
    bool ready(Clock::time_point now);
    uint32_t reloads() const;

    void setSfpFitted(unsigned sfp, bool fitted);
    void setFailing(const std::string &path, bool failing);

    // The response to one register request, false when the board does not answer (absent
    // or reloading).
    bool serve(const protocols::wbx::WbxV3Header &request, const std::vector<uint8_t> &data,
               protocols::wbx::WbxV3Header &response, std::vector<uint8_t> &responseData,
               const RegisterSpace::Logger &log, Clock::time_point now);

    // An image of the lane's camera went out (or was dropped on the way).
    void countImage(bool dropped);

  private:
    void powerUp(Clock::time_point now);
    void installHooks();
    uint64_t upTime() const;
    std::string path(const std::string &rel) const;
    void zero(const std::vector<std::string> &paths);

    const unsigned lane_;
    const AddrMap &map_;
    const std::string interface_;
    const std::string root_;
    std::unique_ptr<RegisterSpace> regs_;
    bool present_;
    bool returns_;
    double reloadTime_;
    bool reloadRequested_;
    bool reloading_;
    Clock::time_point reloadEnd_;
    Clock::time_point upSince_;
    uint32_t reloads_;
    std::array<bool, SfpCount> sfpFitted_;
    std::set<std::string> failing_;
};

}  // namespace sim
}  // namespace kavel

#endif
