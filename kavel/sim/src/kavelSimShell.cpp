// The IOC shell command that sets the simulated card's settings and faults from a startup
// script: SetKavelSim board lane setting value (lane -1: every lane).
#include "kavel/sim/kavelSimShell.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "epicsExport.h"
#include "epicsStdio.h"
#include "errlog.h"
#include "iocsh.h"
#include "kavel/sim/Card.h"

using kavel::sim::Card;
using kavel::sim::CardPtr;

namespace {

// Printed for help and after an unknown setting. Nothing ties it to the name comparisons in
// setLane and setCard, so a new setting must be added in both places.
const char *const settingsHelp =
    "SetKavelSim board lane setting value; lane -1 means every lane where one is asked for\n"
    "  imageSize WxH | bitDepth bits | frameRate hz | frameError code   (per lane)\n"
    "  boardPresent 0|1 | boardReturns 0|1 | sfpFitted sfp:0|1          (per lane)\n"
    "  reloadTime s | linkLockTime s | firmwareVersion n | buildString text\n"
    "  timingSource 0|1 | versionFails 0|1 | poolDry 0|1 | nodeOpenFails 0|1\n"
    "  channelOpenFails dest:0|1 | registerFails path:0|1\n";

// The whole text as a number of type T (an unsigned integer, bool or double): refused when it is
// no number, has anything before or after it, or lies beyond T's range.
template <typename T>
T number(const std::string &text) {
    const char *begin = text.c_str();
    char *end = nullptr;
    // The conversions set errno on a range error but never clear it, so an old ERANGE would make
    // the check below refuse a good number.
    errno = 0;
    T value{};
    bool taken = false;
    if constexpr (std::is_floating_point_v<T>) {
        value = static_cast<T>(std::strtod(begin, &end));
        // strtod skips leading white space, so the first character is checked here. A sign is
        // still accepted for floating-point values.
        taken = !std::isspace(static_cast<unsigned char>(*begin));
    } else {
        // A digit first: strtoull would also take a sign, and make a negative number positive.
        unsigned long long whole = std::strtoull(begin, &end, 0);
        // Base 0 reads 0x10 as 16 and 010 as 8. The limit follows T: bool accepts only 0 and 1,
        // and uint32_t refuses 4294967296 instead of letting the cast below wrap it to 0.
        taken = std::isdigit(static_cast<unsigned char>(*begin)) &&
                whole <= static_cast<unsigned long long>(std::numeric_limits<T>::max());
        value = static_cast<T>(whole);
    }
    // Empty text leaves end at begin, and "12ab" leaves it at 'a', so both are refused.
    if (!taken || end == begin || *end != '\0' || errno == ERANGE)
        throw std::invalid_argument("'" + text + "' is not a number");
    return value;
}

// "left:right" split at the last colon.
std::pair<std::string, std::string> pairOf(const std::string &text) {
    // Searching from the right lets the left part hold colons itself: "a:b:1" gives "a:b" and "1".
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) throw std::invalid_argument("'" + text + "' lacks ':'");
    return {text.substr(0, colon), text.substr(colon + 1)};
}

// Returns false only for a name it does not know. A malformed value throws instead, so the caller
// can tell the two apart and report each in its own way.
bool setLane(Card &card, unsigned lane, const std::string &setting, const std::string &value) {
    if (setting == "imageSize") {
        // The first 'x' splits the text, so "640x480" gives 640 and 480. A width in hexadecimal
        // cannot be given: "0x280x100" splits into "0" and "280x100", and the second is refused.
        size_t x = value.find('x');
        if (x == std::string::npos) throw std::invalid_argument("size '" + value + "' is not WxH");
        card.setImageSize(lane, number<uint32_t>(value.substr(0, x)),
                          number<uint32_t>(value.substr(x + 1)));
    } else if (setting == "bitDepth") {
        card.setBitDepth(lane, number<uint32_t>(value));
    } else if (setting == "frameRate") {
        card.setFrameRate(lane, number<double>(value));
    } else if (setting == "frameError") {
        card.setFrameError(lane, number<uint32_t>(value));
    } else if (setting == "boardPresent") {
        card.setBoardPresent(lane, number<bool>(value));
    } else if (setting == "boardReturns") {
        card.setBoardReturnsAfterReload(lane, number<bool>(value));
    } else if (setting == "sfpFitted") {
        auto sfp = pairOf(value);
        card.setSfpFitted(lane, number<unsigned>(sfp.first), number<bool>(sfp.second));
    } else {
        return false;
    }
    return true;
}

// Same contract as setLane, for settings that belong to the whole card; the lane given with the
// command has no effect on them.
bool setCard(Card &card, const std::string &setting, const std::string &value) {
    if (setting == "reloadTime") {
        card.setReloadTime(number<double>(value));
    } else if (setting == "linkLockTime") {
        card.setLinkLockTime(number<double>(value));
    } else if (setting == "firmwareVersion") {
        card.setFirmwareVersion(number<uint32_t>(value));
    } else if (setting == "buildString") {
        card.setBuildString(value);
    } else if (setting == "timingSource") {
        card.setTimingSource(number<bool>(value));
    } else if (setting == "versionFails") {
        card.setVersionRequestFails(number<bool>(value));
    } else if (setting == "poolDry") {
        card.setPoolDry(number<bool>(value));
    } else if (setting == "nodeOpenFails") {
        card.setNodeOpenFails(number<bool>(value));
    } else if (setting == "channelOpenFails") {
        auto dest = pairOf(value);
        card.setChannelOpenFails(number<uint32_t>(dest.first), number<bool>(dest.second));
    } else if (setting == "registerFails") {
        auto reg = pairOf(value);
        card.setRegisterFails(reg.first, number<bool>(reg.second));
    } else {
        return false;
    }
    return true;
}

}  // namespace

extern "C" int SetKavelSim(int board, int lane, const char *setting, const char *value) {
    static const char *functionName = "SetKavelSim";
    // The null test must come first, since a std::string cannot be built from null. Asking for
    // "help" returns 0, while a missing or empty setting prints the same text and returns -1.
    if (!setting || !*setting || std::string(setting) == "help") {
        epicsStdoutPrintf("%s", settingsHelp);
        return setting && *setting ? 0 : -1;
    }
    // The cast keeps the comparison signed; against an unsigned count, lane -1 would turn into a
    // huge number and be refused.
    if (board < 0 || lane < -1 || lane >= int(Card::LaneCount)) {
        errlogPrintf("%s: no board %d lane %d\n", functionName, board, lane);
        return -1;
    }
    // A missing value becomes empty text, which number() and pairOf() refuse but buildString
    // accepts.
    std::string v = value ? value : "";
    // Bad values are reported by exception, and the handler below turns them into a message and
    // -1, so that they do not leave this C function.
    try {
        CardPtr card = Card::get(static_cast<unsigned>(board));
        if (setCard(*card, setting, v)) return 0;
        bool done = false;
        // Each pass overwrites done, which is harmless because setLane's answer depends on the
        // name and not on the lane. With lane -1, an exception partway leaves the lanes before it
        // already changed.
        for (unsigned l = 0; l < Card::LaneCount; ++l)
            if (lane < 0 || unsigned(lane) == l) done = setLane(*card, l, setting, v);
        if (done) return 0;
        errlogPrintf("%s: unknown setting '%s'\n%s", functionName, setting, settingsHelp);
    } catch (const std::exception &error) {
        errlogPrintf("%s %s: %s\n", functionName, setting, error.what());
    }
    return -1;
}

static const iocshArg SetKavelSimArg0 = {"board", iocshArgInt};
static const iocshArg SetKavelSimArg1 = {"lane", iocshArgInt};
static const iocshArg SetKavelSimArg2 = {"setting", iocshArgString};
static const iocshArg SetKavelSimArg3 = {"value", iocshArgString};
static const iocshArg *const SetKavelSimArgs[] = {&SetKavelSimArg0, &SetKavelSimArg1,
                                                  &SetKavelSimArg2, &SetKavelSimArg3};
// The count must match the argument array, and the array's order must match the indices used in
// SetKavelSimCallFunc. These objects are static because iocsh keeps pointers to them after
// registration.
static const iocshFuncDef SetKavelSimFuncDef = {"SetKavelSim", 4, SetKavelSimArgs};

// A string argument left out on the command line arrives as null, which SetKavelSim handles, and a
// missing integer as 0. The return value is dropped here, so a script sees a failure only through
// the printed message.
static void SetKavelSimCallFunc(const iocshArgBuf *args) {
    SetKavelSim(args[0].ival, args[1].ival, args[2].sval, args[3].sval);
}

static void SetKavelSimRegister(void) { iocshRegister(&SetKavelSimFuncDef, SetKavelSimCallFunc); }

extern "C" {
// Exports the registrar under its own name, so the IOC runs it only if its database definition
// lists registrar(SetKavelSimRegister). The C linkage keeps that name unmangled.
epicsExportRegistrar(SetKavelSimRegister);
}
