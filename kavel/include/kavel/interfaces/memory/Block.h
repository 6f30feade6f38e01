// A register block: its bytes, its variables' bit fields, its lock, and its transactions.
#ifndef KAVEL_INTERFACES_MEMORY_BLOCK_H
#define KAVEL_INTERFACES_MEMORY_BLOCK_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kavel/interfaces/memory/Master.h"

namespace kavel {
namespace interfaces {
namespace memory {

class Variable;
using VariablePtr = std::shared_ptr<Variable>;
class Block;
using BlockPtr = std::shared_ptr<Block>;

// The block keeps a copy of its bytes: a read brings the variable's span from the bus into the
// copy, a write packs the value into the copy and sends the span. A copy that was never read,
// or whose last transaction failed, is not trusted: the block reads it from the bus before a
// write would send bits of other variables from it, and before a value is taken from it; a
// write that fills the whole copy makes it trusted too. A write-only variable is never read
// from the bus: its value is the one last written (0 before any), and a block of write-only
// variables alone is never read at all. A disabled block works on its copy alone. The block
// owns its variables; a variable only refers back to its block, so whoever makes a block
// keeps it (the registry's block table does). A variable whose offset lies outside the block's
// bytes is carried too: the copy then also covers that variable's own span, and its
// transactions go to its own address.
class Block : public Master, public std::enable_shared_from_this<Block> {
  public:
    static BlockPtr create(uint64_t offset, uint32_t size);
    Block(uint64_t offset, uint32_t size);
    ~Block() override;

    uint64_t address() const;
    uint32_t size() const;

    void setEnable(bool enable);
    bool getEnable() const;

    // Takes these variables as its own: each then refers to the block; throws GeneralError
    // for a variable at an offset within the block whose bits run past the block's end.
    void addVariables(std::vector<VariablePtr> variables);
    // The block's variables, in the order they were added.
    std::vector<VariablePtr> variables() const;

    // Bus read of var's span into the copy when fromBus, of the copy's whole region where it
    // is not valid (nothing for a write-only variable or a disabled block), then var's bits
    // into value, little-endian, var.byteSize() bytes.
    void getValue(const Variable &var, uint8_t *value, bool fromBus);
    // value's bits into the copy, then the span to the bus; a span that holds bits of other
    // variables is read first where the copy is not valid. A failed write restores the copy.
    void setValue(const Variable &var, const uint8_t *value);

  private:
    // Bytes of the copy from base on, as the bus has them at that address; valid once they
    // hold what the bus holds.
    struct Region {
        uint64_t base;
        std::vector<uint8_t> bytes;
        bool valid;
    };

    bool atHome(const Variable &var) const;
    void reach(const Variable &var, uint64_t &first, uint64_t &last) const;
    Region &regionOf(const Variable &var, uint32_t &begin, uint32_t &size);
    void carry(const Variable &var);
    void busTransaction(const Variable &var, uint32_t type, uint8_t *data, uint64_t address,
                        uint32_t size);
    void busRead(const Variable &var, Region &region, uint32_t begin, uint32_t size);
    bool fills(const Variable &var, const Region &region, uint32_t begin, uint32_t size) const;
    // Some variable is not write-only: the bus has something to read.
    bool readable() const;

    const uint64_t address_;
    const uint32_t size_;
    mutable std::recursive_mutex mtx_;
    bool enable_;
    // The block's own bytes, and apart from them those of the variables it carries from
    // outside them; no two regions overlap.
    std::vector<Region> regions_;
    std::vector<VariablePtr> variables_;
};

}  // namespace memory
}  // namespace interfaces
}  // namespace kavel

#endif
