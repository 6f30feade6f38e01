// A register block: a copy of its bytes, bit-field packing of its variables, and the bus
// transactions of each access, all under the block's own lock.
#include "kavel/interfaces/memory/Block.h"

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

}  // namespace

BlockPtr Block::create(uint64_t offset, uint32_t size) {
    return std::make_shared<Block>(offset, size);
}

Block::Block(uint64_t offset, uint32_t size)
    : address_(offset), size_(size), enable_(false), bytes_(size, 0) {}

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
    // The whole list is checked before any variable is attached, so one bad entry leaves the block
    // as it was.
    for (const VariablePtr &var : variables) {
        if (!var)
            throw GeneralError::create("Block::addVariables", "Empty variable for block at 0x%" PRIx64,
                                       address_);
        checkVariable(*var);
    }
    // This needs a block already owned by a shared_ptr, which create() provides.
    BlockPtr self = shared_from_this();
    std::lock_guard<std::recursive_mutex> guard(mtx_);
    for (const VariablePtr &var : variables) {
        var->setBlock(self);
        variables_.push_back(var);
    }
}

std::vector<VariablePtr> Block::variables() const {
    std::lock_guard<std::recursive_mutex> guard(mtx_);
    return variables_;
}

void Block::checkVariable(const Variable &var) const {
    // Testing the lower bound first keeps the unsigned subtraction from wrapping.
    bool inside = var.offset() >= address_ && var.offset() - address_ <= size_;
    uint64_t base = inside ? (var.offset() - address_) * 8 : 0;
    // Example: in an 8-byte block, a variable 4 bytes in has base 32. A field at bit 24 of 8 bits
    // ends at 64 and just fits; one of 9 bits does not.
    for (size_t i = 0; inside && i < var.bitOffset().size(); ++i)
        inside = base + var.bitOffset()[i] + var.bitSize()[i] <= uint64_t(size_) * 8;
    if (!inside)
        throw GeneralError::create("Block::addVariables",
                                   "Variable %s lies outside the block of %u bytes at 0x%" PRIx64,
                                   var.path().c_str(), size_, address_);
}

// Finds the whole units that cover all fields, relative to the block's start. With unit 4, a
// variable 4 bytes in with 8 bits at bit 4 covers bits 36 to 43, giving begin 4 and size 4. The
// variable must have passed checkVariable, or the subtraction could wrap.
void Block::span(const Variable &var, uint32_t &begin, uint32_t &size) const {
    uint64_t base = (var.offset() - address_) * 8;
    uint64_t low = UINT64_MAX;
    uint64_t high = 0;
    for (size_t i = 0; i < var.bitOffset().size(); ++i) {
        uint64_t first = base + var.bitOffset()[i];
        uint64_t last = first + var.bitSize()[i];
        if (first < low) low = first;
        if (last > high) high = last;
    }
    uint32_t unit = var.minSize() ? var.minSize() : DefaultUnit;
    // A unit larger than the block shrinks to its size, and an empty block uses 1 to avoid
    // dividing by zero.
    if (unit > size_) unit = size_ ? size_ : 1;
    uint64_t lowByte = low / 8 / unit * unit;
    uint64_t highByte = ((high + 7) / 8 + unit - 1) / unit * unit;
    // Rounding up can pass the end: in a 6-byte block with unit 4, a field in byte 5 gives 4 to 8,
    // cut to 4 to 6.
    if (highByte > size_) highByte = size_;
    begin = uint32_t(lowByte);
    size = uint32_t(highByte - lowByte);
}

void Block::busTransaction(const Variable &var, uint32_t type, uint8_t *data, uint32_t begin,
                           uint32_t size) {
    // A retryCount of 2 allows three attempts, and the last GeneralError goes to the caller. Other
    // exceptions are not retried.
    for (uint32_t attempt = 0;; ++attempt) {
        try {
            transaction(address_ + begin, size, data, type);
            return;
        } catch (const GeneralError &) {
            if (attempt >= var.retryCount()) throw;
        }
    }
}

void Block::getValue(const Variable &var, uint8_t *value, bool fromBus) {
    std::lock_guard<std::recursive_mutex> guard(mtx_);
    checkVariable(var);
    // A "WO" variable is never read from the bus; its value comes from the image.
    if (fromBus && enable_ && var.mode() != "WO") {
        uint32_t begin, size;
        span(var, begin, size);
        // Reading into a separate buffer leaves the image untouched if the bus fails.
        std::vector<uint8_t> fresh(size);
        busTransaction(var, Read, fresh.data(), begin, size);
        std::memcpy(bytes_.data() + begin, fresh.data(), size);
    }
    // The fields may fill fewer bits than the value has, and the rest must read as zero.
    std::memset(value, 0, var.byteSize());
    uint64_t base = (var.offset() - address_) * 8;
    uint64_t out = 0;
    // Fields are packed without gaps: sizes 4 and 8 fill value bits 0 to 3 and 4 to 11.
    for (size_t i = 0; i < var.bitOffset().size(); ++i) {
        uint64_t first = base + var.bitOffset()[i];
        for (uint32_t b = 0; b < var.bitSize()[i]; ++b, ++out)
            setBitAt(value, out, bitAt(bytes_.data(), first + b));
    }
}

void Block::setValue(const Variable &var, const uint8_t *value) {
    std::lock_guard<std::recursive_mutex> guard(mtx_);
    checkVariable(var);
    if (var.mode() == "RO")
        throw GeneralError::create("Block::setValue", "%s at 0x%" PRIx64 ": %s", var.path().c_str(),
                                   var.offset(), resultText(ReadOnlyError));
    uint32_t begin, size;
    span(var, begin, size);
    // Saved so that a failed write can put the image back.
    std::vector<uint8_t> before(bytes_.begin() + begin, bytes_.begin() + begin + size);
    uint64_t base = (var.offset() - address_) * 8;
    uint64_t in = 0;
    for (size_t i = 0; i < var.bitOffset().size(); ++i) {
        uint64_t first = base + var.bitOffset()[i];
        for (uint32_t b = 0; b < var.bitSize()[i]; ++b, ++in)
            setBitAt(bytes_.data(), first + b, bitAt(value, in));
    }
    if (!enable_) return;
    try {
        // Whole units are written, so bits of neighbouring variables in them go out as the image
        // holds them.
        busTransaction(var, Write, bytes_.data() + begin, begin, size);
    } catch (...) {
        std::memcpy(bytes_.data() + begin, before.data(), size);
        throw;
    }
}

}  // namespace memory
}  // namespace interfaces
}  // namespace kavel
