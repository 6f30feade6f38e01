// A register block: a copy of its bytes, bit-field packing of its variables, and the bus
// transactions of each access, all under the block's own lock.
#include "kavel/interfaces/memory/Block.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "kavel/GeneralError.h"
#include "kavel/interfaces/memory/Constants.h"
#include "kavel/interfaces/memory/Variable.h"

namespace kavel {
namespace interfaces {
namespace memory {

namespace {

// Keeps a byte image of one address range and maps variables, each a list of bit fields, onto it.
// When the block is enabled, getValue refreshes the bytes a variable touches before packing its
// fields into the caller's value, and setValue spreads a value into the image and writes those
// bytes out. Both check the variable first, let span() choose the bytes and let busTransaction()
// move them with retries. When it is disabled, both work on the image alone.
const uint32_t DefaultUnit = 4;

// Bits count upward from the lowest bit of byte 0, so bit 10 is bit 2 of byte 1.
bool bitAt(const uint8_t *bytes, uint64_t bit) { return (bytes[bit / 8] >> (bit % 8)) & 1; }

void setBitAt(uint8_t *bytes, uint64_t bit, bool value) {
    uint8_t mask = uint8_t(1u << (bit % 8));
    if (value)
        bytes[bit / 8] |= mask;
    else
        bytes[bit / 8] &= uint8_t(~mask);
}

// visit(bit of the copy, bit of the value) for each of var's bits in value order; base is the
// copy's bit at var's offset.
template <typename Visit>
void forEachBit(const Variable &var, uint64_t base, Visit visit) {
    uint64_t n = 0;
    for (size_t i = 0; i < var.bitOffset().size(); ++i) {
        const uint64_t first = base + var.bitOffset()[i];
        for (uint32_t b = 0; b < var.bitSize()[i]; ++b, ++n) visit(first + b, n);
    }
}

}  // namespace

BlockPtr Block::create(uint64_t offset, uint32_t size) {
    return std::make_shared<Block>(offset, size);
}

Block::Block(uint64_t offset, uint32_t size)
    : address_(offset),
      size_(size),
      enable_(false),
      regions_{Region{offset, std::vector<uint8_t>(size, 0), false}} {}

Block::~Block() = default;

uint64_t Block::address() const { return address_; }

uint32_t Block::size() const { return size_; }

void Block::setEnable(bool enable) {
    std::lock_guard<std::recursive_mutex> guard(mtx_);
    enable_ = enable;
}

bool Block::getEnable() const {
    std::lock_guard<std::recursive_mutex> guard(mtx_);
    return enable_;
}

void Block::addVariables(std::vector<VariablePtr> variables) {
    BlockPtr self = shared_from_this();
    std::lock_guard<std::recursive_mutex> guard(mtx_);
    for (const VariablePtr &var : variables) {
        if (!var)
            throw GeneralError::create("Block::addVariables", "Empty variable for block at 0x%" PRIx64,
                                       address_);
        // Refuses a variable at home whose bits run past the block's end.
        uint64_t first, last;
        if (atHome(*var)) reach(*var, first, last);
    }
    for (const VariablePtr &var : variables) {
        if (!atHome(*var)) carry(*var);
        var->setBlock(self);
        variables_.push_back(var);
    }
}

std::vector<VariablePtr> Block::variables() const {
    std::lock_guard<std::recursive_mutex> guard(mtx_);
    return variables_;
}

// A variable whose offset lies within the block's own bytes.
bool Block::atHome(const Variable &var) const {
    return var.offset() >= address_ && var.offset() - address_ < size_;
}

// The bytes that var's transactions cover, [first, last): whole units of its minSize (4
// without one), counted from the block's address and within the block's own bytes for a
// variable at home, from the variable's own offset for one carried from outside.
void Block::reach(const Variable &var, uint64_t &first, uint64_t &last) const {
    const bool home = atHome(var);
    const uint64_t anchor = home ? address_ : var.offset();
    uint64_t base = (var.offset() - anchor) * 8;
    uint64_t low = UINT64_MAX;
    uint64_t high = 0;
    for (size_t i = 0; i < var.bitOffset().size(); ++i) {
        uint64_t bit = base + var.bitOffset()[i];
        uint64_t end = bit + var.bitSize()[i];
        if (bit < low) low = bit;
        if (end > high) high = end;
    }
    uint32_t unit = var.minSize() ? var.minSize() : DefaultUnit;
    if (home && unit > size_) unit = size_;
    uint64_t lowByte = low / 8 / unit * unit;
    uint64_t highByte = ((high + 7) / 8 + unit - 1) / unit * unit;
    if (home && highByte > size_) highByte = size_;
    first = anchor + lowByte;
    last = anchor + highByte;
    if (home && high > uint64_t(size_) * 8)
        throw GeneralError::create("Block::addVariables",
                                   "Variable %s lies outside the block of %u bytes at 0x%" PRIx64,
                                   var.path().c_str(), size_, address_);
}

// The region that holds var's span, and the span within it.
Block::Region &Block::regionOf(const Variable &var, uint32_t &begin, uint32_t &size) {
    uint64_t first, last;
    reach(var, first, last);
    for (Region &region : regions_) {
        if (first >= region.base && last <= region.base + region.bytes.size()) {
            begin = uint32_t(first - region.base);
            size = uint32_t(last - first);
            return region;
        }
    }
    throw GeneralError::create("Block", "Variable %s is not carried by the block at 0x%" PRIx64,
                               var.path().c_str(), address_);
}

// Makes the copy cover the span of a variable from outside the block's own bytes, joining
// the regions that span overlaps into one.
void Block::carry(const Variable &var) {
    uint64_t first, last;
    reach(var, first, last);
    Region merged{first, std::vector<uint8_t>(last - first, 0), false};
    for (bool fJoined = true; fJoined;) {
        fJoined = false;
        for (auto it = regions_.begin(); it != regions_.end(); ++it) {
            const uint64_t end = it->base + it->bytes.size();
            const uint64_t mergedEnd = merged.base + merged.bytes.size();
            if (!(it->base < mergedEnd && merged.base < end)) continue;
            const uint64_t low = std::min(it->base, merged.base);
            std::vector<uint8_t> bytes(std::max(end, mergedEnd) - low, 0);
            std::copy(merged.bytes.begin(), merged.bytes.end(),
                      bytes.begin() + (merged.base - low));
            std::copy(it->bytes.begin(), it->bytes.end(), bytes.begin() + (it->base - low));
            merged = Region{low, std::move(bytes), false};
            regions_.erase(it);
            fJoined = true;
            break;
        }
    }
    regions_.push_back(std::move(merged));
}

void Block::busTransaction(const Variable &var, uint32_t type, uint8_t *data, uint64_t address,
                           uint32_t size) {
    for (uint32_t attempt = 0;; ++attempt) {
        try {
            transaction(address, size, data, type);
            return;
        } catch (const GeneralError &) {
            if (attempt >= var.retryCount()) throw;
        }
    }
}

// Bytes [begin, begin + size) of region from the bus into the copy. Reading the whole region
// makes it valid; a failed read leaves it not valid.
void Block::busRead(const Variable &var, Region &region, uint32_t begin, uint32_t size) {
    std::vector<uint8_t> fresh(size);
    try {
        busTransaction(var, Read, fresh.data(), region.base + begin, size);
    } catch (...) {
        region.valid = false;
        throw;
    }
    std::memcpy(region.bytes.data() + begin, fresh.data(), size);
    if (size == region.bytes.size()) region.valid = true;
}

// Whether var's bits cover every bit of bytes [begin, begin + size) of region.
bool Block::fills(const Variable &var, const Region &region, uint32_t begin, uint32_t size) const {
    std::vector<uint8_t> covered(size, 0);
    forEachBit(var, (var.offset() - region.base - begin) * 8,
               [&covered](uint64_t bit, uint64_t) { setBitAt(covered.data(), bit, true); });
    return std::all_of(covered.begin(), covered.end(), [](uint8_t bits) { return bits == 0xff; });
}

bool Block::readable() const {
    return std::any_of(variables_.begin(), variables_.end(),
                       [](const VariablePtr &var) { return var->mode() != "WO"; });
}

void Block::getValue(const Variable &var, uint8_t *value, bool fromBus) {
    std::lock_guard<std::recursive_mutex> guard(mtx_);
    uint32_t begin, size;
    Region &region = regionOf(var, begin, size);
    if (enable_ && var.mode() != "WO") {
        if (!region.valid)
            busRead(var, region, 0, uint32_t(region.bytes.size()));
        else if (fromBus)
            busRead(var, region, begin, size);
    }
    std::memset(value, 0, var.byteSize());
    const uint8_t *bytes = region.bytes.data();
    forEachBit(var, (var.offset() - region.base) * 8,
               [bytes, value](uint64_t bit, uint64_t n) { setBitAt(value, n, bitAt(bytes, bit)); });
}

void Block::setValue(const Variable &var, const uint8_t *value) {
    std::lock_guard<std::recursive_mutex> guard(mtx_);
    uint32_t begin, size;
    Region &region = regionOf(var, begin, size);
    if (var.mode() == "RO")
        throw GeneralError::create("Block::setValue", "%s at 0x%" PRIx64 ": %s", var.path().c_str(),
                                   var.offset(), resultText(ReadOnlyError));
    // A write sends the other variables' bits of its span from the copy.
    const bool fFills = !region.valid && fills(var, region, begin, size);
    if (enable_ && !region.valid && !fFills && readable())
        busRead(var, region, 0, uint32_t(region.bytes.size()));
    uint8_t *bytes = region.bytes.data();
    std::vector<uint8_t> before(bytes + begin, bytes + begin + size);
    forEachBit(var, (var.offset() - region.base) * 8,
               [bytes, value](uint64_t bit, uint64_t n) { setBitAt(bytes, bit, bitAt(value, n)); });
    if (!enable_) return;
    try {
        busTransaction(var, Write, bytes + begin, region.base + begin, size);
    } catch (...) {
        std::memcpy(bytes + begin, before.data(), size);
        region.valid = false;
        throw;
    }
    if (fFills && size == region.bytes.size()) region.valid = true;
}

}  // namespace memory
}  // namespace interfaces
}  // namespace kavel
