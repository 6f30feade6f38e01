// One entry of the simulated card's register-traffic log: one register touched by one
// transaction of the register window or of a front-end board's register protocol.
#ifndef KAVEL_SIM_REGISTER_ACCESS_H
#define KAVEL_SIM_REGISTER_ACCESS_H

#include <cstdint>
#include <string>

namespace kavel {
namespace sim {

struct RegisterAccess {
    bool write = false;
    bool ok = true;         // false: the transaction failed and changed nothing
    std::string path;       // the register (empty where no register of the map lies)
    std::string interface;  // "PCIe_Bar0" or "WBXv3[n]"
    uint64_t address = 0;   // of the register's block (of the transaction where none)
    uint64_t value = 0;     // the register's value as written or read (its low 64 bits)
};

}  // namespace sim
}  // namespace kavel

#endif
