// The compiled-in address map: its text form, the registers the module names, and the
// registers the settings files write.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "kavel/GeneralError.h"
#include "kavel/sim/AddrMap.h"

using kavel::sim::AddrMap;
using kavel::sim::MapRow;

namespace {

// Checks the compiled-in register map from three sides: its raw text, the rows parsed from it, and
// two lists of paths that must be found in it. One list is NamedRegisters, expanded for lanes 0 to
// 3; the other is read from the settings files under cfg and db. Those files are opened by
// relative path, so the tests need a working directory that holds both. Columns gives the header
// names in the order the text must have them.
const char *const Columns[] = {
    "Path",        "TypeStr",     "Address",    "Offset",    "Mode",      "BitOffset",
    "BitSize",     "Minimum",     "Maximum",    "Enum",      "OverlapEn", "Verify",
    "ModelId",     "ByteReverse", "BitReverse", "BinPoint",  "BulkEn",    "UpdateNotify",
    "MemBaseName", "BlockName",   "BlockSize",  "NumValues", "ValueBits", "ValueStride",
    "RetryCount",  "Description"};

// modes is a space-separated list that is searched as a substring, so "WO RW" accepts either mode.
// A path without %u names a register outside the lanes or on one fixed lane.
struct Named {
    const char *path;   // "%u" stands for the lane
    const char *modes;  // modes that suit its use
    uint32_t model;     // 0: any
};

// Every register the module's bring-up, trigger, counter, PLL and version code names.
const Named NamedRegisters[] = {
    {"ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.BuildStamp", "RO", 5},
    {"ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.FpgaVersion", "RO", 2},
    {"ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad", "RW", 2},
    {"ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.UpTimeCnt", "RO", 2},
    {"ClinkDevRoot.ClinkPcie.AxiPcieCore.DmaIbAxisMon.CntRst", "WO RW", 0},
    {"ClinkDevRoot.ClinkPcie.AxiPcieCore.DmaObAxisMon.CntRst", "WO RW", 0},
    {"ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.C_RxReset", "RW", 0},
    {"ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.ClearRxCounters", "RW WO", 0},
    {"ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.ClkSel", "RW", 0},
    {"ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.ModeSelEn", "RW", 0},
    {"ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.RxDown", "RW", 0},
    {"ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.RxLinkUp", "RO", 2},
    {"ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.RxPllReset", "RW", 0},
    {"ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingPhyMonitor.CntRst", "WO RW", 0},
    {"ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingPhyMonitor.UseMiniTpg", "RW", 0},
    {"ClinkDevRoot.ClinkPcie.Application.AppLane[0].EventBuilder.DataCnt[0]", "RO", 2},
    {"ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.Blowoff", "RW", 0},
    {"ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.CntRst", "WO RW", 0},
    {"ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.SoftRst", "WO RW", 0},
    {"ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.Bypass", "RW", 2},
    {"ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager.TriggerEventBuffer[%u].FifoReset",
     "RW WO", 0},
    {"ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager.TriggerEventBuffer[%u]."
     "MasterEnable",
     "RW", 0},
    {"ClinkDevRoot.ClinkPcie.Hsio.VyxMon[%u].Ctrl.CountReset", "WO RW", 0},
    {"ClinkDevRoot.ClinkPcie.Hsio.VyxMon[%u].RxStatus.RemRxLinkReady", "RO", 4},
    {"ClinkDevRoot.ClinkPcie.Hsio.VyxRxVcMon[%u].CntRst", "WO RW", 0},
    {"ClinkDevRoot.ClinkFeb[%u].AxiVersion.FpgaVersion", "RO", 2},
    {"ClinkDevRoot.ClinkFeb[%u].AxiVersion.UpTimeCnt", "RO", 2},
    {"ClinkDevRoot.ClinkFeb[%u].AxiVersion.FpgaReload", "WO RW", 0},
    {"ClinkDevRoot.ClinkFeb[%u].ClinkTop.RstPll", "RW", 0},
    {"ClinkDevRoot.ClinkFeb[%u].ClinkTop.CntRst", "WO RW", 0},
    {"ClinkDevRoot.ClinkFeb[%u].ClinkTop.Ch[0].CntRst", "WO RW", 0},
    {"ClinkDevRoot.ClinkFeb[%u].ClinkTop.Pll[0].POWER", "RW", 2},
    {"ClinkDevRoot.ClinkFeb[%u].ClinkTop.Pll[1].POWER", "RW", 2},
    {"ClinkDevRoot.ClinkFeb[%u].ClinkTop.Pll[2].POWER", "RW", 2},
    {"ClinkDevRoot.ClinkFeb[%u].TrigCtrl[0].CntRst", "WO RW", 0},
    {"ClinkDevRoot.ClinkFeb[%u].VyxMon[0].CountReset", "WO RW", 0},
    {"ClinkDevRoot.ClinkFeb[%u].Sfp[0].Identifier", "RO", 0},
    {"ClinkDevRoot.ClinkFeb[%u].Sfp[1].Identifier", "RO", 0},
    {"ClinkDevRoot.ClinkFeb[%u].Sfp[2].Identifier", "RO", 0},
    {"ClinkDevRoot.ClinkFeb[%u].Sfp[3].Identifier", "RO", 0},
};

// A pattern without %u ignores lane and gives the same path for all four. Results are cut at 255
// characters, which would show up as a path missing from the map.
std::string expand(const char *pattern, unsigned lane) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, lane);
    return text;
}

std::vector<std::string> split(const std::string &text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    // A separator at the very end adds no empty part: a|b| gives a and b. Empty parts in between
    // are kept.
    std::istringstream in(text);
    while (std::getline(in, part, sep)) parts.push_back(part);
    return parts;
}

// The "path = value" entries of a settings file, comments dropped.
std::vector<std::string> settingsPaths(const std::string &file) {
    std::ifstream in(file);
    std::vector<std::string> paths;
    std::string token;
    // Takes the first word of a line and throws away the rest, so "path = value" leaves path.
    // Blank lines are skipped as white space.
    while (in >> token) {
        std::string rest;
        std::getline(in, rest);
        if (token[0] != '#') paths.push_back(token);
    }
    return paths;
}

std::vector<std::string> filesIn(const std::string &dir, const std::string &suffix) {
    std::vector<std::string> files;
    // A missing directory gives an empty list, not an error; the caller's count check turns that
    // into a failure.
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            // The name must be longer than the suffix, so a file called just .cfg is passed over
            // and the subtraction below cannot wrap around.
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    // readdir promises no order, so sorting keeps the order of checks the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

TEST(SimMap, TextIsOneLineOfRowsEachEndedByBar) {
    const std::string &text = AddrMap::text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '|');
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    std::vector<std::string> rows = split(text, '|');
    ASSERT_GT(rows.size(), 800u);
    std::vector<std::string> header = split(rows[0], '\t');
    ASSERT_EQ(header.size(), 26u);
    for (size_t i = 0; i < header.size(); ++i) EXPECT_EQ(header[i], Columns[i]);
    // Counts tabs instead of calling split, which would lose an empty last column. 26 columns have
    // 25 tabs between them.
    for (size_t r = 1; r < rows.size(); ++r)
        ASSERT_EQ(std::count(rows[r].begin(), rows[r].end(), '\t'), 25) << rows[r];
}

TEST(SimMap, RowsAreLaidOutAsBlocks) {
    // Maps each block name to the first row seen with it, against which the block's later rows are
    // measured.
    std::map<std::string, const MapRow *> blocks;
    std::set<std::string> paths;
    for (const MapRow &row : AddrMap::compiledIn().rows()) {
        EXPECT_TRUE(paths.insert(row.path).second) << "twice: " << row.path;
        // The prefix is 22 characters long, so character 22 is the lane digit:
        // ClinkDevRoot.ClinkFeb[2].X must lie behind WBXv3[2]. Only a single digit is taken.
        bool feb = row.path.compare(0, 22, "ClinkDevRoot.ClinkFeb[") == 0;
        EXPECT_EQ(row.memBase, feb ? "WBXv3[" + row.path.substr(22, 1) + "]" : "PCIe_Bar0");
        EXPECT_TRUE(row.mode == "RO" || row.mode == "RW" || row.mode == "WO") << row.path;
        EXPECT_TRUE(row.modelId >= 2 && row.modelId <= 5) << row.path;
        // field and setField index a block buffer straight from these numbers, so they depend on
        // this bound: a block of 4 bytes holds bits 0 to 31.
        EXPECT_LE(row.bitOffset + row.bitSize, 8 * row.blockSize) << row.path;
        // emplace leaves an existing entry alone, so first.first is the block's first row, or this
        // row if the block is new.
        auto first = blocks.emplace(row.blockName, &row);
        EXPECT_EQ(first.first->second->address, row.address) << row.path;
        EXPECT_EQ(first.first->second->blockSize, row.blockSize) << row.path;
        EXPECT_EQ(first.first->second->memBase, row.memBase) << row.path;
    }
    // A block is named after the first of its rows in map order.
    for (const auto &b : blocks) EXPECT_EQ(b.first, b.second->path);
    // Fewer blocks than rows means that at least one block is shared, the case that makes
    // Host::write read before it writes.
    EXPECT_LT(blocks.size(), AddrMap::compiledIn().rows().size())
        << "no block holds several registers";
}

TEST(SimMap, HoldsEveryRegisterTheModuleNames) {
    const AddrMap &map = AddrMap::compiledIn();
    for (const Named &n : NamedRegisters)
        for (unsigned lane = 0; lane < 4; ++lane) {
            std::string path = expand(n.path, lane);
            const MapRow *row = map.find(path);
            ASSERT_NE(row, nullptr) << path;
            EXPECT_NE(std::string(n.modes).find(row->mode), std::string::npos) << path;
            if (n.model) {
                EXPECT_EQ(row->modelId, n.model) << path;
            }
        }
}

TEST(SimMap, SettingsFilesWriteOnlyWritableRegistersOfTheMap) {
    std::vector<std::string> files = filesIn("cfg", ".cfg");
    files.push_back("db/defaults_QUOR-I.txt");
    ASSERT_GE(files.size(), 13u) << "three PLL files per board and the defaults";
    // Looks for the twelve names one by one, as the total alone would also accept other .cfg
    // files.
    for (unsigned feb = 0; feb < 4; ++feb)
        for (int mhz : {25, 50, 85})
            EXPECT_NE(std::find(files.begin(), files.end(),
                                "cfg/Feb" + std::to_string(feb) + "Pll" + std::to_string(mhz) +
                                    "MHz.cfg"),
                      files.end());
    for (const std::string &file : files) {
        std::vector<std::string> paths = settingsPaths(file);
        // Guards against a file that is empty or could not be opened, for which the loop below
        // would check nothing.
        EXPECT_GE(paths.size(), 10u) << file;
        for (const std::string &path : paths) {
            const MapRow *row = AddrMap::compiledIn().find(path);
            ASSERT_NE(row, nullptr) << file << ": " << path;
            EXPECT_EQ(row->mode, "RW") << file << ": " << path;
        }
    }
}

TEST(SimMap, ReaderSplitsAtNewlinesWithoutBarsAndRejectsBadRows) {
    // Nine columns in another order than Columns, with newlines in place of bars: the reader has
    // to go by the header names.
    AddrMap lines(
        "Path\tMode\tMemBaseName\tBlockName\tAddress\tBlockSize\tBitOffset\tBitSize\tModelId\n"
        "A.B\tRW\tPCIe_Bar0\tA.B\t0x10\t0x4\t[4]\t[8]\t2\n");
    ASSERT_EQ(lines.rows().size(), 1u);
    // 0x10 is read as hexadecimal, and below, [4] loses its brackets to become 4.
    EXPECT_EQ(lines.find("A.B")->address, 0x10u);
    EXPECT_EQ(lines.find("A.B")->bitOffset, 4u);
    EXPECT_EQ(lines.find("A.B")->bitSize, 8u);
    EXPECT_EQ(lines.find("A.C"), nullptr);
    // Rejected in turn because needed columns are missing, the address x10 is not a number, and
    // the bit offset lists two values.
    const char *bad[] = {
        "Path\tMode|A.B\tRW|",
        "Path\tMode\tMemBaseName\tBlockName\tAddress\tBlockSize\tBitOffset\tBitSize\tModelId|"
        "A.B\tRW\tPCIe_Bar0\tA.B\tx10\t0x4\t[0]\t[8]\t2|",
        "Path\tMode\tMemBaseName\tBlockName\tAddress\tBlockSize\tBitOffset\tBitSize\tModelId|"
        "A.B\tRW\tPCIe_Bar0\tA.B\t0x10\t0x4\t[0, 8]\t[8]\t2|",
    };
    for (const char *text : bad) EXPECT_THROW(AddrMap{text}, kavel::GeneralError) << text;
}
