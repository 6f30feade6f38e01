// Register-map registry and the parser of the exported address map: one framework variable per
// map row, one block per block name, each block on the memory interface that its rows name.
#include "LibraryBase.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include <kavel/GeneralError.h>

namespace rim = kavel::interfaces::memory;

namespace {

// The field readers pass this as a printf-style format with the column name as its single
// argument, so the text must keep exactly one %s.
const char* const kMissingField = "Failed to find field '%s' in exported address map";

// Cuts text at sep the way std::getline does: a separator at the very end yields no further
// piece, and an empty text yields none at all.
template <typename Fn>
void forEachPiece(std::string_view text, char sep, Fn fn) {
    // The loop ends as soon as pos reaches the size, so a separator at the end adds nothing while
    // one in the middle still gives an empty piece: "a,,b," yields "a", "" and "b".
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(sep, pos);
        if (end == std::string_view::npos) end = text.size();
        fn(text.substr(pos, end - pos));
        pos = end + 1;
    }
}

// Integer with automatic base (0x hex, leading 0 octal, else decimal) within [lo, hi].
bool parseAutoBase(const std::string& text, long long lo, long long hi, long long& value) {
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(start, &end, 0);
    // end == start means that no number was found. Only the leading number is judged, so text
    // after it does not fail the parse. On failure value keeps what the caller put there.
    if (end == start || errno == ERANGE || v < lo || v > hi) return false;
    value = v;
    return true;
}

// Decimal list element that must fit a signed 32-bit integer.
bool parseListElement(const std::string& text, uint32_t& value) {
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(start, &end, 10);
    // The INT bounds are needed beside ERANGE because long has 64 bits on some platforms, where
    // strtol accepts 3000000000. A negative element passes and wraps in the cast: -1 becomes
    // 0xFFFFFFFF. The base is fixed, so "010" is ten here but eight in parseAutoBase.
    if (end == start || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<uint32_t>(static_cast<int32_t>(v));
    return true;
}

}  // namespace

namespace kavel {

LibraryBasePtr LibraryBase::create() { return std::make_shared<LibraryBase>(); }

LibraryBase::LibraryBase() : log_(kavel::Logging::create("LibraryBase", false)) {}

LibraryBase::~LibraryBase() {}

// Must run before parseMemMap, which skips the rows of an unknown interface. Adding a name again
// replaces the interface for rows parsed later; blocks that exist already are not linked anew.
void LibraryBase::addMemory(std::string name, rim::SlavePtr slave) { memSlaves_[name] = slave; }

void LibraryBase::parseMemMap(std::string map) {
    // A single '|' anywhere makes it the row separator for the whole text, so a map with one row
    // per line must not carry that character in a field.
    const char sep = (map.find('|') != std::string::npos) ? '|' : '\n';
    std::vector<std::string> header;
    bool haveHeader = false;
    BlockVarLists blockVars;

    forEachPiece(map, sep, [&](std::string_view row) {
        if (!haveHeader) {
            forEachPiece(row, '\t', [&](std::string_view name) { header.emplace_back(name); });
            haveHeader = true;
            return;
        }
        RowFields data;
        size_t column = 0;
        // A row that ends in a tab loses its empty last field, because forEachPiece drops it. That
        // column is then absent from the table instead of empty, and its reader throws or falls
        // back to its default.
        forEachPiece(row, '\t', [&](std::string_view field) {
            // Fields beyond the header's names have no column and are ignored.
            if (column < header.size()) data.emplace(header[column], std::string(field));
            ++column;
        });
        // A blank row in the middle of the map is not skipped: it arrives here as an empty table
        // and throws on "Path".
        createVariable(data, blockVars);
    });

    // Runs after the last row, so that each block receives its variables in one call and in map
    // order. The lists belong to this parse alone; variables of an earlier map are not handed over
    // again.
    for (auto& entry : blockVars) {
        auto block = blocks_.find(entry.first);
        if (block != blocks_.end()) block->second->addVariables(entry.second);
    }
}

void LibraryBase::createVariable(RowFields& data, BlockVarLists& blockVars) {
    std::string name = getFieldString(data, "Path");
    std::string mode = getFieldString(data, "Mode");
    std::string memBaseName = getFieldString(data, "MemBaseName");
    std::string blockName = getFieldString(data, "BlockName");

    // The four text columns above must be present even in a row that is skipped here; the
    // remaining columns are read only once the interface is known.
    auto slave = memSlaves_.find(memBaseName);
    if (slave == memSlaves_.end()) {
        // insert().second is true only for a name not seen before, so a missing interface is
        // logged once, with the first variable that needed it, and not for each of its rows.
        if (memSlavesMissing_.insert(memBaseName).second)
            log_->info("LibraryBase::createVariable: '%s' memory interface '%s' not found!", name.c_str(),
                       memBaseName.c_str());
        return;
    }

    bool overlapEn = getFieldBool(data, "OverlapEn");
    bool verify = getFieldBool(data, "Verify");
    bool bulkEn = getFieldBool(data, "BulkEn");
    bool updateNotify = getFieldBool(data, "UpdateNotify");
    bool byteReverse = getFieldBool(data, "ByteReverse");
    bool bitReverse = getFieldBool(data, "BitReverse");
    uint64_t offset = getFieldUInt64(data, "Address");
    uint32_t modelId = getFieldUInt32(data, "ModelId");
    uint32_t binPoint = getFieldUInt32(data, "BinPoint");
    uint32_t blockSize = getFieldUInt32(data, "BlockSize");
    uint32_t numValues = getFieldUInt32(data, "NumValues", true);
    uint32_t valueBits = getFieldUInt32(data, "ValueBits", true);
    uint32_t valueStride = getFieldUInt32(data, "ValueStride", true);
    uint32_t retryCount = getFieldUInt32(data, "RetryCount", true);
    double minimum = getFieldDouble(data, "Minimum");
    double maximum = getFieldDouble(data, "Maximum");
    std::vector<uint32_t> bitOffset = getFieldVectorUInt32(data, "BitOffset");
    std::vector<uint32_t> bitSize = getFieldVectorUInt32(data, "BitSize");

    // The first row of a block fixes its address, size and memory interface. Later rows with the
    // same BlockName only add variables, and their own Address serves the variable alone.
    if (blocks_.find(blockName) == blocks_.end()) {
        rim::BlockPtr block = rim::Block::create(offset, blockSize);
        blocks_[blockName] = block;
        blockVars.emplace(blockName, std::vector<rim::VariablePtr>());
        *block >> slave->second;
        block->setEnable(true);
    }

    rim::VariablePtr var = rim::Variable::create(name, mode, minimum, maximum, offset, bitOffset, bitSize, overlapEn,
                                                 verify, bulkEn, updateNotify, modelId, byteReverse, bitReverse,
                                                 binPoint, numValues, valueBits, valueStride, retryCount);
    var->shiftOffsetDown(0, blockSize);
    blockVars[blockName].push_back(var);
    // If a path occurs twice, the later row replaces the earlier one in this lookup, while the
    // block's list keeps both variables.
    variables_[name] = var;
}

void LibraryBase::readAll(size_t* pnRead) {
    if (pnRead) *pnRead = 0;
    for (auto& entry : variables_) {
        entry.second->read();
        // Counted only after read() has returned: if the sixth variable throws, the caller finds
        // 5.
        if (pnRead) ++*pnRead;
    }
}

rim::VariablePtr LibraryBase::getVariable(const std::string& name) {
    auto it = variables_.find(name);
    return (it == variables_.end()) ? rim::VariablePtr() : it->second;
}

// Returns the live map, so a later parse shows through the reference. getBlockList returns a copy
// of its map, whose entries still share the same blocks.
const std::map<std::string, rim::VariablePtr>& LibraryBase::getVariableList() { return variables_; }

rim::BlockPtr LibraryBase::getBlock(const std::string& name) {
    auto it = blocks_.find(name);
    return (it == blocks_.end()) ? rim::BlockPtr() : it->second;
}

std::map<std::string, rim::BlockPtr> LibraryBase::getBlockList() { return blocks_; }

std::string LibraryBase::getFieldString(RowFields& fields, const std::string& name) {
    auto it = fields.find(name);
    if (it == fields.end()) throw GeneralError::create("LibraryBase::getFieldString", kMissingField, name.c_str());
    return it->second;
}

// The text is parsed as a signed 64-bit number, so the largest value accepted is
// 0x7FFFFFFFFFFFFFFF and a negative one wraps. "None" counts as 0.
uint64_t LibraryBase::getFieldUInt64(RowFields& fields, const std::string& name) {
    auto it = fields.find(name);
    if (it == fields.end()) throw GeneralError::create("LibraryBase::getFieldUInt64", kMissingField, name.c_str());
    if (it->second == "None") return 0;
    long long value = 0;
    if (!parseAutoBase(it->second, LLONG_MIN, LLONG_MAX, value))
        throw GeneralError::create("LibraryBase::getFieldUInt64",
                                   "Failed to extract uint64_t from field '%s' in exported address map", name.c_str());
    return static_cast<uint64_t>(value);
}

// def covers only a column that is absent, which then reads as 0; text that is present but
// unreadable still throws. The accepted range is that of a signed 32-bit integer, so -1 comes back
// as 0xFFFFFFFF and 0x80000000 is refused.
uint32_t LibraryBase::getFieldUInt32(RowFields& fields, const std::string& name, bool def) {
    auto it = fields.find(name);
    if (it == fields.end()) {
        if (def) return 0;
        throw GeneralError::create("LibraryBase::getFieldUInt32", kMissingField, name.c_str());
    }
    if (it->second == "None") return 0;
    long long value = 0;
    if (!parseAutoBase(it->second, INT_MIN, INT_MAX, value))
        throw GeneralError::create("LibraryBase::getFieldUInt32",
                                   "Failed to extract uint32_t from field '%s' in exported address map", name.c_str());
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

bool LibraryBase::getFieldBool(RowFields& fields, const std::string& name) {
    auto it = fields.find(name);
    if (it == fields.end()) throw GeneralError::create("LibraryBase::getFieldBool", kMissingField, name.c_str());
    // Only the exact spelling "True" is true; "true", "1" or "None" read as false without an
    // error.
    return it->second == "True";
}

double LibraryBase::getFieldDouble(RowFields& fields, const std::string& name) {
    auto it = fields.find(name);
    if (it == fields.end()) throw GeneralError::create("LibraryBase::getFieldDouble", kMissingField, name.c_str());
    if (it->second == "None") return 0.0;
    const char* start = it->second.c_str();
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(start, &end);
    if (end == start || errno == ERANGE)
        throw GeneralError::create("LibraryBase::getFieldDouble",
                                   "Failed to extract double from field '%s' in exported address map", name.c_str());
    return value;
}

std::vector<uint32_t> LibraryBase::getFieldVectorUInt32(RowFields& fields, const std::string& name) {
    auto it = fields.find(name);
    if (it == fields.end()) throw GeneralError::create("LibraryBase::getFieldVector32", kMissingField, name.c_str());

    std::string list = it->second;
    // Turns the list into plain comma-separated text: "[0, 8]" becomes " 0, 8,". strtol skips the
    // leading blanks and forEachPiece drops the final comma, which leaves 0 and 8. "[]" leaves one
    // blank piece and is refused, as is "None".
    for (char& c : list) {
        if (c == '[')
            c = ' ';
        else if (c == ']')
            c = ',';
    }
    std::vector<uint32_t> values;
    bool ok = true;
    forEachPiece(list, ',', [&](std::string_view piece) {
        uint32_t value = 0;
        // Once ok is false it stays false, so one bad element rejects the whole list and no
        // partial list is returned.
        if (ok && parseListElement(std::string(piece), value))
            values.push_back(value);
        else
            ok = false;
    });
    if (!ok)
        throw GeneralError::create("LibraryBase::getFieldVectorUInt32",
                                   "Failed to extract uint32 from field '%s' in exported address map", name.c_str());
    return values;
}

void LibraryBase::dumpRegisterStatus(std::string filename, bool read, bool includeStatus) {
    std::ofstream file(filename, std::ios::out | std::ios::trunc);
    for (auto& entry : variables_) {
        // Without includeStatus the variables of mode "RO" are left out; read is passed on to each
        // variable's getDumpValue.
        if (includeStatus || entry.second->mode() != "RO") file << entry.second->getDumpValue(read);
    }
}

}  // namespace kavel
