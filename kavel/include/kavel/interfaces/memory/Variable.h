// A register variable: a bit field of a block, read and written by value model.
#ifndef KAVEL_INTERFACES_MEMORY_VARIABLE_H
#define KAVEL_INTERFACES_MEMORY_VARIABLE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kavel/interfaces/memory/Block.h"
#include "kavel/interfaces/memory/Constants.h"

namespace kavel {
namespace interfaces {
namespace memory {

class Variable;
using VariablePtr = std::shared_ptr<Variable>;

// Models UInt, Int, Bool, String, Float (32 bits) and Double (64 bits) convert between one
// another where the value fits; the other models, and element indexes other than -1, refuse
// with GeneralError. Bit pieces join lowest first: piece 0 gives the value's low bits.
class Variable {
  public:
    static VariablePtr create(std::string name, std::string mode, double minimum, double maximum,
                              uint64_t offset, std::vector<uint32_t> bitOffset,
                              std::vector<uint32_t> bitSize, bool overlapEn, bool verify,
                              bool bulkEn, bool updateNotify, uint32_t modelId, bool byteReverse,
                              bool bitReverse, uint32_t binPoint, uint32_t numValues,
                              uint32_t valueBits, uint32_t valueStride, uint32_t retryCount);
    Variable(std::string name, std::string mode, double minimum, double maximum, uint64_t offset,
             std::vector<uint32_t> bitOffset, std::vector<uint32_t> bitSize, bool overlapEn,
             bool verify, bool bulkEn, bool updateNotify, uint32_t modelId, bool byteReverse,
             bool bitReverse, uint32_t binPoint, uint32_t numValues, uint32_t valueBits,
             uint32_t valueStride, uint32_t retryCount);
    virtual ~Variable();

    // Moves the offset down by shift bytes, keeping the bits addressed, and makes every
    // transaction of the variable cover whole units of minSize bytes of its block.
    void shiftOffsetDown(uint32_t shift, uint32_t minSize);

    // The full dotted path, as given at creation.
    const std::string &name() const;
    const std::string &path() const;
    // "RO", "RW" or "WO".
    const std::string &mode() const;
    uint32_t modelId() const;
    uint32_t bitTotal() const;
    uint32_t byteSize() const;
    uint64_t offset() const;
    const std::vector<uint32_t> &bitOffset() const;
    const std::vector<uint32_t> &bitSize() const;
    double minimum() const;
    double maximum() const;
    bool overlapEn() const;
    bool verify() const;
    bool bulkEn() const;
    bool updateNotify() const;
    bool byteReverse() const;
    bool bitReverse() const;
    uint32_t binPoint() const;
    uint32_t numValues() const;
    uint32_t valueBits() const;
    uint32_t valueStride() const;
    uint32_t retryCount() const;
    // Transaction unit in bytes set by shiftOffsetDown (1 before).
    uint32_t minSize() const;

    // Attached by Block::addVariables; the block owns the variable, so block() is null once
    // the block is gone, and every access then refuses with GeneralError.
    void setBlock(const BlockPtr &block);
    BlockPtr block() const;

    // Reads the register from the bus into the block (nothing for a write-only one).
    void read();

    // "path = value" and a line end, re-reading the register first when read is set; Bool as
    // 0 or 1, Float and Double with every digit needed to read back the same value; a String
    // and a write-only register are written as a comment line ("# path = value"), so that a
    // settings file made of dump texts loads neither back.
    std::string getDumpValue(bool read);

    bool getBool(int32_t index = -1);
    int64_t getInt(int32_t index = -1);
    uint64_t getUInt(int32_t index = -1);
    float getFloat(int32_t index = -1);
    double getDouble(int32_t index = -1);
    std::string getString(int32_t index = -1);
    void getValue(std::string &value, int32_t index = -1);

    void setBool(const bool &value, int32_t index = -1);
    void setInt(const int64_t &value, int32_t index = -1);
    void setUInt(const uint64_t &value, int32_t index = -1);
    void setFloat(const float &value, int32_t index = -1);
    void setDouble(const double &value, int32_t index = -1);
    void setString(const std::string &value, int32_t index = -1);

  private:
    BlockPtr needBlock(int32_t index) const;
    std::vector<uint8_t> readBits(int32_t index, bool fromBus);
    void writeBits(int32_t index, std::vector<uint8_t> bits);
    uint64_t readWord(int32_t index, bool fromBus);
    void writeWord(int32_t index, uint64_t word);
    [[noreturn]] void refuse(const char *what) const;
    [[noreturn]] void refuseBeyondField() const;

    std::string name_;
    std::string mode_;
    double minimum_;
    double maximum_;
    uint64_t offset_;
    std::vector<uint32_t> bitOffset_;
    std::vector<uint32_t> bitSize_;
    bool overlapEn_;
    bool verify_;
    bool bulkEn_;
    bool updateNotify_;
    uint32_t modelId_;
    bool byteReverse_;
    bool bitReverse_;
    uint32_t binPoint_;
    uint32_t numValues_;
    uint32_t valueBits_;
    uint32_t valueStride_;
    uint32_t retryCount_;
    uint32_t bitTotal_;
    uint32_t minSize_;
    std::weak_ptr<Block> block_;
};

}  // namespace memory
}  // namespace interfaces
}  // namespace kavel

#endif
