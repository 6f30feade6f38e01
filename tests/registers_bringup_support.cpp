// Support for the bring-up, board device, shell command and record tests against the simulated card.
#include "registers_bringup_support.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include <kavel/sim/AddrMap.h>

// Groups a simulated card's access log into write transactions and compares them, in order, with
// expected writes. The expected side is built by functions that return flat lists of path and
// value: the bring-up list joins the counter reset, defaults file and trigger lists, so a change
// in one of these also changes the bring-up's. Each list entry stands for one transaction, which
// makes entry order and count part of what is tested. The rest compares console text line by line,
// registers the board support once per process and watches threads through /proc.
extern "C" void registersBoardRegister(void);

namespace regtest {

std::ostream& operator<<(std::ostream& os, const RegWrite& write) { return os << write.path << "=" << write.value; }

// An access joins the current transaction only when it directly follows a successful write to the
// same interface and address and its path is not yet in the group. Writes of x, y, x at one
// address therefore give two transactions, {x, y} and {x}.
std::vector<std::vector<RegWrite>> writeTransactions(const std::vector<kavel::sim::RegisterAccess>& log) {
    std::vector<std::vector<RegWrite>> transactions;
    const kavel::sim::RegisterAccess* pLast = nullptr;
    std::set<std::string> pathsInLast;
    for (const auto& access : log) {
        // A read or a failed write ends the current group, so the writes before and after it stay
        // apart even when they go to the same address.
        if (!access.write || !access.ok) {
            pLast = nullptr;
            continue;
        }
        // The path test is what splits a pulse: its 1 and 0 go to the same register and address,
        // and without the test they would count as one transaction.
        const bool fSameBlock = pLast != nullptr && pLast->interface == access.interface &&
                                pLast->address == access.address && pathsInLast.count(access.path) == 0;
        if (!fSameBlock) {
            transactions.emplace_back();
            pathsInLast.clear();
        }
        transactions.back().push_back(RegWrite{access.path, access.value});
        pathsInLast.insert(access.path);
        pLast = &access;
    }
    return transactions;
}

::testing::AssertionResult writesAre(const std::vector<RegWrite>& expected,
                                     const std::vector<std::vector<RegWrite>>& transactions) {
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i >= transactions.size())
            return ::testing::AssertionFailure() << "write " << i << " (" << expected[i] << ") missing, only "
                                                 << transactions.size() << " transactions";
        // One match within the transaction is enough, because a block write also carries the
        // neighbouring fields. Expecting x=1 passes for a transaction that wrote x=1 and y=5; the
        // extra y is not reported.
        bool fFound = false;
        for (const RegWrite& write : transactions[i]) fFound = fFound || write == expected[i];
        if (!fFound) {
            ::testing::AssertionResult failure = ::testing::AssertionFailure();
            failure << "write " << i << ": expected " << expected[i] << ", transaction wrote";
            for (const RegWrite& write : transactions[i]) failure << " " << write;
            return failure;
        }
    }
    if (transactions.size() != expected.size()) {
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        // The difference cannot wrap below zero: the loop has already returned if any expected
        // entry lacked a transaction, so here there are more transactions than entries.
        failure << transactions.size() - expected.size() << " transactions more than the " << expected.size()
                << " expected, the first writing";
        for (const RegWrite& write : transactions[expected.size()]) failure << " " << write;
        return failure;
    }
    return ::testing::AssertionSuccess();
}

size_t countAccesses(const std::vector<kavel::sim::RegisterAccess>& log, const std::string& path, bool write) {
    size_t count = 0;
    for (const auto& access : log) count += (access.path == path && access.write == write) ? 1 : 0;
    return count;
}

namespace {

std::string lanePath(const char* format, unsigned lane) {
    char path[256];
    snprintf(path, sizeof(path), format, lane);
    return path;
}

// Adds two entries, so writesAre expects two separate transactions, the 1 before the 0.
void pulse(std::vector<RegWrite>& writes, const std::string& path) {
    writes.push_back({path, 1});
    writes.push_back({path, 0});
}

bool febPathOfAbsentBoard(const std::string& path, const bool ready[4]) {
    for (unsigned lane = 0; lane < 4; ++lane) {
        // The closing bracket is part of the searched text, so the index must match in full. Paths
        // that name no front-end board never match and are kept.
        if (!ready[lane] && path.find(lanePath("ClinkFeb[%u]", lane)) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

// Card-side counters are pulsed for all four lanes, front-end ones only where the board is ready.
// With four boards ready this gives 4 * 12 + 2 = 50 writes, with none 4 * 4 + 2 = 18.
std::vector<RegWrite> resetCountersWrites(const bool ready[4]) {
    std::vector<RegWrite> writes;
    for (unsigned lane = 0; lane < 4; ++lane) {
        pulse(writes, lanePath("ClinkDevRoot.ClinkPcie.Hsio.VyxMon[%u].Ctrl.CountReset", lane));
        if (ready[lane]) {
            pulse(writes, lanePath("ClinkDevRoot.ClinkFeb[%u].ClinkTop.CntRst", lane));
            pulse(writes, lanePath("ClinkDevRoot.ClinkFeb[%u].ClinkTop.Ch[0].CntRst", lane));
            pulse(writes, lanePath("ClinkDevRoot.ClinkFeb[%u].TrigCtrl[0].CntRst", lane));
            pulse(writes, lanePath("ClinkDevRoot.ClinkFeb[%u].VyxMon[0].CountReset", lane));
        }
        pulse(writes, lanePath("ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.CntRst", lane));
    }
    pulse(writes, "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.ClearRxCounters");
    return writes;
}

std::vector<RegWrite> triggerWrites(unsigned trigger, bool fEnable) {
    const std::string blowoff = lanePath("ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.Blowoff", trigger);
    const std::string masterEnable = lanePath(
        "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager.TriggerEventBuffer[%u].MasterEnable", trigger);
    // Disabling stops the trigger first and then turns blowoff on. Enabling goes the other way:
    // blowoff off, FIFO and event builder reset, and MasterEnable last, once both resets are
    // released.
    if (!fEnable) return {{masterEnable, 0}, {blowoff, 1}};
    std::vector<RegWrite> writes{{blowoff, 0}};
    pulse(writes,
          lanePath("ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager.TriggerEventBuffer[%u].FifoReset", trigger));
    pulse(writes, lanePath("ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.SoftRst", trigger));
    writes.push_back({masterEnable, 1});
    return writes;
}

// Reads lines of the form "path = value" in file order. A file that cannot be opened gives an
// empty list.
std::vector<RegWrite> defaultsWrites(const std::string& file) {
    std::vector<RegWrite> writes;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t comment = line.find('#');
        if (comment != std::string::npos) line.erase(comment);
        std::istringstream fields(line);
        std::string path, equals, value;
        // Skips blank lines, lines that held only a comment and lines with fewer than three
        // fields. The middle field is not checked, but it must be set off by blanks.
        if (!(fields >> path >> equals >> value)) continue;
        // strtod takes decimal, hexadecimal and fractional text, and the cast drops the fraction:
        // "0x10" becomes 16 and "2.7" becomes 2.
        writes.push_back({path, static_cast<uint64_t>(std::strtod(value.c_str(), nullptr))});
    }
    return writes;
}

std::vector<RegWrite> bringUpWrites(const BringUpShape& shape) {
    std::vector<RegWrite> writes;
    if (shape.reload) {
        for (unsigned lane = 0; lane < 4; ++lane) {
            // The reload goes to the boards that were ready beforehand; everything after it
            // depends on readyAfter, as the set of ready boards may differ by then.
            if (shape.readyBefore[lane]) writes.push_back({lanePath("ClinkDevRoot.ClinkFeb[%u].AxiVersion.FpgaReload", lane), 1});
        }
    }
    for (unsigned feb = 0; feb < 4; ++feb) {
        if (!shape.readyAfter[feb]) continue;
        for (unsigned pll = 0; pll < 3; ++pll) {
            char path[256];
            snprintf(path, sizeof(path), "ClinkDevRoot.ClinkFeb[%u].ClinkTop.Pll[%u].POWER", feb, pll);
            writes.push_back({path, 65535});
        }
    }
    const std::string frameRx = "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.";
    // UseMiniTpg is cleared before the receiver resets and, if the shape asks for it, set again
    // only after them, so with miniTpg it appears twice in the list.
    writes.push_back({"ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingPhyMonitor.UseMiniTpg", 0});
    writes.push_back({frameRx + "ModeSelEn", 0});
    for (unsigned lane = 0; lane < 4; ++lane)
        writes.push_back({lanePath("ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.Bypass", lane), 4});
    writes.push_back({frameRx + "RxPllReset", 1});
    writes.push_back({frameRx + "RxPllReset", 0});
    writes.push_back({frameRx + "ClkSel", 0});
    writes.push_back({frameRx + "C_RxReset", 1});
    writes.push_back({frameRx + "C_RxReset", 0});
    writes.push_back({frameRx + "RxDown", 0});
    if (shape.miniTpg) writes.push_back({"ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingPhyMonitor.UseMiniTpg", 1});
    for (const RegWrite& write : resetCountersWrites(shape.readyAfter)) writes.push_back(write);
    for (const RegWrite& write : defaultsWrites("db/defaults_QUOR-I.txt")) {
        // Defaults for a board that is not ready are left out, while those for the card itself
        // stay in their file order.
        if (!febPathOfAbsentBoard(write.path, shape.readyAfter)) writes.push_back(write);
    }
    // These counter resets are a single write of 1 with no 0 after it, unlike the pulses used
    // elsewhere in the list.
    writes.push_back({"ClinkDevRoot.ClinkPcie.AxiPcieCore.DmaIbAxisMon.CntRst", 1});
    writes.push_back({"ClinkDevRoot.ClinkPcie.AxiPcieCore.DmaObAxisMon.CntRst", 1});
    for (unsigned lane = 0; lane < 4; ++lane)
        pulse(writes, lanePath("ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.SoftRst", lane));
    for (unsigned lane = 0; lane < 4; ++lane)
        writes.push_back({lanePath("ClinkDevRoot.ClinkPcie.Hsio.VyxRxVcMon[%u].CntRst", lane), 1});
    writes.push_back({"ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingPhyMonitor.CntRst", 1});
    for (unsigned trigger = 0; trigger < 4; ++trigger) {
        // The list ends with all four triggers disabled, two writes each: MasterEnable 0, then
        // Blowoff 1.
        for (const RegWrite& write : triggerWrites(trigger, false)) writes.push_back(write);
    }
    return writes;
}

// A final line end adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives three
// lines. Empty text gives none.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

::testing::AssertionResult linesMatch(const std::vector<std::string>& expected, const std::string& text) {
    const std::vector<std::string> lines = splitLines(text);
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i >= lines.size())
            return ::testing::AssertionFailure() << "line " << i << " missing: " << expected[i] << "\nall:\n" << text;
        const std::string& want = expected[i];
        const bool fPrefix = !want.empty() && want.back() == '*';
        // Compares only the characters before the star, so "abc*" matches "abcd" but not "ab", and
        // a lone "*" matches any line.
        const bool fMatch = fPrefix ? lines[i].compare(0, want.size() - 1, want, 0, want.size() - 1) == 0
                                    : lines[i] == want;
        if (!fMatch)
            return ::testing::AssertionFailure() << "line " << i << ": expected\n  " << want << "\ngot\n  " << lines[i]
                                                 << "\nall:\n" << text;
    }
    if (lines.size() != expected.size())
        return ::testing::AssertionFailure() << lines.size() - expected.size() << " lines more, the first: "
                                             << lines[expected.size()] << "\nall:\n" << text;
    return ::testing::AssertionSuccess();
}

void registerBoardSupport() {
    // The flag lasts for the whole process, so each test's SetUp can call this and only the first
    // call registers.
    static bool fDone = false;
    if (!fDone) registersBoardRegister();
    fDone = true;
}

namespace {

std::string taskFile(const std::string& task, const char* file) {
    // A thread that has ended has no such file, and the result is then an empty string.
    std::ifstream in("/proc/self/task/" + task + "/" + file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<pid_t> threadsNamed(const std::string& name) {
    std::vector<pid_t> tids;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return tids;
    while (const dirent* entry = readdir(tasks)) {
        const std::string task = entry->d_name;
        // The kernel ends comm with a newline, hence the one added to name. It also keeps only 15
        // characters of a thread name, so a longer name finds nothing. The first test skips "."
        // and "..".
        if (task[0] != '.' && taskFile(task, "comm") == name + "\n") tids.push_back(std::stoi(task));
    }
    closedir(tasks);
    return tids;
}

char threadState(pid_t tid) {
    const std::string text = taskFile(std::to_string(tid), "stat");
    // The state follows the command name, which is in parentheses and may hold blanks.
    const size_t close = text.rfind(')');
    // In "12 (a b) S 1" the state is two characters after the last parenthesis, here S. A thread
    // that is gone gives empty text and so '?'.
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

bool eventually(const std::function<bool()>& condition, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so it runs at least once even with a zero
    // timeout. A slow condition is not interrupted and can make the wait longer than timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

size_t mapVariableCount() { return kavel::sim::AddrMap::compiledIn().rows().size(); }

size_t mapTextLength() { return kavel::sim::AddrMap::text().size(); }

}  // namespace regtest
