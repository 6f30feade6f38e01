// Register blocks and variables: bit fields, model conversions, access modes, dump texts and
// locking, through the register window of the tests' loopback card.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kavel/GeneralError.h"
#include "kavel/hardware/axi/AxiMemMap.h"
#include "kavel/interfaces/memory/Block.h"
#include "kavel/interfaces/memory/Variable.h"
#include "kavel_loopback.h"

using namespace kavelTest;
using kavel::hardware::axi::AxiMemMap;
using memory::Block;
using memory::BlockPtr;
using memory::Variable;
using memory::VariablePtr;

namespace {

// The bitOffset and bitSize lists run in parallel, one entry for each piece of the field, lowest
// piece first. Bits are counted from the byte offset, which the tests give as an absolute address.
VariablePtr makeVar(const std::string &name, const std::string &mode, uint64_t offset,
                    std::vector<uint32_t> bitOffset, std::vector<uint32_t> bitSize,
                    uint32_t model, uint32_t retryCount = 0) {
    return Variable::create(name, mode, 0.0, 0.0, offset, bitOffset, bitSize, false, true, true,
                            true, model, false, false, 0, 0, 0, 0, retryCount);
}

// Copies the bytes because reading a double through an integer pointer would break the aliasing
// rules. For example, -1.0 gives 0xBFF0000000000000.
uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Compares the start address of the transaction, so a read of a whole block is found under the
// block's address and not under that of a variable further in.
size_t readsAt(const std::vector<RegAccess> &accesses, uint64_t address) {
    size_t reads = 0;
    for (const RegAccess &access : accesses)
        reads += access.address == address && access.type == memory::Read ? 1 : 0;
    return reads;
}

// Blocks on the loopback card's register window, with their variables attached; the fixture
// owns the blocks, as the registry does.
class KavelWindow : public ::testing::Test {
  protected:
    KavelWindow() : node_("/kavel-test/window-" + std::to_string(::getpid())) {}

    // Builds a block, connects it to the card and hands it the variables. Tests may ignore the
    // result because the fixture keeps the block.
    BlockPtr block(uint64_t address, uint32_t size, std::vector<VariablePtr> vars) {
        BlockPtr blk = Block::create(address, size);
        memory::SlavePtr window = AxiMemMap::create(node_.path());
        *blk >> window;
        blk->setEnable(true);
        // Makes each variable's accesses span the whole block. In an 8-byte block at 0x100, a
        // variable at 0x104 then goes to the card as 8 bytes from 0x100.
        for (const VariablePtr &var : vars) var->shiftOffsetDown(0, size);
        blk->addVariables(vars);
        // Variables do not keep their block alive, so without this reference their next access
        // would throw once the caller drops the result.
        blocks_.push_back(blk);
        return blk;
    }

    LoopbackCard &card() { return node_.card(); }

    // Declared before the blocks and so destroyed after them, which keeps the card attached until
    // the fixture has released its blocks.
    LoopbackAttachment node_;
    std::vector<BlockPtr> blocks_;
};

}  // namespace

TEST_F(KavelWindow, SeveralBitFieldsShareOneWord) {
    VariablePtr low = makeVar("Root.Low", "RW", 0x100, {0}, {4}, memory::UInt);
    VariablePtr mid = makeVar("Root.Mid", "RW", 0x100, {4}, {8}, memory::UInt);
    VariablePtr sig = makeVar("Root.Signed", "RW", 0x100, {12}, {16}, memory::Int);
    VariablePtr top = makeVar("Root.Top", "RW", 0x100, {31}, {1}, memory::Bool);
    VariablePtr split = makeVar("Root.Split", "RW", 0x104, {0, 16}, {8, 8}, memory::UInt);
    BlockPtr blk = block(0x100, 8, {low, mid, sig, top, split});

    low->setUInt(0xA);
    mid->setUInt(0x5C);
    sig->setInt(-2);
    top->setBool(true);
    split->setUInt(0x1234);
    // The expected word is 0x8FFFE5CA: -2 is 0xFFFE in sixteen bits, and bits 28 to 30, which no
    // field owns, stay zero.
    EXPECT_EQ(0x80000000u | (0xFFFEu << 12) | (0x5Cu << 4) | 0xAu, card().word(0x100));
    // The low byte 0x34 goes to bits 0 to 7 and the high byte 0x12 to bits 16 to 23. The gap
    // between the pieces stays zero.
    EXPECT_EQ(0x00120034u, card().word(0x104));

    // Bits 12 to 27 hold 0xABCD, which reads as -21555 when signed. The top digit 7 leaves bit 31
    // clear, so the flag set before must now read false.
    card().setWord(0x100, 0x7ABCD123);
    // The 0xFF bytes lie outside both pieces of the split field and must not show up in its value
    // 0x5678.
    card().setWord(0x104, 0xFF56FF78);
    EXPECT_EQ(0x3u, low->getUInt());
    EXPECT_EQ(0x12u, mid->getUInt());
    EXPECT_EQ(int64_t(int16_t(0xABCD)), sig->getInt());
    EXPECT_FALSE(top->getBool());
    EXPECT_EQ(0x5678u, split->getUInt());
    EXPECT_EQ(16u, split->bitTotal());
    EXPECT_EQ(2u, split->byteSize());

    // Whole-block transactions after shiftOffsetDown(0, blockSize).
    for (const RegAccess &access : card().accesses()) {
        EXPECT_EQ(0x100u, access.address);
        EXPECT_EQ(8u, access.size);
    }
    // Four bits from bit 30 would end at bit 33, past the last bit of a 4-byte block.
    EXPECT_THROW(Block::create(0x200, 4)->addVariables({makeVar("Root.Out", "RW", 0x200, {30}, {4},
                                                                memory::UInt)}),
                 kavel::GeneralError);
}

TEST_F(KavelWindow, ModelsConvert) {
    VariablePtr u = makeVar("R.U", "RW", 0x0, {0}, {32}, memory::UInt);
    VariablePtr i = makeVar("R.I", "RW", 0x4, {0}, {32}, memory::Int);
    VariablePtr b = makeVar("R.B", "RW", 0x8, {0}, {1}, memory::Bool);
    VariablePtr f = makeVar("R.F", "RW", 0xC, {0}, {32}, memory::Float);
    VariablePtr d = makeVar("R.D", "RW", 0x10, {0}, {64}, memory::Double);
    VariablePtr s = makeVar("R.S", "RW", 0x18, {0}, {64}, memory::String);
    VariablePtr raw = makeVar("R.Bytes", "RW", 0x20, {0}, {32}, memory::Bytes);
    block(0x0, 0x24, {u, i, b, f, d, s, raw});

    // Conversion to an integer drops the fraction, so 3.9 is stored as 3.
    u->setDouble(3.9);
    EXPECT_EQ(3u, u->getUInt());
    EXPECT_EQ(3, u->getInt());
    EXPECT_DOUBLE_EQ(3.0, u->getDouble());
    EXPECT_TRUE(u->getBool());
    EXPECT_EQ("3", u->getString());
    // Neither -1 nor 2^32 fits 32 unsigned bits. Both must be refused without changing the stored
    // 3, which the read afterwards confirms.
    EXPECT_THROW(u->setInt(-1), kavel::GeneralError);
    EXPECT_THROW(u->setUInt(0x100000000ull), kavel::GeneralError);
    EXPECT_EQ(3u, u->getUInt());

    // Truncation goes toward zero: -2.7 becomes -2, where rounding down would give -3.
    i->setDouble(-2.7);
    EXPECT_EQ(-2, i->getInt());
    EXPECT_DOUBLE_EQ(-2.0, i->getDouble());
    // Whether an unsigned read works depends on the value and not on the model: -2 is refused
    // here, while 7 passes below.
    EXPECT_THROW(i->getUInt(), kavel::GeneralError);
    i->setUInt(7);
    EXPECT_EQ(7u, i->getUInt());

    // A Bool is true for any nonzero number, so 0.5 must not be truncated to 0 first. Negative
    // zero compares equal to zero and gives false.
    b->setDouble(0.5);
    EXPECT_TRUE(b->getBool());
    EXPECT_EQ(1u, b->getUInt());
    b->setDouble(-0.0);
    EXPECT_FALSE(b->getBool());

    // Both 1.5 and -0.25 are exact in 32 bits, so the trip through the narrower register loses
    // nothing.
    f->setDouble(1.5);
    EXPECT_FLOAT_EQ(1.5f, f->getFloat());
    f->setFloat(-0.25f);
    EXPECT_DOUBLE_EQ(-0.25, f->getDouble());

    // The register holds all 64 bits of the double, so even 0.1, which has no exact binary form,
    // must come back identical.
    d->setDouble(0.1);
    EXPECT_EQ(0.1, d->getDouble());
    d->setInt(-5);
    EXPECT_EQ(-5, d->getInt());

    s->setString("abc");
    EXPECT_EQ("abc", s->getString());
    std::string text;
    s->getValue(text);
    EXPECT_EQ("abc", text);
    // Eleven characters do not fit the field's eight bytes, and the text is refused rather than
    // cut.
    EXPECT_THROW(s->setString("toolongtext"), kavel::GeneralError);
    EXPECT_THROW(s->getUInt(), kavel::GeneralError);

    EXPECT_THROW(raw->getUInt(), kavel::GeneralError);
    EXPECT_THROW(u->getUInt(0), kavel::GeneralError);
    EXPECT_EQ("R.U", u->name());
    EXPECT_EQ("R.U", u->path());
    EXPECT_EQ(memory::Int, i->modelId());
}

// The raw bits are placed on the card directly, so only the conversion on reading is tested,
// without help from a setter.
TEST_F(KavelWindow, ReadsConvertUpToTheEdgesOfTheTargetRange) {
    struct Case {
        uint32_t model;
        uint64_t raw;  // the register's 64 bits
        bool fSigned;  // read with getInt, else with getUInt
        uint64_t want;  // the value read, as bits
        bool accepted;
    };
    // The double 18446744073709549568 is 2^64 - 2048, the largest below 2^64, so it is the last
    // one an unsigned read can take. -0.5 truncates to 0 and passes, while -1.0 does not. For
    // signed reads -2^63 is still in range, but 2^63 is one too many.
    const Case cases[] = {
        {memory::UInt, uint64_t(INT64_MAX), true, uint64_t(INT64_MAX), true},
        {memory::UInt, uint64_t(INT64_MAX) + 1, true, 0, false},
        {memory::Int, uint64_t(INT64_MIN), true, uint64_t(INT64_MIN), true},
        {memory::Int, 0, false, 0, true},
        {memory::Int, UINT64_MAX, false, 0, false},
        {memory::Double, bitsOf(-0.5), false, 0, true},
        {memory::Double, bitsOf(-1.0), false, 0, false},
        {memory::Double, bitsOf(18446744073709549568.0), false, 18446744073709549568ull, true},
        {memory::Double, bitsOf(18446744073709551616.0), false, 0, false},
        {memory::Double, bitsOf(-9223372036854775808.0), true, uint64_t(INT64_MIN), true},
        {memory::Double, bitsOf(9223372036854775808.0), true, 0, false},
    };
    uint64_t address = 0x800;
    for (const Case &c : cases) {
        VariablePtr var = makeVar("R.Wide" + std::to_string(address), "RO", address, {0}, {64}, c.model);
        block(address, 8, {var});
        // The card is set in 32-bit words, with the low half at the lower address.
        card().setWord(address, uint32_t(c.raw));
        card().setWord(address + 4, uint32_t(c.raw >> 32));
        const std::string name = std::to_string(c.model) + " " + std::to_string(c.raw);
        if (!c.accepted)
            EXPECT_THROW(c.fSigned ? uint64_t(var->getInt()) : var->getUInt(), kavel::GeneralError) << name;
        else if (c.fSigned)
            EXPECT_EQ(int64_t(c.want), var->getInt()) << name;
        else
            EXPECT_EQ(c.want, var->getUInt()) << name;
        // Each case gets its own eight bytes, so no block holds a value from the case before.
        address += 8;
    }
}

// A field of n bits takes -2^(n-1) to 2^(n-1) - 1. With 8 bits that is -128 to 127; with a single
// bit it leaves just -1 and 0, so even 1 is refused.
TEST_F(KavelWindow, SignedFieldsTakeExactlyTheirRange) {
    struct Case {
        uint32_t bits;
        int64_t value;
        bool accepted;
    };
    const Case cases[] = {
        {8, 127, true},           {8, -128, true},           {8, 128, false},
        {8, -129, false},         {16, 32767, true},         {16, -32768, true},
        {16, 32768, false},       {16, -32769, false},       {32, 2147483647, true},
        {32, -2147483648, true},  {32, 2147483648, false},   {32, -2147483649, false},
        {1, 0, true},             {1, -1, true},             {1, 1, false},
        {1, -2, false},
    };
    uint64_t address = 0x300;
    for (const Case &c : cases) {
        VariablePtr var =
            makeVar("R.Int" + std::to_string(c.bits), "RW", address, {0}, {c.bits}, memory::Int);
        block(address, 4, {var});
        // A nonzero pattern makes a stray write visible. After a refused value the word must still
        // equal it, which shows that the range is checked before anything is sent.
        card().setWord(address, 0x5A5A5A5A);
        const uint32_t before = card().word(address);
        if (c.accepted) {
            EXPECT_NO_THROW(var->setInt(c.value)) << c.bits << " bits, " << c.value;
            EXPECT_EQ(c.value, var->getInt()) << c.bits << " bits";
        } else {
            EXPECT_THROW(var->setInt(c.value), kavel::GeneralError)
                << c.bits << " bits, " << c.value;
            EXPECT_EQ(before, card().word(address)) << c.bits << " bits, " << c.value;
        }
        address += 4;
    }
}

TEST_F(KavelWindow, TextFillsItsFieldExactly) {
    VariablePtr s = makeVar("R.Text", "RW", 0x400, {0}, {32}, memory::String);
    block(0x400, 4, {s});
    s->setString("abcd");
    EXPECT_EQ("abcd", s->getString());
    // The first character lies in the lowest byte, 'a' being 0x61. All four bytes carry text, so
    // no terminator is stored and reading must stop at the field's end.
    EXPECT_EQ(0x64636261u, card().word(0x400));
    // One character too many is refused whole, and the earlier text stays.
    EXPECT_THROW(s->setString("abcde"), kavel::GeneralError);
    EXPECT_EQ("abcd", s->getString());
}

TEST_F(KavelWindow, BlockCarriesVariablesFromOutsideItsBytes) {
    VariablePtr own = makeVar("R.Own", "RW", 0x500, {0}, {32}, memory::UInt);
    VariablePtr far = makeVar("R.Far", "RW", 0x540, {0}, {32}, memory::UInt);
    VariablePtr near = makeVar("R.Near", "RW", 0x4FC, {0}, {16}, memory::UInt);
    VariablePtr high = makeVar("R.High", "RW", 0x4FC, {16}, {16}, memory::UInt);
    // The spans are set by hand because the fixture's helper would use the block's own size for
    // all of them. The last two variables get 8 bytes, so their transactions cover 0x4FC to 0x503.
    own->shiftOffsetDown(0, 4);
    far->shiftOffsetDown(0, 4);
    near->shiftOffsetDown(0, 8);
    high->shiftOffsetDown(0, 8);
    BlockPtr blk = Block::create(0x500, 4);
    *blk >> AxiMemMap::create(node_.path());
    blk->setEnable(true);
    blk->addVariables({own, far});
    // Written before the overlapping variables are added, so the block's word holds a value that
    // their wider writes could destroy.
    own->setUInt(0x11111111);
    far->setUInt(0x22222222);
    // Spans of 8 bytes from 0x4FC reach into the block's own word, which keeps its value.
    blk->addVariables({near, high});
    near->setUInt(0x3333);
    high->setUInt(0x4444);
    EXPECT_EQ(0x11111111u, card().word(0x500));
    EXPECT_EQ(0x22222222u, card().word(0x540));
    // The two variables fill the low and high halves of one word, so the second write must also
    // keep the 0x3333 of the first.
    EXPECT_EQ(0x44443333u, card().word(0x4FC));
    EXPECT_EQ(0x11111111u, own->getUInt());
    EXPECT_EQ(0x22222222u, far->getUInt());
    EXPECT_EQ(0x3333u, near->getUInt());
    EXPECT_EQ(0x4444u, high->getUInt());
    // Carrying variables from elsewhere does not move or enlarge the block itself.
    EXPECT_EQ(0x500u, blk->address());
    EXPECT_EQ(4u, blk->size());
    EXPECT_EQ(4u, blk->variables().size());
}

TEST_F(KavelWindow, AccessModesAndBusFailures) {
    VariablePtr ro = makeVar("R.Status", "RO", 0x40, {0}, {32}, memory::UInt);
    VariablePtr wo = makeVar("R.Command", "WO", 0x44, {0}, {16}, memory::UInt);
    VariablePtr rw = makeVar("R.Faulty", "RW", 0x48, {0}, {32}, memory::UInt);
    block(0x40, 4, {ro});
    block(0x44, 4, {wo});
    block(0x48, 4, {rw});
    card().setWord(0x40, 17);
    card().setWord(0x44, 0xBEEF);

    EXPECT_EQ(17u, ro->getUInt());
    // Comparing the number of transactions shows that the refused write never reached the card,
    // which an unchanged word alone would not prove.
    size_t before = card().accesses().size();
    EXPECT_THROW(ro->setUInt(1), kavel::GeneralError);
    EXPECT_EQ(before, card().accesses().size());
    EXPECT_EQ(17u, card().word(0x40));

    // Reading a write-only variable returns the local copy, still 0 here, and not the 0xBEEF on
    // the card.
    EXPECT_EQ(0u, wo->getUInt());
    wo->setUInt(42);
    EXPECT_EQ(42u, card().word(0x44));
    // Neither read() nor a dump that asks for a fresh value may cause a transaction on a
    // write-only variable. The "# " marks the line as one that is not read-write.
    before = card().accesses().size();
    EXPECT_EQ(42u, wo->getUInt());
    wo->read();
    EXPECT_EQ("# R.Command = 42\n", wo->getDumpValue(true));
    EXPECT_EQ(before, card().accesses().size());

    // A good write first shows that the register works, so the errors that follow come from the
    // fault alone.
    rw->setUInt(5);
    card().setBusError(0x48, 4);
    EXPECT_THROW(rw->getUInt(), kavel::GeneralError);
    EXPECT_THROW(rw->setUInt(6), kavel::GeneralError);
    // Even a dump that does not ask for a read must go to the card here, because the failed
    // accesses left no copy it could trust.
    EXPECT_THROW(rw->getDumpValue(false), kavel::GeneralError);
    // The exception is caught by hand because EXPECT_THROW checks only its type, and here the text
    // must name the bus error.
    try {
        rw->read();
        FAIL() << "read of a faulty register passed";
    } catch (const kavel::GeneralError &error) {
        EXPECT_NE(std::string::npos, std::string(error.what()).find("Bus error")) << error.what();
    }

    // The card refusing a write is an error too.
    VariablePtr hard = makeVar("R.Hard", "RW", 0x4C, {0}, {32}, memory::UInt);
    block(0x4C, 4, {hard});
    // The variable itself is read-write, so this refusal comes from the card's answer and not from
    // the variable's access mode.
    card().setReadOnly(0x4C, 4);
    EXPECT_THROW(hard->setUInt(1), kavel::GeneralError);
}

// A copy that does not hold the card's bits is read before a field write sends the rest of
// its word, and before a value is taken from it.
TEST_F(KavelWindow, CopyIsReadFromTheCardUntilItHoldsWhatTheCardHolds) {
    VariablePtr low = makeVar("R.Low", "RW", 0x600, {0}, {4}, memory::UInt);
    VariablePtr high = makeVar("R.High", "RW", 0x600, {4}, {28}, memory::UInt);
    VariablePtr whole = makeVar("R.Whole", "RW", 0x604, {0}, {32}, memory::UInt);
    VariablePtr shown = makeVar("R.Shown", "RO", 0x608, {0}, {32}, memory::UInt);
    VariablePtr command = makeVar("R.Command", "WO", 0x60C, {0}, {1}, memory::UInt);
    block(0x600, 4, {low, high});
    block(0x604, 4, {whole});
    block(0x608, 4, {shown});
    block(0x60C, 4, {command});
    // Left on the card by an earlier user of it.
    card().setWord(0x600, 0x1234567A);
    card().setWord(0x604, 0xAAAA5555);
    card().setWord(0x608, 0x1234);

    // Writing four bits sends the whole word, so the other 28 must be fetched first: 0x1234567A
    // becomes 0x12345675. Without that read, the upper bits would be overwritten with zeros from
    // the empty copy.
    low->setUInt(0x5);
    EXPECT_EQ(0x12345675u, card().word(0x600));
    // The dump is told not to read, but this copy has never been filled, so the card is read
    // anyway; 0x1234 is 4660.
    EXPECT_EQ("R.Shown = 4660\n", shown->getDumpValue(false));
    // This field covers its whole word, leaving no other bits to preserve, so no read is needed.
    // The write-only command below is not read either, although it owns just one bit.
    whole->setUInt(7);
    command->setUInt(1);
    EXPECT_EQ(0u, readsAt(card().accesses(), 0x604));
    EXPECT_EQ(0u, readsAt(card().accesses(), 0x60C));
    EXPECT_EQ(1u, card().word(0x60C));
    // From here both copies match the card, so the dumps must be answered without any transaction.
    const size_t before = card().accesses().size();
    EXPECT_EQ("R.High = " + std::to_string(0x1234567) + "\n", high->getDumpValue(false));
    EXPECT_EQ("R.Whole = 7\n", whole->getDumpValue(false));
    EXPECT_EQ(before, card().accesses().size());

    // A failed read leaves the copy untrusted: the card may have changed meanwhile.
    card().setBusError(0x600, 4);
    EXPECT_THROW(high->getUInt(), kavel::GeneralError);
    card().setBusError(0x600, 4, false);
    card().setWord(0x600, 0x9ABCDEF3);
    // The card's word changed while it could not be read. Merging into the old copy would write
    // 0x1234567C, so the right result, 0x9ABCDEFC, proves a fresh read.
    low->setUInt(0xC);
    EXPECT_EQ(0x9ABCDEFCu, card().word(0x600));
    // The same rule for taking a value: a dump from the old copy would print 4660 instead of
    // 17185, which is 0x4321.
    card().setWord(0x608, 0x4321);
    card().setBusError(0x608, 4);
    EXPECT_THROW(shown->getUInt(), kavel::GeneralError);
    card().setBusError(0x608, 4, false);
    EXPECT_EQ("R.Shown = 17185\n", shown->getDumpValue(false));
}

// A transaction is tried once more for each retry of its variable.
TEST_F(KavelWindow, TransactionsAreRetriedExactlyTheVariablesRetryCount) {
    struct Case {
        bool fWrite;
        uint32_t failures;
        bool succeeds;
    };
    // With two retries there are three tries. Two failures are survived on the last one, while
    // three use them all up.
    const Case cases[] = {{true, 2, true}, {true, 3, false}, {false, 2, true}, {false, 3, false}};
    uint64_t address = 0x700;
    for (const Case &c : cases) {
        VariablePtr var = makeVar("R.Retried" + std::to_string(address), "RW", address, {0}, {32},
                                  memory::UInt, 2);
        block(address, 4, {var});
        card().setWord(address, 0x55);
        const size_t before = card().accesses().size();
        // Set after the block is ready and just before the access, so the planned failures fall on
        // the tested transaction.
        card().failNext(c.failures);
        auto access = [&] { c.fWrite ? var->setUInt(0x66) : void(var->getUInt()); };
        if (c.succeeds)
            EXPECT_NO_THROW(access()) << c.fWrite << " " << c.failures;
        else
            EXPECT_THROW(access(), kavel::GeneralError) << c.fWrite << " " << c.failures;
        // The count is three in both outcomes: two failures and a success, or three failures. The
        // write covers the whole word, so no read before it adds to the count.
        EXPECT_EQ(before + 3, card().accesses().size()) << c.fWrite << " " << c.failures;
        // Clears failures a case may have left unused, so that they cannot spill into the next
        // one.
        card().failNext(0);
        address += 4;
    }
}

TEST_F(KavelWindow, DumpTextsLoadBack) {
    VariablePtr u = makeVar("Root.A.U", "RW", 0x0, {0}, {32}, memory::UInt);
    VariablePtr i = makeVar("Root.A.I", "RW", 0x4, {0}, {8}, memory::Int);
    VariablePtr b = makeVar("Root.A.B", "RW", 0x4, {8}, {1}, memory::Bool);
    VariablePtr d = makeVar("Root.A.D", "RW", 0x8, {0}, {64}, memory::Double);
    VariablePtr s = makeVar("Root.A.S", "RO", 0x10, {0}, {32}, memory::String);
    block(0x0, 0x14, {u, i, b, d, s});
    // This value lies above the signed 32-bit maximum, so a dump that went through a signed type
    // would print it negative.
    u->setUInt(4000000000u);
    i->setInt(-100);
    b->setBool(true);
    // These values need full precision or an extreme exponent; 5e-324 is the smallest positive
    // double. A dump with too few digits would load back as a different number.
    const double values[] = {0.1, -1e300, 5e-324, 123456789.123456789, 1.0 / 3.0};
    card().setWord(0x10, 0x0A4B4F);  // "OK\n"
    EXPECT_EQ("Root.A.U = 4000000000\n", u->getDumpValue(false));
    EXPECT_EQ("Root.A.I = -100\n", i->getDumpValue(false));
    EXPECT_EQ("Root.A.B = 1\n", b->getDumpValue(false));
    // The line break in the text is dumped as a space, so each variable still takes exactly one
    // line.
    EXPECT_EQ("# Root.A.S = OK \n", s->getDumpValue(true));
    for (double value : values) {
        d->setDouble(value);
        std::string line = d->getDumpValue(true);
        ASSERT_EQ(0u, line.find("Root.A.D = "));
        ASSERT_EQ('\n', line.back());
        // The number starts after the 11 characters of "Root.A.D = ". It is compared for exact
        // equality, since a dump must restore the very same bits.
        EXPECT_EQ(value, std::strtod(line.c_str() + 11, nullptr)) << line;
    }
    // Passing false takes the value from the copy, while true costs exactly one read.
    size_t before = card().accesses().size();
    u->getDumpValue(false);
    EXPECT_EQ(before, card().accesses().size());
    u->getDumpValue(true);
    EXPECT_EQ(before + 1, card().accesses().size());
}

// Each write sends the shared word, so changing a field and sending the word must happen under one
// lock. Otherwise one thread could put back an old value of the other's half.
TEST_F(KavelWindow, ConcurrentWritersOfOneBlockKeepEachOthersBits) {
    VariablePtr a = makeVar("R.A", "RW", 0x80, {0}, {16}, memory::UInt);
    VariablePtr b = makeVar("R.B", "RW", 0x80, {16}, {16}, memory::UInt);
    block(0x80, 4, {a, b});
    // Reading back after each write catches a lost update at once, even if a later write would
    // hide it. The variables are passed as shared pointers, so each thread holds its own
    // reference.
    auto writer = [](VariablePtr var, uint64_t base) {
        for (uint64_t n = 0; n < 500; ++n) {
            var->setUInt(base + n);
            ASSERT_EQ(base + n, var->getUInt());
        }
    };
    std::thread first(writer, a, 1000);
    std::thread second(writer, b, 20000);
    first.join();
    second.join();
    // The last values are 1000 + 499 and 20000 + 499, in the low and high halves.
    EXPECT_EQ((20499u << 16) | 1499u, card().word(0x80));
}

TEST(KavelMemory, BlockOwnsItsVariablesAndVariablesOutliveNoBlock) {
    BlockPtr blk = Block::create(0x20, 4);
    VariablePtr kept = makeVar("Root.Kept", "RW", 0x20, {0}, {8}, memory::UInt);
    blk->addVariables({kept, makeVar("Root.Dropped", "RW", 0x20, {8}, {8}, memory::UInt)});
    std::vector<VariablePtr> vars = blk->variables();
    ASSERT_EQ(2u, vars.size());
    EXPECT_EQ(kept, vars[0]);
    EXPECT_EQ("Root.Dropped", vars[1]->path());
    EXPECT_EQ(blk, vars[1]->block());
    // This block has no slave attached, so the value is set and read back in its local copy alone.
    vars[1]->setUInt(0x5A);
    EXPECT_EQ(0x5Au, vars[1]->getUInt());

    // The list holds references to the variables and not to the block, so dropping blk is what
    // ends the block. The variable in kept survives, but it has no storage left and every access
    // must throw.
    vars.clear();
    blk.reset();
    EXPECT_FALSE(kept->block());
    EXPECT_THROW(kept->getUInt(), kavel::GeneralError);
    EXPECT_THROW(kept->setUInt(1), kavel::GeneralError);
}

TEST(KavelMemory, MasterAttachesBothWays) {
    LoopbackAttachment node("/kavel-test/master");
    memory::SlavePtr window = AxiMemMap::create(node.path());
    memory::MasterPtr master = memory::Master::create();
    // Without a slave there is nowhere to send the transaction, so it throws rather than returning
    // quietly.
    EXPECT_THROW(master->transaction(0, 4, nullptr, memory::Read), kavel::GeneralError);
    master >> window;
    EXPECT_EQ(window, master->getSlave());
    BlockPtr blk = Block::create(0x10, 4);
    // The operator returns the slave on its right, so attachments can be chained.
    EXPECT_EQ(window, blk >> window);
    EXPECT_EQ(window, blk->getSlave());
    uint32_t value = 0x11223344;
    master->transaction(0x10, 4, &value, memory::Write);
    EXPECT_EQ(0x11223344u, node.card().word(0x10));
    // After stop() transactions are refused, although the same one would have worked before it.
    master->stop();
    EXPECT_THROW(master->transaction(0x10, 4, &value, memory::Read), kavel::GeneralError);
}
