// A register variable: conversions between its value model and the typed accessors, and its
// dump text.
#include "kavel/interfaces/memory/Variable.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "kavel/GeneralError.h"

namespace kavel {
namespace interfaces {
namespace memory {

namespace {

// Ceiling for one bit range and for the sum of all of them, so byteSize() is at most (2048 + 7) /
// 8 = 256.
const uint32_t MaxBits = 2048;

// Serves the error texts, so a model outside the six gets a word of its own here instead of a
// second error.
const char *modelText(uint32_t model) {
    switch (model) {
        case UInt: return "UInt";
        case Int: return "Int";
        case Bool: return "Bool";
        case String: return "String";
        case Float: return "Float";
        case Double: return "Double";
        default: return "unsupported";
    }
}

// Widths of 64 and more are answered apart because shifting a 64-bit value by 64 is undefined. 12
// bits give 0xfff.
uint64_t lowMask(uint32_t bits) { return bits >= 64 ? UINT64_MAX : (uint64_t(1) << bits) - 1; }

// Flipping the sign bit and then subtracting it borrows through all higher bits when it was set:
// in 4 bits 0xF becomes 0x7, less 8 is -1, while 0x7 becomes 0xF, less 8 is 7. The word must be
// zero above bits, which readWord's mask ensures, and bits must be at least 1, which the
// constructor ensures.
int64_t signExtend(uint64_t word, uint32_t bits) {
    if (bits >= 64) return int64_t(word);
    uint64_t sign = uint64_t(1) << (bits - 1);
    return int64_t((word ^ sign) - sign);
}

// For 8 bits the limit is 128, so -128 to 127 fit. 64 bits return early, as every int64_t fits and
// the limit 2^63 is not an int64_t.
bool fitsSigned(int64_t value, uint32_t bits) {
    if (bits >= 64) return true;
    int64_t limit = int64_t(1) << (bits - 1);
    return value >= -limit && value < limit;
}

// The raw bits of a float (low 32 bits of the word) or a double.
template <typename Real>
using RealBits = typename std::conditional<sizeof(Real) == 4, uint32_t, uint64_t>::type;

// The bytes are copied because reading an integer through a pointer to Real would break the
// aliasing rules.
template <typename Real>
Real realOf(uint64_t word) {
    RealBits<Real> bits = RealBits<Real>(word);
    Real value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The inverse of realOf; a float's 32 bits are widened with zeros, so 1.0f gives 0x3f800000.
template <typename Real>
uint64_t wordOf(Real value) {
    RealBits<Real> bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The value of a Float or Double variable's word.
double realValue(uint32_t model, uint64_t word) {
    // Every model but Float is taken as Double, so callers must have dealt with the integer models
    // first.
    return model == Float ? double(realOf<float>(word)) : realOf<double>(word);
}

// The bits in reverse order: bit 0 of the result is bit total - 1 of bits.
std::vector<uint8_t> reversed(const std::vector<uint8_t> &bits, uint32_t total) {
    // Starting from zeros leaves the unused bits of the last byte clear.
    std::vector<uint8_t> flipped(bits.size(), 0);
    for (uint32_t i = 0; i < total; ++i)
        if ((bits[i / 8] >> (i % 8)) & 1) {
            // With a total of 12, bit 0 moves to bit 11, which is bit 3 of byte 1. Doing it twice
            // restores the input, so reads and writes share this function.
            uint32_t j = total - 1 - i;
            flipped[j / 8] |= uint8_t(1u << (j % 8));
        }
    return flipped;
}

// The attribute has the compiler check the arguments against the format. It stands on a separate
// declaration because GCC does not take it in this place on a definition.
std::string numberText(const char *format, ...) __attribute__((format(printf, 1, 2)));

std::string numberText(const char *format, ...) {
    // The longest texts asked for are 20 digits of a uint64_t and 24 characters of a double in
    // %.17g, so 64 bytes leave room.
    char text[64];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace

VariablePtr Variable::create(std::string name, std::string mode, double minimum, double maximum,
                             uint64_t offset, std::vector<uint32_t> bitOffset,
                             std::vector<uint32_t> bitSize, bool overlapEn, bool verify,
                             bool bulkEn, bool updateNotify, uint32_t modelId, bool byteReverse,
                             bool bitReverse, uint32_t binPoint, uint32_t numValues,
                             uint32_t valueBits, uint32_t valueStride, uint32_t retryCount) {
    return std::make_shared<Variable>(std::move(name), std::move(mode), minimum, maximum, offset,
                                      std::move(bitOffset), std::move(bitSize), overlapEn, verify,
                                      bulkEn, updateNotify, modelId, byteReverse, bitReverse,
                                      binPoint, numValues, valueBits, valueStride, retryCount);
}

// Only the bit layout is checked here. Whether the model suits the width is decided at access, so
// a Float of 16 bits can be constructed, but reading or writing it as a number throws.
Variable::Variable(std::string name, std::string mode, double minimum, double maximum,
                   uint64_t offset, std::vector<uint32_t> bitOffset, std::vector<uint32_t> bitSize,
                   bool overlapEn, bool verify, bool bulkEn, bool updateNotify, uint32_t modelId,
                   bool byteReverse, bool bitReverse, uint32_t binPoint, uint32_t numValues,
                   uint32_t valueBits, uint32_t valueStride, uint32_t retryCount)
    : name_(std::move(name)),
      mode_(std::move(mode)),
      minimum_(minimum),
      maximum_(maximum),
      offset_(offset),
      bitOffset_(std::move(bitOffset)),
      bitSize_(std::move(bitSize)),
      overlapEn_(overlapEn),
      verify_(verify),
      bulkEn_(bulkEn),
      updateNotify_(updateNotify),
      modelId_(modelId),
      byteReverse_(byteReverse),
      bitReverse_(bitReverse),
      binPoint_(binPoint),
      numValues_(numValues),
      valueBits_(valueBits),
      valueStride_(valueStride),
      retryCount_(retryCount),
      bitTotal_(0),
      minSize_(0) {
    static const char *source = "Variable::Variable";
    // The members are tested, not the parameters, which have been moved from by now.
    if (bitOffset_.empty() || bitOffset_.size() != bitSize_.size())
        throw GeneralError::create(source, "%s: %zu bit offsets for %zu bit sizes", name_.c_str(),
                                   bitOffset_.size(), bitSize_.size());
    for (uint32_t size : bitSize_) {
        // The size is tested alone before the sum, as the 32-bit sum could wrap: 8 + 0xffffffff
        // would be 7 and pass.
        if (size == 0 || size > MaxBits || bitTotal_ + size > MaxBits)
            throw GeneralError::create(source, "%s: bit size %u out of range", name_.c_str(), size);
        bitTotal_ += size;
    }
}

Variable::~Variable() = default;

// Lowers the address and raises each bit offset by the same distance, so the variable still covers
// the same bits: offset 6 with bit 3, shifted by 2, becomes offset 4 with bit 19, and both are bit
// 51 from address 0.
void Variable::shiftOffsetDown(uint32_t shift, uint32_t minSize) {
    // Tested before any member changes, so a refused shift leaves the variable as it was; the
    // unsigned offset would otherwise wrap.
    if (shift > offset_)
        throw GeneralError::create("Variable::shiftOffsetDown", "%s: shift %u below address 0",
                                   name_.c_str(), shift);
    offset_ -= shift;
    for (uint32_t &bit : bitOffset_) bit += shift * 8;
    minSize_ = minSize;
}

const std::string &Variable::name() const { return name_; }
const std::string &Variable::path() const { return name_; }
const std::string &Variable::mode() const { return mode_; }
uint32_t Variable::modelId() const { return modelId_; }
uint32_t Variable::bitTotal() const { return bitTotal_; }
// Rounds up, so 12 bits take 2 bytes. This is the length of each buffer exchanged with the block.
uint32_t Variable::byteSize() const { return (bitTotal_ + 7) / 8; }
uint64_t Variable::offset() const { return offset_; }
const std::vector<uint32_t> &Variable::bitOffset() const { return bitOffset_; }
const std::vector<uint32_t> &Variable::bitSize() const { return bitSize_; }
double Variable::minimum() const { return minimum_; }
double Variable::maximum() const { return maximum_; }
bool Variable::overlapEn() const { return overlapEn_; }
bool Variable::verify() const { return verify_; }
bool Variable::bulkEn() const { return bulkEn_; }
bool Variable::updateNotify() const { return updateNotify_; }
bool Variable::byteReverse() const { return byteReverse_; }
bool Variable::bitReverse() const { return bitReverse_; }
uint32_t Variable::binPoint() const { return binPoint_; }
uint32_t Variable::numValues() const { return numValues_; }
uint32_t Variable::valueBits() const { return valueBits_; }
uint32_t Variable::valueStride() const { return valueStride_; }
uint32_t Variable::retryCount() const { return retryCount_; }
uint32_t Variable::minSize() const { return minSize_; }

void Variable::setBlock(const BlockPtr &block) { block_ = block; }

// Null when no block was set or when it has been destroyed, since the variable does not keep its
// block alive.
BlockPtr Variable::block() const { return block_.lock(); }

// Always throws, and callers rely on that: they carry on without a return as if the condition had
// been ruled out. Model and width are joined in the text, as in "UInt12".
void Variable::refuse(const char *what) const {
    throw GeneralError::create("Variable", "%s: %s not supported for model %s%u", name_.c_str(),
                               what, modelText(modelId_), bitTotal_);
}

// Also always throws; used where the model could take the kind of value but its range or width
// cannot hold this one.
void Variable::refuseBeyondField() const {
    throw GeneralError::create("Variable", "%s: value beyond the field of model %s%u",
                               name_.c_str(), modelText(modelId_), bitTotal_);
}

// Each access passes through here. Only index -1, the variable as a whole, is accepted, and a
// variable with a nonzero numValues_ is refused even then. The returned pointer keeps the block
// alive until the access is over.
BlockPtr Variable::needBlock(int32_t index) const {
    if (index != -1)
        throw GeneralError::create("Variable", "%s: element index %d not supported", name_.c_str(),
                                   index);
    if (numValues_ != 0) refuse("array access");
    BlockPtr block = block_.lock();
    if (!block)
        throw GeneralError::create("Variable", "%s: not attached to a block", name_.c_str());
    return block;
}

std::vector<uint8_t> Variable::readBits(int32_t index, bool fromBus) {
    BlockPtr block = needBlock(index);
    std::vector<uint8_t> bits(byteSize());
    block->getValue(*this, bits.data(), fromBus);
    // Bytes first, then bits: the reverse of writeBits. The order matters when the width is not a
    // multiple of 8, as the bit reversal spans bitTotal_ bits but the byte reversal spans whole
    // bytes.
    if (byteReverse_) std::reverse(bits.begin(), bits.end());
    if (bitReverse_) bits = reversed(bits, bitTotal_);
    return bits;
}

// The bits are taken by value because both reversals change them before they go to the block.
void Variable::writeBits(int32_t index, std::vector<uint8_t> bits) {
    BlockPtr block = needBlock(index);
    if (bitReverse_) bits = reversed(bits, bitTotal_);
    if (byteReverse_) std::reverse(bits.begin(), bits.end());
    block->setValue(*this, bits.data());
}

uint64_t Variable::readWord(int32_t index, bool fromBus) {
    // Model and width are judged before the block is asked, so a refused access causes no bus
    // traffic. String is never numeric.
    bool numeric = modelId_ == UInt || modelId_ == Int || modelId_ == Bool ||
                   (modelId_ == Float && bitTotal_ == 32) || (modelId_ == Double && bitTotal_ == 64);
    if (!numeric || bitTotal_ > 64) refuse("numeric access");
    std::vector<uint8_t> bits = readBits(index, fromBus);
    uint64_t word = 0;
    // Least significant byte first: 0x34, 0x12 give 0x1234.
    for (size_t i = 0; i < bits.size(); ++i) word |= uint64_t(bits[i]) << (8 * i);
    // Drops whatever the block left in the unused bits of the last byte; signExtend and the
    // comparisons with zero depend on this.
    return word & lowMask(bitTotal_);
}

// Splits the word in the byte order readWord joins it: 0x1234 in 16 bits becomes 0x34, 0x12.
void Variable::writeWord(int32_t index, uint64_t word) {
    std::vector<uint8_t> bits(byteSize());
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(word >> (8 * i));
    writeBits(index, std::move(bits));
}

// Goes through readBits, not readWord, so that a String or a wide variable can be read too; the
// bits are discarded.
void Variable::read() { readBits(-1, true); }

std::string Variable::getDumpValue(bool read) {
    if (modelId_ == String) {
        std::string text;
        for (uint8_t c : readBits(-1, read)) {
            if (c == 0) break;
            // Control characters become spaces so that the text cannot break the one-line form.
            // Bytes from 0x80 up pass unchanged.
            text += (c < 0x20 || c == 0x7f) ? ' ' : char(c);
        }
        return "# " + name_ + " = " + text + "\n";
    }
    // Throws for any model but the five handled below, so the default case can only be Double.
    uint64_t word = readWord(-1, read);
    std::string value;
    switch (modelId_) {
        case UInt: value = numberText("%" PRIu64, word); break;
        case Int: value = numberText("%" PRId64, signExtend(word, bitTotal_)); break;
        case Bool: value = word ? "1" : "0"; break;
        // 9 significant digits identify a float and 17 a double, so the text converts back to the
        // same value; 0.1f prints as 0.100000001.
        case Float: value = numberText("%.9g", realValue(Float, word)); break;
        default: value = numberText("%.17g", realValue(Double, word)); break;
    }
    // A write-only register's text is the last value written, not a setting to write again.
    const char *lead = mode_ == "WO" ? "# " : "";
    return lead + name_ + " = " + value + "\n";
}

bool Variable::getBool(int32_t index) {
    uint64_t word = readWord(index, true);
    // Compared as a number because -0.0 has its sign bit set, a nonzero word, and still counts as
    // false. NaN counts as true.
    if (modelId_ == Float || modelId_ == Double) return realValue(modelId_, word) != 0.0;
    return word != 0;
}

int64_t Variable::getInt(int32_t index) {
    uint64_t word = readWord(index, true);
    switch (modelId_) {
        case UInt:
            // Without this test a UInt of 64 bits from 2^63 up would come back negative.
            if (word > uint64_t(INT64_MAX)) refuse("signed value above 2^63");
            return int64_t(word);
        case Int: return signExtend(word, bitTotal_);
        case Bool: return word ? 1 : 0;
        default: {
            double value = realValue(modelId_, word);
            // The upper bound is 2^63 itself, exact as a double but one too large for int64_t,
            // hence "<". Written as a negation, the test also refuses NaN. The conversion below
            // then drops the fraction: -2.7 gives -2.
            if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
                refuse("signed value out of range");
            return int64_t(value);
        }
    }
}

uint64_t Variable::getUInt(int32_t index) {
    uint64_t word = readWord(index, true);
    switch (modelId_) {
        case UInt: return word;
        case Int: {
            int64_t value = signExtend(word, bitTotal_);
            if (value < 0) refuse("unsigned value below 0");
            return uint64_t(value);
        }
        case Bool: return word ? 1 : 0;
        default: {
            double value = realValue(modelId_, word);
            // Values between -1 and 0 are accepted because the conversion truncates them to 0;
            // -1.0 itself is refused, and so is NaN.
            if (!(value > -1.0 && value < 18446744073709551616.0)) refuse("unsigned value out of range");
            return uint64_t(value);
        }
    }
}

float Variable::getFloat(int32_t index) {
    // The stored bits are returned without passing through double. Other models are rounded to the
    // nearest float: a UInt of 16777217 reads as 16777216.
    if (modelId_ == Float) return realOf<float>(readWord(index, true));
    return float(getDouble(index));
}

// Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
double Variable::getDouble(int32_t index) {
    uint64_t word = readWord(index, true);
    switch (modelId_) {
        case UInt: return double(word);
        case Int: return double(signExtend(word, bitTotal_));
        case Bool: return word ? 1.0 : 0.0;
        default: return realValue(modelId_, word);
    }
}

std::string Variable::getString(int32_t index) {
    if (modelId_ != String) {
        std::string line = getDumpValue(true);
        return line.substr(name_.size() + 3, line.size() - name_.size() - 4);
    }
    std::vector<uint8_t> bits = readBits(index, true);
    std::string text;
    // A text that fills the field has no zero byte and ends with the buffer. Control characters
    // are kept here, unlike in the dump.
    for (uint8_t c : bits) {
        if (c == 0) break;
        text += char(c);
    }
    return text;
}

void Variable::getValue(std::string &value, int32_t index) { value = getString(index); }

void Variable::setBool(const bool &value, int32_t index) {
    // A real variable needs the bits of 1.0; the integer word 1 would read back as a tiny
    // fraction.
    if (modelId_ == Float || modelId_ == Double) return setDouble(value ? 1.0 : 0.0, index);
    if (modelId_ != UInt && modelId_ != Int && modelId_ != Bool) refuse("boolean access");
    writeWord(index, value ? 1 : 0);
}

// setInt and setUInt hand over to each other when the sign of the model differs, and the receiver
// finishes the write, so they cannot loop. Other models end in setBool or setDouble.
void Variable::setInt(const int64_t &value, int32_t index) {
    switch (modelId_) {
        case UInt:
            if (value < 0) refuseBeyondField();
            return setUInt(uint64_t(value), index);
        case Int:
            if (bitTotal_ > 64 || !fitsSigned(value, bitTotal_)) refuseBeyondField();
            // The mask removes the copies of the sign above the field: -1 in 12 bits is written as
            // 0xfff.
            return writeWord(index, uint64_t(value) & lowMask(bitTotal_));
        case Bool: return setBool(value != 0, index);
        default: return setDouble(double(value), index);
    }
}

void Variable::setUInt(const uint64_t &value, int32_t index) {
    switch (modelId_) {
        case UInt:
            // In 12 bits 4095 fits and 4096 is refused, not cut to 0.
            if (bitTotal_ > 64 || (value & ~lowMask(bitTotal_)) != 0) refuseBeyondField();
            return writeWord(index, value);
        case Int:
            // Tested before the cast, since 2^64 - 1 would turn into -1 and then fit an Int of any
            // width.
            if (value > uint64_t(INT64_MAX)) refuseBeyondField();
            return setInt(int64_t(value), index);
        case Bool: return setBool(value != 0, index);
        default: return setDouble(double(value), index);
    }
}

void Variable::setFloat(const float &value, int32_t index) {
    if (modelId_ == Float) {
        if (bitTotal_ != 32) refuse("float access");
        return writeWord(index, wordOf(value));
    }
    setDouble(double(value), index);
}

void Variable::setDouble(const double &value, int32_t index) {
    switch (modelId_) {
        case UInt: {
            double whole = std::trunc(value);
            // The fraction is dropped before the test, so 3.9 stores 3 and -0.5 stores 0, while
            // NaN fails the comparison and is refused. The width of the field is checked
            // afterwards in setUInt.
            if (!(whole >= 0.0 && whole < 18446744073709551616.0)) refuseBeyondField();
            return setUInt(uint64_t(whole), index);
        }
        case Int: {
            double whole = std::trunc(value);
            if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0))
                refuseBeyondField();
            return setInt(int64_t(whole), index);
        }
        case Bool: return setBool(value != 0.0, index);
        case Float:
            if (bitTotal_ != 32) refuse("float access");
            // Rounds to the nearest float, so a double with more digits reads back slightly
            // changed.
            return writeWord(index, wordOf(float(value)));
        case Double:
            if (bitTotal_ != 64) refuse("double access");
            return writeWord(index, wordOf(value));
        // String and unsupported models arrive here from setInt, setUInt and setFloat as well.
        default: refuse("numeric access");
    }
}

void Variable::setString(const std::string &value, int32_t index) {
    if (modelId_ != String) refuse("text access");
    // A text of exactly byteSize() bytes is accepted and stored without a terminating zero.
    if (value.size() > byteSize()) refuse("text longer than the field");
    // The zero fill ends a shorter text and overwrites the rest of a longer one written before.
    std::vector<uint8_t> bits(byteSize(), 0);
    std::memcpy(bits.data(), value.data(), value.size());
    writeBits(index, std::move(bits));
}

}  // namespace memory
}  // namespace interfaces
}  // namespace kavel
