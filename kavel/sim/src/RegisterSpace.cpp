// The registers of one memory interface of the simulated card.
#include "RegisterSpace.h"

#include <algorithm>
#include <cstring>

#include "kavel/GeneralError.h"
#include "kavel/interfaces/memory/Constants.h"

namespace kavel {
namespace sim {

namespace {

// Stores each block as bytes in which bit n is bit n % 8 of byte n / 8, and treats a register as a
// run of those bits. The constructor lays out blocks and fields from the map; later calls change
// only their contents and hooks. read and write walk the touched blocks twice, first looking for a
// failing register so that a failure changes nothing, then moving data through the access masks
// and logging. get and set reach the stored bits directly, while peek and a successful read first
// let refresh store what the read hooks compute.
void setBits(std::vector<uint8_t> &mask, uint32_t bitOffset, uint32_t bitSize) {
    for (uint32_t bit = bitOffset; bit < bitOffset + bitSize && bit / 8 < mask.size(); ++bit)
        mask[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
}

// The first byte is the lowest, so 0x34, 0x12 gives 0x1234; bytes past the eighth are ignored.
uint64_t firstBytes(const uint8_t *data, uint32_t size) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < size && i < 8; ++i) value |= static_cast<uint64_t>(data[i]) << (8 * i);
    return value;
}

// any tells whether a block was hit, not a register: bytes of a block that belong to no field read
// as zero and still give Success.
uint32_t result(bool failing, bool any) {
    if (!any) return interfaces::memory::AddressError;
    return failing ? interfaces::memory::BusError : interfaces::memory::Success;
}

}  // namespace

RegisterSpace::RegisterSpace(const std::string &name, const AddrMap &map) : name_(name) {
    for (const MapRow &row : map.rows()) {
        if (row.memBase != name) continue;
        Block &block = blocks_[row.address];
        // Rows with the same address share one block, which grows to the largest blockSize among
        // them. resize keeps the mask bits that earlier rows have set.
        if (row.blockSize > block.size) {
            block.size = row.blockSize;
            block.data.resize(block.size, 0);
            block.writable.resize(block.size, 0);
            block.readable.resize(block.size, 0);
        }
        Field &f = fields_[row.path];
        f.path = row.path;
        f.block = row.address;
        f.bitOffset = row.bitOffset;
        f.bitSize = row.bitSize;
        f.mode = row.mode;
        // Bits that no field claims stay clear in both masks, so writes to them are ignored and
        // reads give 0.
        if (row.mode != "RO") setBits(block.writable, row.bitOffset, row.bitSize);
        if (row.mode != "WO") setBits(block.readable, row.bitOffset, row.bitSize);
        // Elements of an unordered_map keep their address when it rehashes, so this pointer
        // survives later insertions.
        block.fields.push_back(&f);
    }
}

const std::string &RegisterSpace::name() const { return name_; }

bool RegisterSpace::has(const std::string &path) const { return fields_.count(path) != 0; }

RegisterSpace::Field &RegisterSpace::field(const std::string &path) {
    auto it = fields_.find(path);
    if (it == fields_.end())
        throw GeneralError::create("sim::RegisterSpace", "%s has no register %s", name_.c_str(),
                                   path.c_str());
    return it->second;
}

const RegisterSpace::Field &RegisterSpace::field(const std::string &path) const {
    // The lookup modifies nothing, so the cast merely lets both overloads share one search and one
    // error.
    return const_cast<RegisterSpace *>(this)->field(path);
}

void RegisterSpace::onRead(const std::string &path, ReadHook hook) {
    field(path).read = std::move(hook);
}

void RegisterSpace::onReadText(const std::string &path, TextHook hook) {
    field(path).text = std::move(hook);
}

void RegisterSpace::onWrite(const std::string &path, WriteHook hook) {
    field(path).write = std::move(hook);
}

void RegisterSpace::setFailing(const std::string &path, bool failing) {
    field(path).failing = failing;
}

// Gathers bits from the lowest up, across byte borders: offset 4 and size 8 over bytes 0xA0, 0x0B
// gives 0xBA. Of a field wider than 64 bits only the low 64 are returned.
uint64_t RegisterSpace::extract(const Block &block, const Field &field) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < field.bitSize && i < 64; ++i) {
        uint32_t bit = field.bitOffset + i;
        if (bit / 8 >= block.data.size()) break;
        if (block.data[bit / 8] & (1u << (bit % 8))) value |= uint64_t(1) << i;
    }
    return value;
}

// Value bits beyond the field are dropped, so a 4-bit counter set to 16 becomes 0. Neighbouring
// fields in the same byte keep their bits.
void RegisterSpace::insert(Block &block, const Field &field, uint64_t value) {
    for (uint32_t i = 0; i < field.bitSize; ++i) {
        uint32_t bit = field.bitOffset + i;
        if (bit / 8 >= block.data.size()) break;
        uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
        // Shifting a 64-bit value by 64 or more is undefined, so the upper bits of wider fields
        // are filled with zeros instead.
        bool one = i < 64 && ((value >> i) & 1);
        block.data[bit / 8] =
            static_cast<uint8_t>(one ? block.data[bit / 8] | mask : block.data[bit / 8] & ~mask);
    }
}

// Works in whole bytes with an exclusive end: offset 12 and size 8 covers bytes 1 and 2. A one-bit
// field therefore counts as touched whenever its byte is.
bool RegisterSpace::overlaps(const Field &field, uint64_t begin, uint64_t end) {
    uint64_t first = field.bitOffset / 8;
    uint64_t last = (field.bitOffset + field.bitSize + 7) / 8;
    return first < end && begin < last;
}

// Calls fn(block address, block, first and end byte within the block, offset in the
// transaction's data) for every block the range overlaps; false when none.
template <typename Fn>
bool RegisterSpace::eachBlock(uint64_t address, uint32_t size, Fn fn) {
    uint64_t end = address + size;
    // The range may begin inside a block that starts below address, so the search steps back one;
    // the check on blockEnd skips that block if it ends too early.
    auto it = blocks_.upper_bound(address);
    if (it != blocks_.begin()) --it;
    bool any = false;
    for (; it != blocks_.end() && it->first < end; ++it) {
        uint64_t blockEnd = it->first + it->second.size;
        if (blockEnd <= address) continue;
        // For 8 bytes at 0x12 with 4-byte blocks at 0x10 and 0x18, fn gets bytes 2 to 4 at data
        // offset 0, then bytes 0 to 2 at data offset 6.
        uint64_t first = std::max(address, it->first);
        uint64_t last = std::min(end, blockEnd);
        fn(it->first, it->second, first - it->first, last - it->first, first - address);
        any = true;
    }
    return any;
}

// Runs the hooks of the whole block, even for fields outside the transaction. Results are stored
// in the block, so a later get returns the last computed value.
void RegisterSpace::refresh(Block &block) {
    for (Field *f : block.fields) {
        if (f->read) insert(block, *f, f->read());
        if (f->text) {
            std::string text = f->text();
            uint32_t bytes = f->bitSize / 8;
            uint32_t first = f->bitOffset / 8;
            // Longer text is cut and shorter text padded with zeros; text that fills the field
            // leaves no terminator.
            for (uint32_t i = 0; i < bytes && first + i < block.data.size(); ++i)
                block.data[first + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
        }
    }
}

void RegisterSpace::logBlock(const Block &block, uint64_t begin, uint64_t end, bool write, bool ok,
                             bool hideWriteOnly, const Logger &log) const {
    for (const Field *f : block.fields) {
        if (!overlaps(*f, begin, end)) continue;
        RegisterAccess entry;
        entry.write = write;
        entry.ok = ok;
        entry.path = f->path;
        entry.interface = name_;
        entry.address = f->block;
        // The entry holds the entire field even if the transaction covered part of it. Reads log 0
        // for write-only fields, matching what the caller receives.
        entry.value = (hideWriteOnly && f->mode == "WO") ? 0 : extract(block, *f);
        log(entry);
    }
}

uint32_t RegisterSpace::read(uint64_t address, uint8_t *data, uint32_t size, const Logger &log) {
    // Gaps between blocks are never filled below, and neither is anything on failure, so the
    // caller gets zeros there.
    std::memset(data, 0, size);
    bool failing = false;
    // One failing field fails the whole transaction, so every block must be checked before the
    // first is refreshed or copied.
    eachBlock(address, size, [&](uint64_t, Block &b, uint64_t begin, uint64_t end, uint64_t) {
        for (const Field *f : b.fields)
            failing = failing || (f->failing && overlaps(*f, begin, end));
    });
    bool any = eachBlock(address, size,
                         [&](uint64_t, Block &b, uint64_t begin, uint64_t end, uint64_t pos) {
                             if (!failing) {
                                 refresh(b);
                                 for (uint64_t i = begin; i < end; ++i)
                                     data[pos + i - begin] = b.data[i] & b.readable[i];
                             }
                             logBlock(b, begin, end, false, !failing, true, log);
                         });
    if (!any) {
        RegisterAccess entry;
        entry.interface = name_;
        entry.address = address;
        log(entry);
    }
    return result(failing, any);
}

uint32_t RegisterSpace::write(uint64_t address, const uint8_t *data, uint32_t size,
                              const Logger &log) {
    bool failing = false;
    eachBlock(address, size, [&](uint64_t, Block &b, uint64_t begin, uint64_t end, uint64_t) {
        for (const Field *f : b.fields)
            failing = failing || (f->failing && overlaps(*f, begin, end));
    });
    // Hooks wait until all blocks are written and logged. They see the complete transaction, and a
    // hook that clears registers does not alter what the log recorded.
    std::vector<Field *> written;
    bool any = eachBlock(
        address, size, [&](uint64_t, Block &b, uint64_t begin, uint64_t end, uint64_t pos) {
            if (!failing) {
                // Bits outside the mask keep their old value: old 0xA5, mask 0x0F and data 0x3C
                // give 0xAC.
                for (uint64_t i = begin; i < end; ++i)
                    b.data[i] = static_cast<uint8_t>((b.data[i] & ~b.writable[i]) |
                                                     (data[pos + i - begin] & b.writable[i]));
                for (Field *f : b.fields)
                    if (f->mode != "RO" && f->write && overlaps(*f, begin, end))
                        written.push_back(f);
            }
            // After a failure this logs the value still held, not the one that was sent.
            logBlock(b, begin, end, true, !failing, false, log);
        });
    if (!any) {
        RegisterAccess entry;
        entry.write = true;
        entry.interface = name_;
        entry.address = address;
        entry.value = firstBytes(data, size);
        log(entry);
    }
    // Each hook gets its whole field as stored now, including bytes that this transaction did not
    // cover, and runs even if the value is unchanged.
    for (Field *f : written) f->write(extract(blocks_.at(f->block), *f));
    return result(failing, any);
}

uint64_t RegisterSpace::get(const std::string &path) const {
    const Field &f = field(path);
    return extract(blocks_.at(f.block), f);
}

void RegisterSpace::set(const std::string &path, uint64_t value) {
    Field &f = field(path);
    insert(blocks_.at(f.block), f, value);
}

// Ignores failing marks and the readable mask, which is how it can show a write-only register.
uint64_t RegisterSpace::peek(const std::string &path) {
    Field &f = field(path);
    Block &block = blocks_.at(f.block);
    refresh(block);
    return extract(block, f);
}

}  // namespace sim
}  // namespace kavel
