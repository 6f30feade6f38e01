// Board library: the card bring-up and every register access of the board side, by register path.
// Messages go to the process's standard output (stream and formatted output share it).
#include "vyxKavelLib.h"

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <typeinfo>
#include <type_traits>

#include <kavel/GeneralError.h>
#include <kavel/Version.h>
#include <TarvikDriver.h>

#include "KavelAddrMap.h"

namespace rim = kavel::interfaces::memory;

namespace {

// Brings a card up once per board and then reads and writes its registers by path. create() hands
// out the finished library of a board or runs build(), whose constructor opens the memory
// interfaces, parses the address map and sets the card's starting state. Later access looks a path
// up in the parsed variables and picks the C++ type from the variable's model number. Settings
// files and the configuration steps all write through setVariable, which takes a double and
// reports problems by message. FebReady decides whether registers of a front end are touched at
// all.
const char* const kFebTexts[] = {"ClinkFeb[0]", "ClinkFeb[1]", "ClinkFeb[2]", "ClinkFeb[3]"};

// Model text directly followed by the width in bits, such as "UInt32".
std::string modelWithWidth(rim::Variable& var) {
    return modelId2String(var.modelId()) + std::to_string(var.bitTotal());
}

template <typename T>
void frameworkRead(rim::Variable& var, T& value) {
    // One branch survives for each type, and the assertion at the end depends on T, so it fires
    // only for a type without a branch. If the framework throws, the assignment does not happen
    // and a numeric or bool value keeps what the caller put there; FebReady and WaitForRxLinkUp
    // build on that.
    if constexpr (std::is_same_v<T, bool>)
        value = var.getBool(-1);
    else if constexpr (std::is_same_v<T, double>)
        value = var.getDouble(-1);
    else if constexpr (std::is_same_v<T, int64_t>)
        value = var.getInt(-1);
    else if constexpr (std::is_same_v<T, uint64_t>)
        value = var.getUInt(-1);
    else if constexpr (std::is_same_v<T, float>)
        value = var.getFloat(-1);
    else if constexpr (std::is_same_v<T, std::string>)
        var.getValue(value, -1);
    else
        static_assert(!sizeof(T), "no framework read for this type");
}

template <typename T>
void frameworkWrite(rim::Variable& var, T& value) {
    // There is no string branch, so writing a std::string is rejected at compile time although
    // reading one works.
    if constexpr (std::is_same_v<T, bool>)
        var.setBool(value, -1);
    else if constexpr (std::is_same_v<T, double>)
        var.setDouble(value, -1);
    else if constexpr (std::is_same_v<T, int64_t>)
        var.setInt(value, -1);
    else if constexpr (std::is_same_v<T, uint64_t>)
        var.setUInt(value, -1);
    else if constexpr (std::is_same_v<T, float>)
        var.setFloat(value, -1);
    else
        static_assert(!sizeof(T), "no framework write for this type");
}

// Truncation toward zero that stays defined where the double lies outside the target's range;
// value is not NaN.
uint64_t toUInt64(double value) {
    const double two63 = 9223372036854775808.0;
    // From 2^64 upwards the result sticks at the largest value, because a direct cast would be
    // undefined there.
    if (value >= 2.0 * two63) return std::numeric_limits<uint64_t>::max();
    // The upper half of the range does not fit into int64_t, so 2^63 is taken off before the cast
    // and put back as the top bit: 2^63 + 2048 is cast as 2048 and gets bit 63 again.
    if (value >= two63) return static_cast<uint64_t>(value - two63) | (uint64_t(1) << 63);
    if (value < -two63) return uint64_t(1) << 63;
    // Going through int64_t lets negative values wrap instead of being undefined: -1.0 gives
    // 18446744073709551615, all bits set, and -0.5 gives 0.
    return static_cast<uint64_t>(static_cast<int64_t>(value));
}

// Clamps at both ends instead of wrapping: 1e19 gives 9223372036854775807. As in toUInt64, NaN
// must be ruled out before the call, which setVariable does.
int64_t toInt64(double value) {
    const double two63 = 9223372036854775808.0;
    if (value >= two63) return std::numeric_limits<int64_t>::max();
    if (value < -two63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// The step delay as whole seconds and nanoseconds; zero for a delay of 0 or below.
timespec stepInterval(double stepDelay) {
    timespec interval = {0, 0};
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // up as no delay.
    if (!(stepDelay > 0)) return interval;
    const double maxSeconds = static_cast<double>(std::numeric_limits<int32_t>::max());
    double seconds = std::floor(stepDelay < maxSeconds ? stepDelay : maxSeconds);
    // The fraction left over after the whole seconds: a delay of 1.5 gives 1 second and 500000000
    // nanoseconds. The clamp below keeps tv_nsec within the range that nanosleep accepts.
    long nanoseconds = static_cast<long>((stepDelay - seconds) * 1e9);
    interval.tv_sec = static_cast<time_t>(seconds);
    interval.tv_nsec = (nanoseconds < 0) ? 0 : (nanoseconds > 999999999L ? 999999999L : nanoseconds);
    return interval;
}

void pauseFor(timespec interval) {
    if (interval.tv_sec == 0 && interval.tv_nsec == 0) return;
    // When a signal interrupts the sleep, nanosleep stores the time left in the same structure, so
    // the next round sleeps just the remainder. Any other error ends the loop.
    while (nanosleep(&interval, &interval) != 0 && errno == EINTR) {
    }
}

// Characters kept of the rest of a skipped line: a line of any length is skipped in bounded memory.
const size_t kRestOfLineKept = 255;

// The rest of the current line, its line feed included; empty at the end of the file. A rest
// longer than kRestOfLineKept characters is cut there and marked with "...".
std::string readRestOfLine(FILE* fp) {
    std::string rest;
    bool fCut = false;
    // An int, not a char, so that EOF stays distinct from a byte of value 0xFF.
    int c;
    while ((c = std::fgetc(fp)) != EOF && c != '\n') {
        // Reading goes on after the limit and only the storing stops, which leaves the file at the
        // start of the next line. A rest of 300 characters yields 255 of them, "..." and the line
        // feed.
        if (rest.size() < kRestOfLineKept)
            rest.push_back(static_cast<char>(c));
        else
            fCut = true;
    }
    if (fCut) rest += "...";
    if (c == '\n') rest.push_back('\n');
    return rest;
}

// A settings value after its path: " = %lf", else " = %ld", else " = 0x%lx", each going on
// from where the one before stopped.
bool scanValue(FILE* fp, double& value) {
    double d = 0.0;
    // Since C99 this conversion also accepts integers and hexadecimal text, so 500 and 0x1F4 both
    // give 500 here. Integers above 2^53 lose precision in a double: 9007199254740993 becomes
    // 9007199254740992.
    if (std::fscanf(fp, " = %lf", &d) == 1) {
        value = d;
        return true;
    }
    long l = 0;
    if (std::fscanf(fp, " = %ld", &l) == 1) {
        value = static_cast<double>(l);
        return true;
    }
    unsigned long u = 0;
    if (std::fscanf(fp, " = 0x%lx", &u) == 1) {
        value = static_cast<double>(static_cast<int64_t>(u));
        return true;
    }
    return false;
}

}  // namespace

// setVariable and showVariable switch on the same numbers, so support for another model means
// looking at all three places.
std::string modelId2String(uint32_t modelId) {
    switch (modelId) {
        case 0: return "PyFunc";
        case 1: return "Bytes";
        case 2: return "UInt";
        case 3: return "Int";
        case 4: return "Bool";
        case 5: return "String";
        case 6: return "Float";
        case 7: return "Double";
        case 8: return "Fixed";
        case 128: return "Custom";
        default: return "Invalid";
    }
}

// ---------------------------------------------------------------------------------------------
// Construction, bring-up and the card's interfaces
// ---------------------------------------------------------------------------------------------

vyxKavelLib::vyxKavelLib() : kavel::LibraryBase(), m_fd(-1), m_board(0), m_fConnected(false) {}

vyxKavelLib::~vyxKavelLib() {
    if (m_fd > 0) tarvikClose(m_fd);
}

// The one process-wide memory masters, made on first use and kept until the process ends.
FebMemoryMasterPtr FebMemoryMaster::create() {
    // A static local is initialised once even when several threads arrive together, so all lanes
    // and boards in the process share this one master.
    static const FebMemoryMasterPtr instance = std::make_shared<FebMemoryMaster>();
    return instance;
}

FebMemoryMaster::FebMemoryMaster() : kavel::interfaces::memory::Master() {}

FebMemoryMaster::~FebMemoryMaster() {}

ClMemoryMasterPtr ClMemoryMaster::create() {
    static const ClMemoryMasterPtr instance = std::make_shared<ClMemoryMaster>();
    return instance;
}

ClMemoryMaster::ClMemoryMaster()
    : kavel::interfaces::memory::Master(), frameCount_(0), byteCount_(0), frameSize_(0) {}

ClMemoryMaster::~ClMemoryMaster() {}

kavelAddrMapPtr kavelAddrMap::create() { return std::make_shared<kavelAddrMap>(); }

kavelAddrMap::kavelAddrMap() : kavel::LibraryBase() {}

kavelAddrMap::~kavelAddrMap() {}

// bringUp looks at this flag, so a change matters for a board only before its library has been
// built. Nonzero adds the reload and its waiting time, at least 6 seconds, to the bring-up.
int doFebFpgaReload = 1;
bool bUseMiniTpg = false;
int doFebConfig = 0;

namespace {

const unsigned kLaneCount = 4;

// One board's library in the factory. Its bring-up runs outside the lock; callers for the same
// board that come while it runs wait for it and take its result, a failure included, while other
// boards build on their own.
struct BoardLibrary {
    std::mutex lock;
    std::condition_variable built;
    bool fBuilding = false;
    // Waiting callers watch this count and not fBuilding. After a failed build another caller can
    // start the next one before a waiter wakes; fBuilding would then be true again, while the
    // count has moved on.
    uint64_t nBuilds = 0;      // bring-ups that have ended
    vyxKavelLibPtr pKavelLib;  // empty until one succeeds
};

std::mutex s_boardLibrariesLock;
std::map<unsigned, std::shared_ptr<BoardLibrary>> s_boardLibraries;

std::shared_ptr<BoardLibrary> boardLibrary(unsigned board) {
    // This lock covers just the map lookup. The slot is returned as a shared pointer and has a
    // lock of its own, so a slow bring-up of one board does not hold up another.
    std::lock_guard<std::mutex> guard(s_boardLibrariesLock);
    std::shared_ptr<BoardLibrary>& slot = s_boardLibraries[board];
    if (!slot) slot = std::make_shared<BoardLibrary>();
    return slot;
}

std::string formatPath(const char* format, unsigned number) {
    // The format must hold exactly one %u; as it is a parameter, the compiler may not check it. A
    // result longer than 255 characters would be cut and then fail to be found as a path.
    char path[256];
    snprintf(path, sizeof(path), format, number);
    return path;
}

void sleepSeconds(time_t seconds) { pauseFor(timespec{seconds, 0}); }

// tv_nsec has to stay below one second, so this is for values under 1000; longer waits belong in
// sleepSeconds.
void sleepMilliseconds(long milliseconds) { pauseFor(timespec{0, milliseconds * 1000000L}); }

// setVariable reports a failed write by message and does not return it, so the 0 is written even
// when the 1 did not get through.
void pulseVariable(vyxKavelLib& lib, const std::string& path) {
    lib.setVariable(path.c_str(), 1);
    lib.setVariable(path.c_str(), 0);
}

// The firmware version as "%x" text, printed with the build string; empty when the node does
// not open or the version request fails. fd holds the descriptor only meanwhile.
std::string readDrvVersion(const std::string& devName, int& fd) {
    std::string drvVersion;
    fd = tarvikOpen(devName.c_str());
    if (fd < 0) {
        printf("Error opening %s\n", devName.c_str());
    } else {
        AxiVersion version;
        if (axiVersionGet(fd, &version) >= 0) {
            printf("vyxKavelLib: -- Core Axi Version --\n");
            printf("firmwareVersion : %x\n", version.firmwareVersion);
            // The precision bounds the print to the size of the field, which need not end in a
            // null.
            printf("buildString     : %.*s\n", static_cast<int>(sizeof(version.buildString)), version.buildString);
            char text[16];
            // Eight hex digits and the null fit easily into 16 characters. Leading zeros are
            // dropped: 0x01020304 becomes "1020304".
            snprintf(text, sizeof(text), "%x", version.firmwareVersion);
            drvVersion = text;
        } else {
            printf("vyxKavelLib: Version request on %s failed\n", devName.c_str());
        }
        tarvikClose(fd);
    }
    // fd refers to the library's m_fd, so setting it back keeps the destructor from closing the
    // same descriptor a second time.
    fd = -1;
    return drvVersion;
}

void powerUpFebPlls(vyxKavelLib& lib) {
    for (unsigned feb = 0; feb < kLaneCount; ++feb) {
        // Front ends that are not ready are passed over, so with all four ready this makes 12
        // writes and with none it makes none.
        if (!lib.FebReady(feb)) continue;
        for (unsigned pll = 0; pll < 3; ++pll) {
            char path[256];
            snprintf(path, sizeof(path), "ClinkDevRoot.ClinkFeb[%u].ClinkTop.Pll[%u].POWER", feb, pll);
            lib.setVariable(path, 65535);
        }
    }
}

// The counter resets here are left at 1; only the event-builder soft resets are pulsed.
void resetCountersAndEventBuilders(vyxKavelLib& lib) {
    lib.setVariable("ClinkDevRoot.ClinkPcie.AxiPcieCore.DmaIbAxisMon.CntRst", 1);
    lib.setVariable("ClinkDevRoot.ClinkPcie.AxiPcieCore.DmaObAxisMon.CntRst", 1);
    for (unsigned lane = 0; lane < kLaneCount; ++lane) {
        std::string softRst;
        lib.GetEventBuilderSoftRstPath(lane, softRst);
        pulseVariable(lib, softRst);
    }
    for (unsigned lane = 0; lane < kLaneCount; ++lane)
        lib.setVariable(formatPath("ClinkDevRoot.ClinkPcie.Hsio.VyxRxVcMon[%u].CntRst", lane).c_str(), 1);
    lib.setVariable("ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingPhyMonitor.CntRst", 1);
}

void showBringUpRegisters(vyxKavelLib& lib) {
    lib.showVariable("ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.BuildStamp", true);
    lib.showVariable("ClinkDevRoot.ClinkPcie.Application.AppLane[0].EventBuilder.DataCnt[0]", true);
    lib.showVariable("ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.FpgaVersion", true);
    lib.showVariable("ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.UpTimeCnt", true);
    if (lib.FebReady(0)) {
        lib.showVariable("ClinkDevRoot.ClinkFeb[0].AxiVersion.FpgaVersion", true);
        lib.showVariable("ClinkDevRoot.ClinkFeb[0].AxiVersion.UpTimeCnt", true);
    }
    for (unsigned feb = 1; feb < kLaneCount; ++feb) {
        if (lib.FebReady(feb))
            lib.showVariable(formatPath("ClinkDevRoot.ClinkFeb[%u].AxiVersion.UpTimeCnt", feb).c_str(), true);
    }
}

}  // namespace

// Has three outcomes: a finished library is returned at once, a running build is waited for, and
// otherwise this caller builds. A failed build leaves the slot empty, so the next call after it
// tries the whole bring-up again.
vyxKavelLibPtr vyxKavelLib::create(unsigned board) {
    std::shared_ptr<BoardLibrary> slot = boardLibrary(board);
    std::unique_lock<std::mutex> guard(slot->lock);
    if (slot->pKavelLib) return slot->pKavelLib;
    if (slot->fBuilding) {
        // Remembered before waiting, while the lock is held, so the end of the running build
        // cannot be missed.
        const uint64_t nBuilds = slot->nBuilds;
        slot->built.wait(guard, [&] { return slot->nBuilds != nBuilds; });
        return slot->pKavelLib;
    }
    slot->fBuilding = true;
    // Released for the build so that other callers get as far as the wait above and share its
    // result. With the lock held they would queue here and, after a failure, each repeat the
    // bring-up in turn.
    guard.unlock();
    vyxKavelLibPtr pKavelLib = build(board);
    guard.lock();
    slot->pKavelLib = pKavelLib;
    slot->fBuilding = false;
    ++slot->nBuilds;
    slot->built.notify_all();
    return pKavelLib;
}

// Turns any exception into a message and an empty pointer. create() depends on that: an exception
// escaping from here would leave fBuilding set and its waiters asleep for good.
vyxKavelLibPtr vyxKavelLib::build(unsigned board) {
    static const char* functionName = "vyxKavelLib::create";
    try {
        return vyxKavelLibPtr(new vyxKavelLib(board));
    } catch (std::exception& e) {  // kavel::GeneralError too
        printf("%s error: bring-up of board %u failed: %s!\n", functionName, board, e.what());
    } catch (...) {
        printf("%s error: bring-up of board %u failed: unknown error!\n", functionName, board);
    }
    return vyxKavelLibPtr();
}

// A failed bring-up releases what it opened: each lane's channel and engine hold each other,
// the channel's receive thread runs until it is stopped, and the process-wide masters would
// keep the window and an engine.
vyxKavelLib::vyxKavelLib(unsigned board)
    : kavel::LibraryBase(), m_fd(-1), m_board(board), m_fConnected(false) {
    // The destructor does not run for an object whose constructor throws, so the clean-up has to
    // be called here before the exception goes on.
    try {
        bringUp();
    } catch (...) {
        releaseInterfaces();
        throw;
    }
}

void vyxKavelLib::releaseInterfaces() {
    // The masters are shared by the whole process, and another board may have attached its own
    // interface since. The slave is cleared only where it is still this library's object. The null
    // tests are needed because bringUp can stop at any point.
    if (m_pClMemMaster && m_pClMemMaster->getSlave() == m_pAxiMemMap) m_pClMemMaster->setSlave(nullptr);
    for (unsigned lane = 0; lane < kLaneCount; ++lane) {
        if (m_pFebRegChan[lane]) m_pFebRegChan[lane]->stop();
        if (m_pWbxFeb[lane]) m_pWbxFeb[lane]->stop();
        if (m_pFebMemMaster[lane] && m_pFebMemMaster[lane]->getSlave() == m_pWbxFeb[lane])
            m_pFebMemMaster[lane]->setSlave(nullptr);
    }
}

// The order matters: interfaces are registered first, then the map is parsed, and only after that
// can a register be found by its path. An exception from the interfaces or the parser fails the
// bring-up, whereas errors of the read-all and a missing settings file are just printed.
void vyxKavelLib::bringUp() {
    static const char* functionName = "vyxKavelLib::vyxKavelLib";
    m_devName = formatPath("/dev/tarvik_%u", m_board);
    m_LibVersion = kavel::Version::current();
    m_DrvVersion = readDrvVersion(m_devName, m_fd);

    m_pAxiMemMap = kavel::hardware::axi::AxiMemMap::create(m_devName);
    m_pClMemMaster = ClMemoryMaster::create();
    m_pClMemMaster->setSlave(m_pAxiMemMap);
    addMemory("PCIe_Bar0", m_pAxiMemMap);
    printf("vyxKavelLib: addMemory AxiMemMap interface %s\n", "PCIe_Bar0");

    for (unsigned lane = 0; lane < kLaneCount; ++lane) {
        // Channel 0 of the lane, so lane 3 gives 0x300.
        const uint32_t dest = lane << 8;
        m_pFebRegChan[lane] = kavel::hardware::axi::AxiStreamDma::create(m_devName, dest, true);
        if (!m_pFebRegChan[lane])
            throw kavel::GeneralError::create(functionName, "AxiStreamDma::create(%s, 0x%x) failed",
                                              m_devName.c_str(), dest);
        m_pWbxFeb[lane] = kavel::protocols::wbx::WbxV3::create();
        // Both ways: responses from the channel reach the engine, its requests go out on the channel.
        m_pFebRegChan[lane]->addSlave(m_pWbxFeb[lane]);
        m_pWbxFeb[lane]->addSlave(m_pFebRegChan[lane]);
        const std::string name = formatPath("WBXv3[%u]", lane);
        addMemory(name, m_pWbxFeb[lane]);
        printf("vyxKavelLib: addMemory wbxFeb interface %s\n", name.c_str());
        m_pFebMemMaster[lane] = FebMemoryMaster::create();
        m_pFebMemMaster[lane]->setSlave(m_pWbxFeb[lane]);
    }

    // The -1 leaves out the terminating null. sizeof gives the text length only while
    // KAVEL_ADDR_MAP is a literal or an array; with a pointer it would give the pointer's size.
    const std::string addrMap(KAVEL_ADDR_MAP, sizeof(KAVEL_ADDR_MAP) - 1);
    printf("Parsing %zu length KAVEL_ADDR_MAP\n", addrMap.size());
    parseMemMap(addrMap);
    printf("KAVEL_ADDR_MAP parsed successfully\n");

    // Comes after parsing because it writes registers by path, and before the read-all so that the
    // values read are those after the reload.
    if (doFebFpgaReload) FebFpgaReload();

    const size_t nVariables = getVariableList().size();
    printf("%s: Reading %zu variables\n", functionName, nVariables);
    size_t nRead = 0;
    try {
        // The count is handed over by address, so whatever was stored in it before an exception is
        // still there for the messages below.
        readAll(&nRead);
    } catch (std::exception& e) {  // kavel::GeneralError too
        printf("%s error: %s!\n", functionName, e.what());
    } catch (...) {
        printf("%s unknown error!\n", functionName);
    }
    if (nRead == nVariables)
        printf("%s: Read %zu variables\n", functionName, nVariables);
    else
        printf("%s: Read %zu of %zu variables\n", functionName, nRead, nVariables);

    powerUpFebPlls(*this);
    ConfigureQuorTimingV1();
    // The path is relative to the working directory of the process. The delay follows each value,
    // so a file with 1000 values takes at least 3 seconds.
    LoadConfigFile("db/defaults_QUOR-I.txt", 0.003);
    resetCountersAndEventBuilders(*this);
    // The card leaves bring-up with all four triggers off; images need a later setTriggerEnable
    // with true.
    for (unsigned trigger = 0; trigger < kLaneCount; ++trigger) setTriggerEnable(trigger, false);
    showBringUpRegisters(*this);
    m_fConnected = true;
}

// Reloads the front ends that are ready now and waits for them to return. Up to five passes of one
// second are followed by a fixed five seconds, so the pauses add up to between 6 and 10 seconds.
// With no front end ready the first pass ends the loop, which gives the 6.
void vyxKavelLib::FebFpgaReload() {
    bool fReloaded[kLaneCount] = {};
    bool fReady[kLaneCount] = {};
    for (size_t lane = 0; lane < kLaneCount; ++lane) {
        // A lane skipped here counts as ready in the loop below, so an empty lane cannot use up
        // the waiting time.
        if (!FebReady(lane)) continue;
        fReloaded[lane] = true;
        printf("Initiating Feb[%zu] FpgaReload\n", lane);
        char path[256];
        snprintf(path, sizeof(path), "ClinkDevRoot.ClinkFeb[%zu].AxiVersion.FpgaReload", lane);
        setVariable(path, 1);
    }
    for (int pass = 0; pass < 5; ++pass) {
        sleepSeconds(1);
        bool fAllReady = true;
        for (size_t lane = 0; lane < kLaneCount; ++lane) {
            const bool fReading = FebReady(lane);
            if (!fReloaded[lane]) {
                fReady[lane] = true;
            } else {
                if (!fReady[lane]) printf(fReading ? "Feb[%zu] Ready.\n" : "Feb[%zu] not ready.\n", lane);
                // Takes the newest reading each time, so a lane that came up and dropped out again
                // counts as not ready.
                fReady[lane] = fReading;
            }
            fAllReady = fAllReady && fReady[lane];
        }
        if (fAllReady) break;
    }
    for (size_t lane = 0; lane < kLaneCount; ++lane) {
        if (fReloaded[lane] && !fReady[lane]) printf("Timeout waiting for Feb[%zu]!\n", lane);
    }
    sleepSeconds(5);
}

void vyxKavelLib::WaitForRxLinkUp(const char* pszDiagLabel) {
    static const char* linkUpPath = "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.RxLinkUp";
    // The last read is not followed by a pause, so 202 reads have 201 pauses of 10 ms between
    // them, about 2 seconds in all.
    const int maxReads = 202;
    for (int nRead = 1;; ++nRead) {
        // Set to 0 for each read: a failed read leaves it alone and so counts as link down.
        uint64_t linkUp = 0;
        readVarPath(linkUpPath, linkUp);
        if (linkUp != 0) return;
        if (nRead == maxReads) break;
        sleepMilliseconds(10);
    }
    // A timeout is reported only here. The method returns nothing, and ConfigureQuorTimingV1
    // carries on with its next step.
    printf("%s: Timeout waiting for RxLinkUp\n", pszDiagLabel);
}

void vyxKavelLib::ConfigureQuorTimingV1() {
    static const char* useMiniTpg = "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingPhyMonitor.UseMiniTpg";
    setVariable(useMiniTpg, 0);
    printf("Configuring for QUOR-I timing ...\n");
    setVariable("ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.ModeSelEn", 0);
    for (unsigned lane = 0; lane < kLaneCount; ++lane)
        setVariable(formatPath("ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.Bypass", lane).c_str(), 4);
    // Reset is held for a second, released, and the clock selection follows before the receiver
    // itself is reset. The pauses between the writes are part of the sequence.
    setVariable("ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.RxPllReset", 1);
    sleepSeconds(1);
    setVariable("ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.RxPllReset", 0);
    sleepMilliseconds(2);
    setVariable("ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.ClkSel", 0);
    sleepMilliseconds(2);
    setVariable("ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.C_RxReset", 1);
    sleepMilliseconds(2);
    setVariable("ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.C_RxReset", 0);
    sleepSeconds(1);
    WaitForRxLinkUp("ConfigureQuorTimingV1: Wait 1");
    // Cleared after the first wait, so that it does not keep a mark left by the resets above.
    setVariable("ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.RxDown", 0);
    if (bUseMiniTpg) setVariable(useMiniTpg, 1);
    WaitForRxLinkUp("ConfigureQuorTimingV1: Wait 2");
    printf("Configured for QUOR-I timing\n");
    // Last, so that counts gathered during the resets do not stay in the counters.
    ResetCounters();
}

void vyxKavelLib::ResetCounters() {
    static const char* const febCounters[] = {
        "ClinkDevRoot.ClinkFeb[%u].ClinkTop.CntRst", "ClinkDevRoot.ClinkFeb[%u].ClinkTop.Ch[0].CntRst",
        "ClinkDevRoot.ClinkFeb[%u].TrigCtrl[0].CntRst", "ClinkDevRoot.ClinkFeb[%u].VyxMon[0].CountReset"};
    for (unsigned lane = 0; lane < kLaneCount; ++lane) {
        pulseVariable(*this, formatPath("ClinkDevRoot.ClinkPcie.Hsio.VyxMon[%u].Ctrl.CountReset", lane));
        // The monitor and event-builder counters sit on the card and are pulsed for every lane;
        // those of the front end are reached only when it is ready.
        if (FebReady(lane)) {
            for (const char* counter : febCounters) pulseVariable(*this, formatPath(counter, lane));
        }
        pulseVariable(*this, formatPath("ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.CntRst", lane));
    }
    pulseVariable(*this, "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.ClearRxCounters");
}

int vyxKavelLib::setTriggerEnable(unsigned triggerNum, bool fEnable) {
    std::string blowoff;
    std::string masterEnable;
    GetEventBuilderBlowoffPath(triggerNum, blowoff);
    GetTriggerMasterEnablePath(triggerNum, masterEnable);
    // Switching off goes in the opposite order to switching on: the master enable falls first,
    // then Blowoff is set.
    if (!fEnable) {
        setVariable(masterEnable.c_str(), 0);
        setVariable(blowoff.c_str(), 1);
        return 0;
    }
    std::string softRst;
    GetEventBuilderSoftRstPath(triggerNum, softRst);
    // The buffer and the event builder are reset while the master enable has not yet been written,
    // and the enable comes last, so triggers start on emptied stages. Failed writes are printed by
    // setVariable and the result is 0 all the same.
    setVariable(blowoff.c_str(), 0);
    pulseVariable(*this, formatPath("ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager.TriggerEventBuffer[%u].FifoReset",
                             triggerNum));
    pulseVariable(*this, softRst);
    setVariable(masterEnable.c_str(), 1);
    return 0;
}

bool vyxKavelLib::getTriggerEnable(unsigned /*triggerNum*/) { return false; }

void vyxKavelLib::GetEventBuilderBlowoffPath(unsigned triggerNum, std::string& retPath) {
    retPath = formatPath("ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.Blowoff", triggerNum);
}

void vyxKavelLib::GetEventBuilderSoftRstPath(unsigned triggerNum, std::string& retPath) {
    retPath = formatPath("ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.SoftRst", triggerNum);
}

void vyxKavelLib::GetTriggerMasterEnablePath(unsigned triggerNum, std::string& retPath) {
    retPath = formatPath(
        "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager.TriggerEventBuffer[%u].MasterEnable", triggerNum);
}

void vyxKavelLib::connect() {}

// Drops the library's own handles; the registry's tables keep the memory interfaces.
void vyxKavelLib::disconnect() {
    printf("vyxKavelLib::disconnect\n");
    if (m_fd > 0) {
        tarvikClose(m_fd);
        // Marks the descriptor as closed for the destructor and for a repeated disconnect.
        m_fd = -1;
    }
    m_pClMemMaster.reset();
    m_pAxiMemMap.reset();
    for (unsigned lane = 0; lane < kLaneCount; ++lane) {
        m_pFebRegChan[lane].reset();
        m_pWbxFeb[lane].reset();
        m_pFebMemMaster[lane].reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Typed register access
// ---------------------------------------------------------------------------------------------

template <typename T>
int vyxKavelLib::readVarPath(const char* pszVarPath, T& valueRet) {
    static const char* functionName = "vyxKavelLib::readVarPath";
    // Returns 0, or -1 for an unknown path or a failed read. For numeric and bool types valueRet
    // is then unchanged, so callers set it to a sensible default first.
    std::string path(pszVarPath);
    rim::VariablePtr pVar = getVariable(path);
    if (!pVar) {
        printf("%s error: %s not found!\n", functionName, path.c_str());
        return -1;
    }
    int status = 0;
    try {
        frameworkRead(*pVar, valueRet);
    } catch (kavel::GeneralError& e) {
        status = -1;
        const std::string name = pVar->name();
        if (name.find(".Identifier") == std::string::npos)
            printf("%s %s kavel error: %s!\n", functionName, path.c_str(), e.what());
        else if (name.find(".Sfp") == std::string::npos)
            printf("%s %s kavel error from %s: %s!\n", functionName, name.c_str(), path.c_str(), e.what());
    } catch (std::exception& e) {
        status = -1;
        printf("%s %s error: %s!\n", functionName, path.c_str(), e.what());
    }
    if (DEBUG_VYX_KAVEL > 5)
        std::cout << functionName << ": " << path << ", typeid = " << typeid(T).name()
                  << ", modelId = " << modelWithWidth(*pVar) << ", valueRet = " << valueRet << '\n';
    return status;
}

template <typename T>
int vyxKavelLib::writeVarPath(rim::VariablePtr pVar, const T& value) {
    static const char* functionName = "vyxKavelLib::writeVarPath";
    // Gives 0 for a write that went through, -1 for a null variable or a failed write, and -2 when
    // the value read back differs.
    if (!pVar) {
        printf("%s error: Invalid VariablePtr!\n", functionName);
        return -1;
    }
    int status = -1;
    try {
        if (DEBUG_VYX_KAVEL > 5) {
            if constexpr (std::is_same_v<T, uint64_t>)
                std::cout << functionName << ": " << pVar->path() << " is uint64_t" << '\n';
            std::cout << functionName << ": " << pVar->path() << ", typeid = " << typeid(T).name()
                      << ", modelId = " << modelWithWidth(*pVar) << ", value = " << value << '\n';
            printf("%s type is %s, nBits %u, byteSize %u\n", pVar->path().c_str(),
                   modelId2String(pVar->modelId()).c_str(), pVar->bitTotal(), pVar->byteSize());
        }
        T copy = value;
        frameworkWrite(*pVar, copy);
        // Set before the read-back: if only the read-back throws, the error is printed but the
        // write still counts as done.
        status = 0;
        // A write-only variable offers nothing to compare with.
        if (pVar->mode() == "WO") return 0;

        T readBack = T();
        frameworkRead(*pVar, readBack);
        // An exact comparison. A register that clears itself, written with 1 and read as 0, gives
        // -2 although the write arrived, and so does NaN, which never equals itself.
        const bool same = (readBack == value);
        if (!same || DEBUG_VYX_KAVEL > 2) {
            std::cout << functionName << ": " << pVar->path() << ", setValue=" << value;
            if (!same) {
                std::cout << ", Error getValue=" << readBack << '\n';
                return -2;
            }
            std::cout << ", getValue=" << readBack << '\n';
        }
    } catch (std::exception& e) {  // kavel::GeneralError too
        printf("%s error: %s!\n", functionName, e.what());
    }
    return status;
}

template <typename T>
int vyxKavelLib::writeVarPath(const char* pszVarPath, const T& value) {
    std::string path(pszVarPath);
    rim::VariablePtr pVar = getVariable(path);
    if (!pVar) {
        printf("%s error: %s not found!\n", "vyxKavelLib::writeVarPath", path.c_str());
        return -1;
    }
    return writeVarPath(pVar, value);
}

// The template bodies exist only in this source file, so other files can link just the types
// listed here. A new type needs a line here and a branch in frameworkRead, and for writing one in
// frameworkWrite too, since a write also reads back.
template int vyxKavelLib::readVarPath<bool>(const char*, bool&);
template int vyxKavelLib::readVarPath<double>(const char*, double&);
template int vyxKavelLib::readVarPath<int64_t>(const char*, int64_t&);
template int vyxKavelLib::readVarPath<uint64_t>(const char*, uint64_t&);
template int vyxKavelLib::readVarPath<std::string>(const char*, std::string&);
template int vyxKavelLib::writeVarPath<bool>(rim::VariablePtr, const bool&);
template int vyxKavelLib::writeVarPath<double>(rim::VariablePtr, const double&);
template int vyxKavelLib::writeVarPath<int64_t>(rim::VariablePtr, const int64_t&);
template int vyxKavelLib::writeVarPath<uint64_t>(rim::VariablePtr, const uint64_t&);
template int vyxKavelLib::writeVarPath<float>(rim::VariablePtr, const float&);
template int vyxKavelLib::writeVarPath<bool>(const char*, const bool&);
template int vyxKavelLib::writeVarPath<double>(const char*, const double&);
template int vyxKavelLib::writeVarPath<int64_t>(const char*, const int64_t&);
template int vyxKavelLib::writeVarPath<uint64_t>(const char*, const uint64_t&);
template int vyxKavelLib::writeVarPath<float>(const char*, const float&);

// Converts one double to the type the variable's model asks for. The status of the write is
// dropped, so a caller learns of an unknown path, an unsupported model or a read-back mismatch
// only from the printed message.
void vyxKavelLib::setVariable(const std::string& rootPath, const char* pszVarPath, double value) {
    const std::string path = rootPath + pszVarPath;
    rim::VariablePtr pVar = getVariable(path);
    if (!pVar) {
        printf("vyxKavelLib error: %s not found!\n", path.c_str());
        return;
    }
    const uint32_t modelId = pVar->modelId();
    // NaN has no integer counterpart and its cast would be undefined. Float and double registers
    // may still receive it.
    if (std::isnan(value) && (modelId == 2 || modelId == 3)) {
        printf("vyxKavelLib::setVariable error: NaN is no value for %s!\n", path.c_str());
        return;
    }
    switch (modelId) {
        case 2: writeVarPath<uint64_t>(path.c_str(), toUInt64(value)); break;
        case 3: writeVarPath<int64_t>(path.c_str(), toInt64(value)); break;
        // Any value other than zero is true, 0.5 included.
        case 4: writeVarPath<bool>(path.c_str(), value != 0); break;
        case 6: writeVarPath<float>(path.c_str(), static_cast<float>(value)); break;
        case 7: writeVarPath<double>(path.c_str(), value); break;
        default:
            printf("vyxKavelLib::setVariable error: Type %s%u not supported.", modelId2String(modelId).c_str(),
                   pVar->bitTotal());
            break;
    }
}

// Uses an empty root, so the path is taken as complete.
void vyxKavelLib::setVariable(const char* pszVarPath, double value) { setVariable(std::string(), pszVarPath, value); }

void vyxKavelLib::showVariable(const char* pszVarPath, bool verbose) {
    rim::VariablePtr pVar = getVariable(pszVarPath);
    if (!pVar) {
        printf("vyxKavelLib error: %s not found!\n", pszVarPath);
        return;
    }
    try {
        if (verbose) printf("%s%u: ", modelId2String(pVar->modelId()).c_str(), pVar->bitTotal());
        // Each case fetches the value from the device at the time of the call. For models without
        // a case, such as 0 or 1, no value is printed.
        switch (pVar->modelId()) {
            case 2: printf("%s: %lu\n", pszVarPath, static_cast<unsigned long>(pVar->getUInt(-1))); break;
            case 3: printf("%s: %li\n", pszVarPath, static_cast<long>(pVar->getInt(-1))); break;
            case 4: printf("%s: %s\n", pszVarPath, pVar->getBool(-1) ? "True" : "False"); break;
            case 5: printf("%s: '%s'\n", pszVarPath, pVar->getString(-1).c_str()); break;
            case 6: printf("%s: %f\n", pszVarPath, static_cast<double>(pVar->getFloat(-1))); break;
            case 7: printf("%s: %f\n", pszVarPath, pVar->getDouble(-1)); break;
            default: break;
        }
    } catch (std::exception& e) {  // kavel::GeneralError too
        printf("ShowVyxVariable error: %s!\n", e.what());
    }
}

bool vyxKavelLib::skipAbsentFeb(const std::string& path) {
    if (path.find("ClinkFeb") == std::string::npos) return false;
    // The index in the table is also the front end number for FebReady, so the texts must stay in
    // lane order. A front end number outside the table is not skipped.
    for (size_t iFeb = 0; iFeb < sizeof(kFebTexts) / sizeof(kFebTexts[0]); ++iFeb) {
        if (path.find(kFebTexts[iFeb]) != std::string::npos) return !FebReady(iFeb);
    }
    return false;
}

void vyxKavelLib::showVariableList(bool /*verbose*/) {
    static const char* functionName = "vyxKavelLib::showVariableList";
    const auto& variables = getVariableList();
    if (variables.empty()) {
        printf("%s Error: Kavel VariableList is empty!\n", functionName);
        return;
    }
    printf("%s: %zu variables\n", functionName, variables.size());
    for (const auto& entry : variables) {
        const rim::VariablePtr& pVar = entry.second;
        if (!pVar) {
            printf("%s Error: Variable %s not found!\n", functionName, entry.first.c_str());
            continue;
        }
        const std::string path = pVar->path();
        if (skipAbsentFeb(path)) continue;
        // Model number and width are printed with nothing between them: a 32-bit UInt, model 2,
        // shows as "Type 232".
        printf("%s Type %u%u\n", path.c_str(), pVar->modelId(), pVar->bitTotal());
    }
}

int vyxKavelLib::dumpVariables(const char* pszFilePath, bool fWritableOnly, bool fForceRead, bool /*verbose*/) {
    static const char* functionName = "vyxKavelLib::dumpVariables";
    // The file is emptied as soon as it opens, so a dump that finds no variables leaves an empty
    // file behind and returns 0.
    std::ofstream file(pszFilePath, std::ios::out | std::ios::trunc);
    if (!file.is_open()) {
        printf("%s Error: Unable to open write access for file:\n%s\n", functionName, pszFilePath);
        return -1;
    }
    const auto& variables = getVariableList();
    if (variables.empty()) {
        printf("%s Error: Kavel VariableList is empty!\n", functionName);
        return 0;
    }
    printf("%s: %s has %zu registers\n", functionName, pszFilePath, variables.size());
    size_t nDumped = 0;
    for (const auto& entry : variables) {
        const rim::VariablePtr& pVar = entry.second;
        if (!pVar) {
            printf("%s: NULL pVar!\n", functionName);
            continue;
        }
        if (skipAbsentFeb(pVar->path())) continue;
        // Filters by what is read-only, so write-only variables stay in the dump along with the
        // read-write ones.
        if (fWritableOnly && pVar->mode() == "RO") continue;
        try {
            file << pVar->getDumpValue(fForceRead);
            // Reached only when the value was obtained, so a register that throws is missing from
            // the file and from the count, and the dump goes on with the next.
            ++nDumped;
        } catch (kavel::GeneralError& e) {
            printf("%s kavel error: %s!\n", functionName, e.what());
        } catch (std::exception& e) {
            printf("%s error: %s!\n", functionName, e.what());
        } catch (...) {
            printf("%s unknown error!\n", functionName);
        }
    }
    // Closing writes out the buffered rest, so an error such as a full disk may show up only now;
    // hence the check comes after the close.
    file.close();
    if (file.fail()) {
        printf("%s Error: Unable to write file:\n%s\n", functionName, pszFilePath);
        return -1;
    }
    printf("%s: Dumped %zu of %zu registers...\n", functionName, nDumped, variables.size());
    return 0;
}

// Asks the card's own link monitor, which lies under ClinkPcie, so the question does not itself
// depend on the front end. The register is read on each call, and the answer holds for that moment
// only. A failed read prints a message and counts as not ready.
bool vyxKavelLib::FebReady(uint64_t iFeb) {
    char path[256];
    snprintf(path, sizeof(path), "ClinkDevRoot.ClinkPcie.Hsio.VyxMon[%zu].RxStatus.RemRxLinkReady",
             static_cast<size_t>(iFeb));
    bool fReady = false;
    readVarPath(path, fReady);
    return fReady;
}

// ---------------------------------------------------------------------------------------------
// Settings files and PLL reprogramming
// ---------------------------------------------------------------------------------------------

int vyxKavelLib::LoadConfigFile(const char* pszFilePath, double stepDelay) {
    static const char* functionName = "vyxKavelLib::LoadConfigFile";
    // The deleter closes the file on every way out, including an exception, and is not called for
    // a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(pszFilePath, "r"), std::fclose);
    if (!file) {
        fprintf(stderr, "LoadConfigFile error: Unable to open %s\n", pszFilePath);
        return -1;
    }
    const timespec interval = stepInterval(stepDelay);
    printf("%s: Reading values from %s w/ %.4f sec delay/value ...\n", functionName, pszFilePath, stepDelay);

    uint32_t nValues = 0;
    try {
        char token[256];
        // The width of 255 leaves room for the null in the 256-byte buffer. White space has to
        // separate path and equals sign: "A.B = 5" gives the token "A.B" and then the value, but
        // in "A.B=5" the token would swallow the value as well.
        while (std::fscanf(file.get(), "%255s", token) == 1) {
            // Tested for each token and not just at line starts, so a comment set off by a blank
            // after a value is skipped too.
            if (token[0] == '#') {
                const std::string comment = readRestOfLine(file.get());
                if (DEBUG_VYX_KAVEL > 2) printf("comment: %s\n", comment.c_str());
                continue;
            }
            double value = 0.0;
            if (!scanValue(file.get(), value)) {
                // Leaves the loop without a parse message, since a read error is no fault of the
                // line; it is reported after the loop.
                if (std::ferror(file.get())) break;
                const std::string rest = readRestOfLine(file.get());
                printf("%s: Error parsing %s\n", functionName, pszFilePath);
                printf("at: %s\n", rest.c_str());
                continue;
            }
            setVariable(token, value);
            pauseFor(interval);
            // Counts the values parsed. A path that setVariable could not find is included.
            ++nValues;
        }
    } catch (std::exception& e) {  // kavel::GeneralError too
        printf("%s error: %s!\n", functionName, e.what());
    }
    // A read error ends the formatted input as the end of the file would.
    const bool fReadError = std::ferror(file.get()) != 0;
    file.reset();
    if (fReadError) fprintf(stderr, "LoadConfigFile error: Unable to read %s\n", pszFilePath);
    printf("%s: Read %u values from %s\n", functionName, nValues, pszFilePath);
    return fReadError ? -1 : 0;
}

// Writes a new PLL setup while RstPll is set, and clears it once the file has been loaded. The
// front end must be ready, because all these registers lie in it. A return of 0 means that the
// sequence ran to its end; a settings file that does not open is reported by LoadConfigFile in a
// message.
int vyxKavelLib::FebPllConfig(unsigned iFeb, int pixelClk) {
    if (!FebReady(iFeb)) {
        printf("FebPllConfig: Error Feb %u not ready!\n", iFeb);
        return -1;
    }
    printf("Configuring Feb[%u] Pll...\n", iFeb);
    const std::string rootPath = "ClinkDevRoot.ClinkFeb[" + std::to_string(iFeb) + "].ClinkTop";

    setVariable(rootPath, ".Ch[0].CntRst", 1);
    setVariable(rootPath, ".Ch[0].CntRst", 0);
    setVariable(rootPath, ".RstPll", 1);
    pauseFor(timespec{1, 0});

    // For front end 0 and a pixelClk of 85 this gives "cfg/Feb0Pll85MHz.cfg", relative to the
    // working directory, so each front end and clock needs a file of its own.
    const std::string pllFile = "cfg/Feb" + std::to_string(iFeb) + "Pll" + std::to_string(pixelClk) + "MHz.cfg";
    printf("LoadConfigFile %s...\n", pllFile.c_str());
    LoadConfigFile(pllFile.c_str(), 0.005);
    pauseFor(timespec{1, 0});

    printf("Enable Pll %s\n", rootPath.c_str());
    setVariable(rootPath, ".RstPll", 0);
    // The counters are reset after RstPll is cleared, so that counts from the reprogramming do not
    // remain.
    setVariable(rootPath, ".CntRst", 1);
    setVariable(rootPath, ".CntRst", 0);
    setVariable(rootPath, ".Ch[0].CntRst", 1);
    return 0;
}
