// Fuzz entry point of the address-map parser: any bytes as a map, over the five memory interfaces
// of the card; the parse may only end normally or with the framework's GeneralError.
// Build with -fsanitize=fuzzer for libFuzzer, or drive it from the map tests.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <kavel/GeneralError.h>

#include "registers_access_fixture.h"

namespace {

// The framework allocates every block's bytes: rows whose BlockSize asks for more than 64 KiB
// would measure the allocator, not the parser, so such inputs are left out.
bool blockSizesBounded(std::string_view text) {
    const char sep = text.find('|') != std::string_view::npos ? '|' : '\n';
    std::vector<std::string_view> rows;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find(sep, pos);
        if (end == std::string_view::npos) end = text.size();
        rows.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    if (rows.empty()) return true;
    auto fieldsOf = [](std::string_view row) {
        std::vector<std::string_view> fields;
        for (size_t pos = 0; pos < row.size();) {
            size_t end = row.find('\t', pos);
            if (end == std::string_view::npos) end = row.size();
            fields.push_back(row.substr(pos, end - pos));
            pos = end + 1;
        }
        return fields;
    };
    const std::vector<std::string_view> header = fieldsOf(rows[0]);
    for (size_t column = 0; column < header.size(); ++column) {
        if (header[column] != "BlockSize") continue;
        for (size_t r = 1; r < rows.size(); ++r) {
            std::vector<std::string_view> fields = fieldsOf(rows[r]);
            if (column >= fields.size()) continue;
            const std::string field(fields[column]);
            const long long size = std::strtoll(field.c_str(), nullptr, 0);
            if (static_cast<uint32_t>(size) > 0x10000) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!blockSizesBounded(text)) return 0;
    kavel::LibraryBase registry;
    for (const char* name : {"PCIe_Bar0", "WBXv3[0]", "WBXv3[1]", "WBXv3[2]", "WBXv3[3]"})
        registry.addMemory(name, std::make_shared<regtest::RamSlave>());
    try {
        registry.parseMemMap(text);
    } catch (const kavel::GeneralError&) {
    }
    return 0;
}
