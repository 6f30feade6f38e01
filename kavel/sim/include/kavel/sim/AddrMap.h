// The simulated card's own reader of the compiled-in address map: the few columns that lay out
// its registers, row by row, in map order.
#ifndef KAVEL_SIM_ADDR_MAP_H
#define KAVEL_SIM_ADDR_MAP_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kavel {
namespace sim {

struct MapRow {
    std::string path;
    std::string mode;     // "RO", "RW" or "WO"
    std::string memBase;  // "PCIe_Bar0" or "WBXv3[n]"
    std::string blockName;
    uint64_t address = 0;  // of the block
    uint32_t blockSize = 0;
    uint32_t bitOffset = 0;  // from the block's address
    uint32_t bitSize = 0;
    uint32_t modelId = 0;
};

class AddrMap {
  public:
    // The map text that the card compiles in: the same text the module compiles in.
    static const std::string &text();
    // The rows of text(), read once.
    static const AddrMap &compiledIn();

    // Reads a map text: rows split at "|" (at newlines when it holds none), fields at tabs,
    // columns named by the header row. Throws GeneralError on a row it cannot read.
    explicit AddrMap(const std::string &text);

    const std::vector<MapRow> &rows() const;
    // The row of path, or null.
    const MapRow *find(const std::string &path) const;

  private:
    std::vector<MapRow> rows_;
    std::map<std::string, size_t> index_;
};

}  // namespace sim
}  // namespace kavel

#endif
