// Register map costs: parsing a map of the card's size, a lookup by path, typed reads and a full
// dump, over RAM memory interfaces. Figures are per row or per register (items per second).
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <ConsoleCapture.h>

#include "registers_access_fixture.h"

using namespace regtest;

namespace {

// A map of the card's shape: 4,438 rows, 1,330 card rows in 1,046 blocks and 777 rows in 552
// blocks for each of the four front-end boards, up to four 8-bit fields a block, the models and
// modes in the card's proportions, about 1.2 MB of text.
std::string syntheticMap() {
    std::vector<std::map<std::string, std::string>> rows;
    const std::string description(100, 'd');
    size_t rowIndex = 0;
    auto addSubtree = [&](const std::string& root, const std::string& mem, size_t nRows, size_t nBlocks) {
        for (size_t i = 0; i < nRows; ++i, ++rowIndex) {
            const size_t block = i % nBlocks;
            const size_t field = i / nBlocks;
            const size_t kind = rowIndex % 100;
            Reg reg;
            reg.model = kind < 66 ? 2 : kind < 87 ? 5 : kind < 94 ? 4 : 3;
            reg.mode = kind % 4 == 0 ? "RW" : (kind % 17 == 1 ? "WO" : "RO");
            reg.path = root + ".Synth.Block" + std::to_string(block) + ".Field" + std::to_string(field);
            reg.address = 0x10000 + 0x10 * block;
            reg.bitOffset = static_cast<uint32_t>(8 * field);
            reg.bitSize = reg.model == 4 ? 1 : 8;
            reg.mem = mem;
            reg.block = root + ".Synth.Block" + std::to_string(block) + ".Field0";
            std::map<std::string, std::string> fields = regFields(reg);
            if (rowIndex % 100 >= 21) fields["Description"] = description;
            rows.push_back(fields);
        }
    };
    // The boards' link-ready bits take four of the card's rows: the dump's board filter reads them.
    for (unsigned lane = 0; lane < 4; ++lane, ++rowIndex)
        rows.push_back(regFields({"ClinkDevRoot.ClinkPcie.Hsio.VyxMon[" + std::to_string(lane) +
                                      "].RxStatus.RemRxLinkReady",
                                  "RO", 4, 0x8000 + 4 * lane, 0, 1}));
    addSubtree("ClinkDevRoot.ClinkPcie", "PCIe_Bar0", 1326, 1042);
    for (unsigned lane = 0; lane < 4; ++lane)
        addSubtree("ClinkDevRoot.ClinkFeb[" + std::to_string(lane) + "]", "WBXv3[" + std::to_string(lane) + "]", 777,
                   552);
    return mapText(kColumns, rows);
}

const std::string& map() {
    static const std::string text = syntheticMap();
    return text;
}

void BM_ParseMap(benchmark::State& state) {
    size_t rows = 0;
    for (auto _ : state) {
        TestKavelLib lib(map());
        rows = lib.getVariableList().size();
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * map().size()));
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ParseMap)->Unit(benchmark::kMillisecond);

void BM_LookupByPath(benchmark::State& state) {
    TestKavelLib lib(map());
    std::vector<std::string> paths;
    for (const auto& entry : lib.getVariableList()) paths.push_back(entry.first);
    std::shuffle(paths.begin(), paths.end(), std::mt19937(1));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lib.getVariable(paths[i]));
        if (++i == paths.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LookupByPath);

void BM_TypedRead(benchmark::State& state) {
    TestKavelLib lib(map());
    std::vector<std::string> paths;
    for (const auto& entry : lib.getVariableList())
        if (entry.second->modelId() == 2) paths.push_back(entry.first);
    size_t i = 0;
    uint64_t value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lib.readVarPath(paths[i].c_str(), value));
        if (++i == paths.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_TypedRead);

// A forced-read dump of every register with all four boards present.
void BM_FullDump(benchmark::State& state) {
    TestKavelLib lib(map());
    for (unsigned lane = 0; lane < 4; ++lane) lib.setFebReady(lane, true);
    TempDir dir;
    const std::string file = dir.file("dump.txt");
    for (auto _ : state) {
        ConsoleCapture quiet;
        lib.dumpVariables(file.c_str(), false, true, false);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lib.getVariableList().size()));
}
BENCHMARK(BM_FullDump)->Unit(benchmark::kMillisecond);

}  // namespace
