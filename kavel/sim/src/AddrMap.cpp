// Reads the columns of the address map that lay out the simulated card's registers.
#include "kavel/sim/AddrMap.h"

#include <cerrno>
#include <cstdlib>

#include "SimAddrMap.h"
#include "kavel/GeneralError.h"

namespace kavel {
namespace sim {

namespace {

// Empty parts between two separators are kept, but a separator at the very end adds none: "a||b"
// gives "a", "" and "b", while "a|" gives just "a". Empty text gives no parts.
std::vector<std::string> split(const std::string &text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Fields split at tabs, where a tab at the very end opens no further field.
std::vector<std::string> fields(const std::string &row) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = row.find('\t', start);
        if (end == std::string::npos) {
            // An empty row still gives one empty field; after "a\t" start equals the row's size,
            // so "a" stays the sole field.
            if (start < row.size() || parts.empty()) parts.push_back(row.substr(start));
            return parts;
        }
        parts.push_back(row.substr(start, end - start));
        start = end + 1;
    }
}

class Row {
  public:
    Row(const std::vector<std::string> &names, const std::vector<std::string> &values) {
        // Pairs names and values up to the shorter list: surplus values are ignored, and a column
        // the row ends before stays absent, so text() throws for it.
        for (size_t i = 0; i < values.size() && i < names.size(); ++i)
            fields_.emplace(names[i], values[i]);
    }

    const std::string &text(const char *column) const {
        auto it = fields_.find(column);
        if (it == fields_.end())
            throw GeneralError::create("sim::AddrMap", "row lacks column '%s'", column);
        return it->second;
    }

    uint64_t number(const char *column) const {
        const std::string &field = text(column);
        char *end = nullptr;
        // strtoull sets errno on overflow but never clears it, so an old error would otherwise
        // make a good number fail.
        errno = 0;
        // Base 0 lets the prefix choose: "0x10" reads as 16, "16" as 16 and "010" as 8.
        uint64_t value = std::strtoull(field.c_str(), &end, 0);
        if (end == field.c_str() || errno != 0)
            throw GeneralError::create("sim::AddrMap", "column '%s' of '%s' is not a number",
                                       column, text("Path").c_str());
        return value;
    }

    // A one-element bracketed list such as "[12]".
    uint32_t single(const char *column) const {
        const std::string &field = text(column);
        // Under three characters leaves nothing between the brackets; a comma means several
        // elements, as in "[0,8]".
        if (field.size() < 3 || field.front() != '[' || field.back() != ']' ||
            field.find(',') != std::string::npos)
            throw GeneralError::create("sim::AddrMap", "column '%s' of '%s' is not one number",
                                       column, text("Path").c_str());
        // Starts past the bracket and stops at the closing one, so "[12]" gives 12.
        return static_cast<uint32_t>(std::strtoul(field.c_str() + 1, nullptr, 10));
    }

  private:
    std::map<std::string, std::string> fields_;
};

}  // namespace

const std::string &AddrMap::text() {
    static const std::string map(simAddrMapText);
    return map;
}

const AddrMap &AddrMap::compiledIn() {
    static const AddrMap map(text());
    return map;
}

AddrMap::AddrMap(const std::string &text) {
    // One "|" anywhere makes it the row separator for the whole text; newlines then stay inside
    // the fields.
    std::vector<std::string> lines = split(text, text.find('|') != std::string::npos ? '|' : '\n');
    if (lines.empty()) return;
    std::vector<std::string> names = fields(lines.front());
    for (size_t i = 1; i < lines.size(); ++i) {
        Row row(names, fields(lines[i]));
        MapRow r;
        r.path = row.text("Path");
        r.mode = row.text("Mode");
        r.memBase = row.text("MemBaseName");
        r.blockName = row.text("BlockName");
        r.address = row.number("Address");
        r.blockSize = static_cast<uint32_t>(row.number("BlockSize"));
        r.bitOffset = row.single("BitOffset");
        r.bitSize = row.single("BitSize");
        r.modelId = static_cast<uint32_t>(row.number("ModelId"));
        // Must come before the push: the size is still the index this row will get, and the move
        // empties r.path. For a repeated path the last row wins here, while rows_ keeps both.
        index_[r.path] = rows_.size();
        rows_.push_back(std::move(r));
    }
}

const std::vector<MapRow> &AddrMap::rows() const { return rows_; }

const MapRow *AddrMap::find(const std::string &path) const {
    auto it = index_.find(path);
    // The pointer leads into rows_, which does not grow after construction, so it holds while the
    // map lives.
    return it == index_.end() ? nullptr : &rows_[it->second];
}

}  // namespace sim
}  // namespace kavel
