// Support for the bring-up, board device, shell command and record tests against the simulated
// card: the card's write traffic as transactions, the writes the bring-up makes, shell registration.
#ifndef REGISTERS_BRINGUP_SUPPORT_H
#define REGISTERS_BRINGUP_SUPPORT_H

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kavel/sim/RegisterAccess.h>

namespace regtest {

// One register written by one transaction, with the value it holds afterwards.
struct RegWrite {
    std::string path;
    uint64_t value;
    bool operator==(const RegWrite& other) const { return path == other.path && value == other.value; }
};
std::ostream& operator<<(std::ostream& os, const RegWrite& write);

// The write transactions of a traffic log, in order: consecutive write entries of one block
// (one interface and address, no register twice) are one transaction.
std::vector<std::vector<RegWrite>> writeTransactions(const std::vector<kavel::sim::RegisterAccess>& log);

// Success when transaction i wrote expected[i] for every i, and there are no more transactions.
::testing::AssertionResult writesAre(const std::vector<RegWrite>& expected,
                                     const std::vector<std::vector<RegWrite>>& transactions);

// The entries of path in the log, reads or writes.
size_t countAccesses(const std::vector<kavel::sim::RegisterAccess>& log, const std::string& path, bool write);

// The bring-up's writes, with or without the FPGA reload, for a card whose boards readyBefore[]
// are ready when the reload begins and readyAfter[] once it is over, with or without the mini
// timing-pattern generator; the defaults file is read from the run directory.
struct BringUpShape {
    bool reload;
    bool readyBefore[4];
    bool readyAfter[4];
    bool miniTpg;
};
std::vector<RegWrite> bringUpWrites(const BringUpShape& shape);
std::vector<RegWrite> defaultsWrites(const std::string& file);
std::vector<RegWrite> resetCountersWrites(const bool ready[4]);
std::vector<RegWrite> triggerWrites(unsigned trigger, bool fEnable);

// The text split into lines, each without its line end.
std::vector<std::string> splitLines(const std::string& text);

// Lines of the given text; an expected line ending in "*" matches any line it begins.
::testing::AssertionResult linesMatch(const std::vector<std::string>& expected, const std::string& text);

// Registers the board commands, variables, device support and "FebPllConfig" as the host IOC's
// registration of the module's database definition does (generated for the tests).
void registerBoardSupport();

// The threads of this process that carry name, by thread id.
std::vector<pid_t> threadsNamed(const std::string& name);
// The scheduler's state letter of thread tid of this process ('S' while it sleeps).
char threadState(pid_t tid);
// True once condition holds, polled every millisecond for at most timeout.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds(30));

// The simulated card's node count of the compiled-in map, and its length in bytes.
size_t mapVariableCount();
size_t mapTextLength();

}  // namespace regtest

#endif
