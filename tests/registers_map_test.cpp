// The register-map registry and the address-map parser: field readers, row handling, failures,
// the registry's tables, and the compiled-in map of the card.
#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include <kavel/GeneralError.h>

#include "KavelAddrMap.h"
#include "registers_access_fixture.h"

// Defined in registers_map_fuzz.cpp. Declaring it here lets RegistersMapFuzz drive the same entry
// point in a normal test run; the C linkage has to match the definition or the program does not
// link.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace kavel {

// Reaches the registry's private field readers, tables and status dump.
struct LibraryBaseTestAccess {
    // A parsed row as the readers take it: column name to field text. A column that is absent from
    // the map is a different case from one with empty text.
    typedef std::map<std::string, std::string> Fields;
    static std::string str(LibraryBase& lb, Fields& f, const std::string& n) { return lb.getFieldString(f, n); }
    static uint64_t u64(LibraryBase& lb, Fields& f, const std::string& n) { return lb.getFieldUInt64(f, n); }
    // With def true an absent column reads as 0 instead of throwing. Text that is present but
    // cannot be converted throws either way.
    static uint32_t u32(LibraryBase& lb, Fields& f, const std::string& n, bool def) {
        return lb.getFieldUInt32(f, n, def);
    }
    static bool boolean(LibraryBase& lb, Fields& f, const std::string& n) { return lb.getFieldBool(f, n); }
    static double dbl(LibraryBase& lb, Fields& f, const std::string& n) { return lb.getFieldDouble(f, n); }
    static std::vector<uint32_t> list(LibraryBase& lb, Fields& f, const std::string& n) {
        return lb.getFieldVectorUInt32(f, n);
    }
    // Returns a reference to the registry's own table, not a copy, so it follows later changes and
    // must not outlive lb.
    static const std::map<std::string, interfaces::memory::SlavePtr>& memSlaves(LibraryBase& lb) {
        return lb.memSlaves_;
    }
    // Interface names that were already reported as not found; a name in this set is not logged
    // again.
    static const std::set<std::string>& missing(LibraryBase& lb) { return lb.memSlavesMissing_; }
    static void dumpStatus(LibraryBase& lb, const std::string& file, bool read, bool includeStatus) {
        lb.dumpRegisterStatus(file, read, includeStatus);
    }
};

}  // namespace kavel

using kavel::LibraryBaseTestAccess;
using namespace regtest;
namespace rim = kavel::interfaces::memory;

namespace {

// The readers share this text, so a test tells them apart by the source name that missingError
// puts in front.
const char* const kMissing = "Failed to find field '%s' in exported address map";

std::string fmt(const char* format, const std::string& column) {
    char text[256];
    snprintf(text, sizeof(text), format, column.c_str());
    return text;
}

// The text of the GeneralError that fn throws, or "" when it throws none.
template <typename Fn>
std::string errorOf(Fn fn) {
    // Catches GeneralError alone. An exception of another type leaves the function and fails the
    // test, which is intended: the parser may report bad input in this one way.
    try {
        fn();
    } catch (const kavel::GeneralError& e) {
        return e.what();
    }
    return "";
}

// Example: source "LibraryBase::getFieldBool" and column "Verify" give "LibraryBase::getFieldBool:
// Failed to find field 'Verify' in exported address map".
std::string missingError(const std::string& source, const std::string& column) {
    return source + ": " + fmt(kMissing, column);
}

// A registry with the card's five memory interfaces as RAM.
struct Registry {
    // Each RAM goes into the registry and into rams under the same name, so a test can see in the
    // RAM what a variable wrote or how often it was read.
    Registry() {
        for (const char* name : {"PCIe_Bar0", "WBXv3[0]", "WBXv3[1]", "WBXv3[2]", "WBXv3[3]"}) {
            rams[name] = std::make_shared<RamSlave>();
            lb.addMemory(name, rams[name]);
        }
    }
    // Returns the error text, or "" for a parse that ended normally. After an error lb keeps the
    // rows read so far, and several tests look at exactly that state.
    std::string parse(const std::string& map) {
        return errorOf([&] { lb.parseMemMap(map); });
    }
    kavel::LibraryBase lb;
    // Shared ownership keeps a RAM alive and countable here even after addMemory has replaced it
    // in the registry.
    std::map<std::string, RamSlavePtr> rams;
};

// Describes a register of 32 bits at bit offset 0. The members not given keep their defaults,
// which place it on PCIe_Bar0 in a block named after its own path.
Reg reg(const std::string& leaf, uint64_t address, const std::string& mode = "RW", uint32_t model = 2) {
    return Reg{"ClinkDevRoot.ClinkPcie.Test." + leaf, mode, model, address, 0, 32};
}

// The same register as column texts, for tests that need a field no Reg could hold, such as
// "garbage" for an address.
std::map<std::string, std::string> row(const std::string& leaf, uint64_t address) {
    return regFields(reg(leaf, address));
}

// Works on its own copy of the list, so kColumns is untouched. A name in drop that is not in the
// list has no effect.
std::vector<std::string> without(std::vector<std::string> columns, const std::vector<std::string>& drop) {
    for (const auto& d : drop) columns.erase(std::remove(columns.begin(), columns.end(), d), columns.end());
    return columns;
}

// ---------------------------------------------------------------------------------------------

TEST(RegistersFieldReaders, ScalarReaders) {
    // The position of a reader in this enum is the number that a failure label shows, for example
    // 4 for U64.
    enum Reader { Str, Bool, U32, U32Def, U64, Dbl };
    struct Case {
        Reader reader;
        const char* text;  // nullptr: the column is missing from the row
        // One double holds the expected result of every reader: the bool as 0 or 1, the string by
        // its length.
        double want;
        const char* error;  // source and format of the expected failure, or nullptr
        const char* source;
    };
    const char* u32Fail = "Failed to extract uint32_t from field '%s' in exported address map";
    const char* u64Fail = "Failed to extract uint64_t from field '%s' in exported address map";
    const char* dblFail = "Failed to extract double from field '%s' in exported address map";
    // Rules behind the rows: just the exact text "True" is true. Integers take their base from the
    // prefix, so "010" is 8, and "08" stops at the 8 and gives 0; text after the number is
    // ignored. The range is that of the signed type: "-1" becomes 4294967295 but "0x80000000"
    // fails. "None" reads as 0, "none" fails. Doubles fail when too large or too small, as 1e400
    // and 1e-400 do.
    const Case cases[] = {
        {Bool, "True", 1, nullptr, nullptr},
        {Bool, "true", 0, nullptr, nullptr},
        {Bool, "TRUE", 0, nullptr, nullptr},
        {Bool, "1", 0, nullptr, nullptr},
        {Bool, "", 0, nullptr, nullptr},
        {Bool, "None", 0, nullptr, nullptr},
        {Bool, "True ", 0, nullptr, nullptr},
        {Bool, nullptr, 0, kMissing, "LibraryBase::getFieldBool"},
        {Str, nullptr, 0, kMissing, "LibraryBase::getFieldString"},
        {U32, "0x100", 256, nullptr, nullptr},
        {U32, "0X1f", 31, nullptr, nullptr},
        {U32, "010", 8, nullptr, nullptr},
        {U32, "08", 0, nullptr, nullptr},
        {U32, "12abc", 12, nullptr, nullptr},
        {U32, "  +7", 7, nullptr, nullptr},
        {U32, "-1", 4294967295.0, nullptr, nullptr},
        {U32, "0x7fffffff", 2147483647.0, nullptr, nullptr},
        {U32, "-0x80000000", 2147483648.0, nullptr, nullptr},
        {U32, "None", 0, nullptr, nullptr},
        {U32, "0x80000000", 0, u32Fail, "LibraryBase::getFieldUInt32"},
        {U32, "4294967295", 0, u32Fail, "LibraryBase::getFieldUInt32"},
        {U32, "abc", 0, u32Fail, "LibraryBase::getFieldUInt32"},
        {U32, "", 0, u32Fail, "LibraryBase::getFieldUInt32"},
        {U32, "none", 0, u32Fail, "LibraryBase::getFieldUInt32"},
        {U32, nullptr, 0, kMissing, "LibraryBase::getFieldUInt32"},
        {U32Def, nullptr, 0, nullptr, nullptr},
        {U32Def, "5", 5, nullptr, nullptr},
        {U32Def, "x", 0, u32Fail, "LibraryBase::getFieldUInt32"},
        {U64, "0xd90104", 14221572, nullptr, nullptr},
        {U64, "None", 0, nullptr, nullptr},
        {U64, "0x7fffffffffffffff", 9223372036854775807.0, nullptr, nullptr},
        {U64, "-1", 18446744073709551615.0, nullptr, nullptr},
        {U64, "0x8000000000000000", 0, u64Fail, "LibraryBase::getFieldUInt64"},
        {U64, "z", 0, u64Fail, "LibraryBase::getFieldUInt64"},
        {U64, nullptr, 0, kMissing, "LibraryBase::getFieldUInt64"},
        {Dbl, "12", 12, nullptr, nullptr},
        {Dbl, " -2.5e3x", -2500, nullptr, nullptr},
        {Dbl, "0x10", 16, nullptr, nullptr},
        {Dbl, "18446744073709551615", 18446744073709551616.0, nullptr, nullptr},
        {Dbl, "inf", std::numeric_limits<double>::infinity(), nullptr, nullptr},
        {Dbl, "None", 0, nullptr, nullptr},
        {Dbl, "1e400", 0, dblFail, "LibraryBase::getFieldDouble"},
        {Dbl, "1e-400", 0, dblFail, "LibraryBase::getFieldDouble"},
        {Dbl, "abc", 0, dblFail, "LibraryBase::getFieldDouble"},
        {Dbl, "", 0, dblFail, "LibraryBase::getFieldDouble"},
        {Dbl, nullptr, 0, kMissing, "LibraryBase::getFieldDouble"},
    };
    // The field readers work on the row passed in, so one registry without memories serves all
    // cases.
    kavel::LibraryBase lb;
    for (const Case& c : cases) {
        // The extra column keeps the row from being empty when Col is left out, so the failure is
        // about that one column.
        std::map<std::string, std::string> fields = {{"Other", "1"}};
        if (c.text) fields["Col"] = c.text;
        // No case expects -99, so a reader that returns nothing cannot pass by accident.
        double got = -99;
        std::string error = errorOf([&] {
            switch (c.reader) {
                case Str: got = LibraryBaseTestAccess::str(lb, fields, "Col").size(); break;
                case Bool: got = LibraryBaseTestAccess::boolean(lb, fields, "Col"); break;
                case U32: got = LibraryBaseTestAccess::u32(lb, fields, "Col", false); break;
                case U32Def: got = LibraryBaseTestAccess::u32(lb, fields, "Col", true); break;
                // The conversion to double rounds: 0x7fffffffffffffff becomes 2^63, and so does
                // the literal in the table. The comparison holds, but it cannot tell neighbouring
                // values of that size apart.
                case U64: got = static_cast<double>(LibraryBaseTestAccess::u64(lb, fields, "Col")); break;
                case Dbl: got = LibraryBaseTestAccess::dbl(lb, fields, "Col"); break;
            }
        });
        const std::string label = std::string("reader ") + std::to_string(c.reader) + " text '" +
                                  (c.text ? c.text : "<missing>") + "'";
        if (c.error) {
            EXPECT_EQ(error, std::string(c.source) + ": " + fmt(c.error, "Col")) << label;
        } else {
            EXPECT_EQ(error, "") << label;
            EXPECT_EQ(got, c.want) << label;
        }
    }
    // The string reader hands "None" and empty text through unchanged, while the numeric readers
    // turn "None" into 0 and mostly refuse empty text.
    std::map<std::string, std::string> fields = {{"Col", "None"}};
    EXPECT_EQ(LibraryBaseTestAccess::str(lb, fields, "Col"), "None");
    fields["Col"] = "";
    EXPECT_EQ(LibraryBaseTestAccess::str(lb, fields, "Col"), "");
}

TEST(RegistersFieldReaders, BracketedLists) {
    struct Case {
        const char* text;
        std::vector<uint32_t> want;
        bool fails;
    };
    // Each piece between commas must start with a number. "1,2," passes because nothing follows
    // the last comma, but in "[1,2,]" the bracket is left as a piece without a number, and "[]"
    // fails for the same reason. Pieces are read in base 10, so "[0x10]" stops at the x and gives
    // 0. 2147483647 is the largest value taken, and "[-1]" wraps to 4294967295.
    const Case cases[] = {
        {"[0]", {0}, false},
        {"[32]", {32}, false},
        {"[3, 5]", {3, 5}, false},
        {"1,2,", {1, 2}, false},
        {"[1,2,]", {}, true},
        {"", {}, false},
        {"[-1]", {4294967295u}, false},
        {"[7x]", {7}, false},
        {"[2147483647]", {2147483647u}, false},
        {"[]", {}, true},
        {"None", {}, true},
        {"[1,,2]", {}, true},
        {"[2147483648]", {}, true},
        {"[0x10]", {0}, false},
        {"[a]", {}, true},
    };
    kavel::LibraryBase lb;
    for (const Case& c : cases) {
        std::map<std::string, std::string> fields = {{"BitSize", c.text}};
        std::vector<uint32_t> got;
        std::string error = errorOf([&] { got = LibraryBaseTestAccess::list(lb, fields, "BitSize"); });
        if (c.fails) {
            EXPECT_EQ(error, "LibraryBase::getFieldVectorUInt32: Failed to extract uint32 from field 'BitSize' in "
                             "exported address map")
                << c.text;
        } else {
            EXPECT_EQ(error, "") << c.text;
            EXPECT_EQ(got, c.want) << c.text;
        }
    }
    std::map<std::string, std::string> fields;
    // The message for an absent column names getFieldVector32, the one for a failed conversion
    // getFieldVectorUInt32. Both are compared literally, so they have to stay different.
    EXPECT_EQ(errorOf([&] { LibraryBaseTestAccess::list(lb, fields, "BitOffset"); }),
              missingError("LibraryBase::getFieldVector32", "BitOffset"));
}

// ---------------------------------------------------------------------------------------------

TEST(RegistersParser, RowSeparatorChoice) {
    // A map is split at "|" if it holds one, otherwise at newlines. The variable count shows how
    // many rows were recognised.
    struct Case {
        std::string map;
        size_t variables;
    };
    const std::vector<Reg> regs = {reg("A", 0x0), reg("B", 0x4)};
    std::string byNewline = mapText(regs, '\n');
    // Without its last separator the map ends in the middle of a row; that row must still be read,
    // so two variables are expected.
    std::string lastWithoutSeparator = mapText(regs);
    lastWithoutSeparator.pop_back();
    // With one "|" the whole newline-separated text is the header row: newlines stay in fields.
    std::string oneBar = byNewline + "|";
    const Case cases[] = {
        {mapText(regs), 2}, {byNewline, 2}, {lastWithoutSeparator, 2}, {oneBar, 0},
        {mapText(std::vector<Reg>{}), 0}, {"", 0},
    };
    for (const Case& c : cases) {
        Registry r;
        EXPECT_EQ(r.parse(c.map), "") << c.map;
        EXPECT_EQ(r.lb.getVariableList().size(), c.variables) << c.map;
        // Each register has a block name of its own, so the number of blocks equals the number of
        // variables.
        EXPECT_EQ(r.lb.getBlockList().size(), c.variables) << c.map;
    }
}

TEST(RegistersParser, EmptyRowEndsTheParseBeforeTheHandOver) {
    Registry r;
    // mapText ends with a separator, so the added "|" makes an empty row between B and C. The
    // header of the second map is cut off up to its first "|", which leaves row C alone.
    std::string map = mapText({reg("A", 0x0), reg("B", 0x4)});
    map += "|" + mapText({reg("C", 0x8)}).substr(map.find('|') + 1);
    // The empty row is not skipped. It has no fields, so the first one asked for, Path, is
    // reported and the parse stops before C.
    EXPECT_EQ(r.parse(map), missingError("LibraryBase::getFieldString", "Path"));
    EXPECT_EQ(r.lb.getVariableList().size(), 2u);
    EXPECT_FALSE(r.lb.getVariable("ClinkDevRoot.ClinkPcie.Test.C"));
    rim::BlockPtr block = r.lb.getBlock("ClinkDevRoot.ClinkPcie.Test.A");
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->getEnable());
    // Blocks receive their variables in a last step after all rows are read. The error came before
    // it, so the block exists and is enabled but holds nothing.
    EXPECT_TRUE(block->variables().empty());
}

TEST(RegistersParser, TrailingTabLeavesTheLastColumnMissing) {
    struct Case {
        std::string lastColumn;
        std::string error;
    };
    // An empty field at the very end of a row counts as absent, not as empty text. That is
    // harmless for Description and the optional RetryCount, which then reads as 0, but the
    // required BlockSize fails.
    const Case cases[] = {
        {"Description", ""},
        {"RetryCount", ""},
        {"BlockSize", missingError("LibraryBase::getFieldUInt32", "BlockSize")},
    };
    for (const Case& c : cases) {
        // Moves the column under test to the end of the header, as the effect exists at that place
        // alone.
        std::vector<std::string> columns = without(kColumns, {c.lastColumn});
        columns.push_back(c.lastColumn);
        auto fields = row("A", 0x0);
        fields[c.lastColumn] = "";
        // RetryCount is 3 in the other cases, which shows that an empty last column does not
        // disturb the fields before it.
        fields["RetryCount"] = c.lastColumn == "RetryCount" ? "" : "3";
        Registry r;
        EXPECT_EQ(r.parse(mapText(columns, {fields})), c.error) << c.lastColumn;
        if (c.error.empty()) {
            rim::VariablePtr var = r.lb.getVariable("ClinkDevRoot.ClinkPcie.Test.A");
            ASSERT_TRUE(var) << c.lastColumn;
            EXPECT_EQ(var->retryCount(), c.lastColumn == "RetryCount" ? 0u : 3u);
        }
    }
}

TEST(RegistersParser, OptionalColumnsMayBeAbsent) {
    Registry r;
    // These four columns may be left out of the header altogether; each then reads as 0.
    auto columns = without(kColumns, {"NumValues", "ValueBits", "ValueStride", "RetryCount"});
    EXPECT_EQ(r.parse(mapText(columns, {row("A", 0x0)})), "");
    rim::VariablePtr var = r.lb.getVariable("ClinkDevRoot.ClinkPcie.Test.A");
    ASSERT_TRUE(var);
    EXPECT_EQ(var->numValues(), 0u);
    EXPECT_EQ(var->valueBits(), 0u);
    EXPECT_EQ(var->valueStride(), 0u);
    EXPECT_EQ(var->retryCount(), 0u);
}

TEST(RegistersParser, MissingRequiredColumnFailsOnTheFirstRegisteredRow) {
    Registry r;
    auto columns = without(kColumns, {"BinPoint"});
    // A row of an unknown interface is passed over before its numeric columns are read, so the
    // absent BinPoint matters first for row A.
    auto skipped = row("Skipped", 0x0);
    skipped["MemBaseName"] = "Nowhere";
    // Swallows the log line about the unknown interface "Nowhere".
    capture([&] {
        EXPECT_EQ(r.parse(mapText(columns, {skipped, row("A", 0x4)})),
                  missingError("LibraryBase::getFieldUInt32", "BinPoint"));
    });
    // Row A failed while its fields were still being read, so no variable was registered for it.
    EXPECT_TRUE(r.lb.getVariableList().empty());
}

TEST(RegistersParser, ReadOrderDecidesTheError) {
    // The required columns in the order in which the parser reads them. Changing that order in the
    // parser changes which error a bad map reports, and this list has to follow.
    const std::vector<std::string> order = {
        "Path",      "Mode",      "MemBaseName", "BlockName", "OverlapEn", "Verify",    "BulkEn",   "UpdateNotify",
        "ByteReverse", "BitReverse", "Address",  "ModelId",   "BinPoint",  "BlockSize", "Minimum",  "Maximum",
        "BitOffset", "BitSize"};
    // The reader named in the error for each column. Columns not listed here, from OverlapEn to
    // BitReverse, are read as bool.
    const std::map<std::string, std::string> sourceOf = {
        {"Path", "LibraryBase::getFieldString"},       {"Mode", "LibraryBase::getFieldString"},
        {"MemBaseName", "LibraryBase::getFieldString"}, {"BlockName", "LibraryBase::getFieldString"},
        {"Address", "LibraryBase::getFieldUInt64"},    {"ModelId", "LibraryBase::getFieldUInt32"},
        {"BinPoint", "LibraryBase::getFieldUInt32"},   {"BlockSize", "LibraryBase::getFieldUInt32"},
        {"Minimum", "LibraryBase::getFieldDouble"},    {"Maximum", "LibraryBase::getFieldDouble"},
        {"BitOffset", "LibraryBase::getFieldVector32"}, {"BitSize", "LibraryBase::getFieldVector32"}};
    // Each pass drops column i and all columns after it, and the error must name column i. For i =
    // 2 everything from MemBaseName on is gone, and an error about BlockName or a later column
    // would mean that the order has changed.
    for (size_t i = 0; i < order.size(); ++i) {
        const std::vector<std::string> dropped(order.begin() + i, order.end());
        auto it = sourceOf.find(order[i]);
        const std::string source = it == sourceOf.end() ? "LibraryBase::getFieldBool" : it->second;
        Registry r;
        EXPECT_EQ(r.parse(mapText(without(kColumns, dropped), {row("A", 0x0)})), missingError(source, order[i]))
            << order[i];
    }
    // Conversion failures follow the same order.
    struct Case {
        std::vector<std::pair<std::string, std::string>> bad;
        std::string error;
    };
    // Two bad fields in one row show which is read first: Address before ModelId, RetryCount
    // before Minimum, BitOffset before BitSize. RetryCount is not in the list above because its
    // absence is no error, but bad text in it is.
    const Case cases[] = {
        {{{"ModelId", "x"}, {"Address", "x"}},
         "LibraryBase::getFieldUInt64: Failed to extract uint64_t from field 'Address' in exported address map"},
        {{{"Minimum", "x"}, {"RetryCount", "x"}},
         "LibraryBase::getFieldUInt32: Failed to extract uint32_t from field 'RetryCount' in exported address map"},
        {{{"BitSize", "None"}, {"BitOffset", "None"}},
         "LibraryBase::getFieldVectorUInt32: Failed to extract uint32 from field 'BitOffset' in exported address map"},
        {{{"ModelId", "0x80000000"}},
         "LibraryBase::getFieldUInt32: Failed to extract uint32_t from field 'ModelId' in exported address map"},
    };
    for (const Case& c : cases) {
        auto fields = row("A", 0x0);
        for (const auto& b : c.bad) fields[b.first] = b.second;
        Registry r;
        EXPECT_EQ(r.parse(mapText(kColumns, {fields})), c.error);
    }
}

TEST(RegistersParser, FieldValuesReachTheVariable) {
    // Each text checks one conversion rule on its way to the variable: "None" gives 0, "-1" gives
    // 4294967295, the hex address 14221572, the octal "010" a size of 8, and "true" in lower case
    // stays false.
    auto fields = row("A", 0x0);
    fields["Minimum"] = "None";
    fields["ModelId"] = "-1";
    fields["Address"] = "0xd90104";
    fields["BlockSize"] = "010";
    fields["Verify"] = "true";
    fields["BulkEn"] = "True";
    Registry r;
    EXPECT_EQ(r.parse(mapText(kColumns, {fields})), "");
    rim::VariablePtr var = r.lb.getVariable("ClinkDevRoot.ClinkPcie.Test.A");
    ASSERT_TRUE(var);
    EXPECT_EQ(var->minimum(), 0.0);
    EXPECT_EQ(var->maximum(), 4294967295.0);
    EXPECT_EQ(var->modelId(), 4294967295u);
    EXPECT_EQ(var->offset(), 14221572u);
    EXPECT_FALSE(var->verify());
    EXPECT_TRUE(var->bulkEn());
    EXPECT_EQ(var->mode(), "RW");
    // BlockSize arrives in two places, as the variable's minimum size and as the size of the block
    // made for it.
    EXPECT_EQ(var->minSize(), 8u);
    rim::BlockPtr block = r.lb.getBlock("ClinkDevRoot.ClinkPcie.Test.A");
    ASSERT_TRUE(block);
    EXPECT_EQ(block->address(), 14221572u);
    EXPECT_EQ(block->size(), 8u);

    // An address of "None" is accepted and places the block at 0. A second registry keeps this
    // apart from the row above.
    auto none = row("B", 0x0);
    none["Address"] = "None";
    Registry r2;
    EXPECT_EQ(r2.parse(mapText(kColumns, {none})), "");
    EXPECT_EQ(r2.lb.getBlock("ClinkDevRoot.ClinkPcie.Test.B")->address(), 0u);
}

TEST(RegistersParser, RepeatedColumnAndExtraFields) {
    // The header now names Mode twice. The field under the first one counts, so the variable keeps
    // "RW", and a field beyond the last header column is ignored.
    std::vector<std::string> columns = kColumns;
    columns.push_back("Mode");
    auto fields = row("A", 0x0);
    std::string map = mapText(columns, {fields});
    // The second "Mode" field reads "RO" and one field more than the header stands at the end.
    map.replace(map.rfind('|'), 1, "RO\tExtra|");
    Registry r;
    EXPECT_EQ(r.parse(map), "");
    ASSERT_TRUE(r.lb.getVariable("ClinkDevRoot.ClinkPcie.Test.A"));
    EXPECT_EQ(r.lb.getVariable("ClinkDevRoot.ClinkPcie.Test.A")->mode(), "RW");
}

TEST(RegistersParser, UnknownInterfaceIsLoggedOncePerName) {
    auto a = row("A", 0x0);
    auto b = row("B", 0x4);
    auto c = row("C", 0x8);
    auto d = row("D", 0xc);
    // A and B share one unknown name and C has another, so three skipped rows must give two
    // messages, the one for "Nowhere" naming A as the first row that used it.
    a["MemBaseName"] = "Nowhere";
    b["MemBaseName"] = "Nowhere";
    c["MemBaseName"] = "Elsewhere";
    // A row of an unknown interface is skipped before its other fields are read.
    b["Address"] = "garbage";
    Registry r;
    Console console = capture([&] { EXPECT_EQ(r.parse(mapText(kColumns, {a, b, c, d})), ""); });
    EXPECT_EQ(console.err,
              "INFO:kavel.LibraryBase: LibraryBase::createVariable: 'ClinkDevRoot.ClinkPcie.Test.A' memory "
              "interface 'Nowhere' not found!\n"
              "INFO:kavel.LibraryBase: LibraryBase::createVariable: 'ClinkDevRoot.ClinkPcie.Test.C' memory "
              "interface 'Elsewhere' not found!\n");
    // D alone is on a known interface. The skipped rows leave neither a variable nor a block, and
    // the parse still ends without an error.
    EXPECT_EQ(r.lb.getVariableList().size(), 1u);
    EXPECT_EQ(r.lb.getBlockList().size(), 1u);
    EXPECT_TRUE(r.lb.getVariable("ClinkDevRoot.ClinkPcie.Test.D"));
    EXPECT_EQ(LibraryBaseTestAccess::missing(r.lb), (std::set<std::string>{"Elsewhere", "Nowhere"}));

    // A later parse remembers the names already reported.
    Console again = capture([&] { EXPECT_EQ(r.parse(mapText(kColumns, {a})), ""); });
    EXPECT_EQ(again.err, "");
}

TEST(RegistersParser, DuplicatePathsAndSharedBlocks) {
    // Two cases in one map: first and second have the same path in different blocks, while wide
    // and narrow have different paths in the same block.
    Reg first = reg("A", 0x0);
    Reg second = reg("A", 0x8);
    Reg wide = reg("W", 0x100);
    Reg narrow = reg("N", 0x101);
    second.block = "SecondBlock";
    narrow.block = wide.path;
    narrow.bitOffset = 8;
    narrow.bitSize = 8;
    narrow.blockSize = 0x8;
    Registry r;
    EXPECT_EQ(r.parse(mapText({first, second, wide, narrow})), "");
    rim::VariablePtr var = r.lb.getVariable(first.path);
    ASSERT_TRUE(var);
    // The later row takes over the path, so a lookup gives the variable at 0x8.
    EXPECT_EQ(var->offset(), 0x8u);
    EXPECT_EQ(var->block(), r.lb.getBlock("SecondBlock"));
    ASSERT_TRUE(r.lb.getBlock(first.path));
    // The block of the replaced row stays and still holds the earlier variable, although the path
    // no longer leads to it.
    EXPECT_EQ(r.lb.getBlock(first.path)->variables().size(), 1u);
    EXPECT_EQ(r.lb.getBlock("SecondBlock")->variables(), std::vector<rim::VariablePtr>{var});

    rim::BlockPtr shared = r.lb.getBlock(wide.path);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->address(), 0x100u);
    // The first row of a shared block sets its size: it stays 4 although narrow asks for 8.
    EXPECT_EQ(shared->size(), 4u);
    EXPECT_EQ(shared->variables().size(), 2u);
    EXPECT_FALSE(r.lb.getBlock(narrow.path));
    // Three blocks for four rows: the two of path A and the shared one of wide. narrow has none of
    // its own.
    EXPECT_EQ(r.lb.getBlockList().size(), 3u);
}

TEST(RegistersParser, SameBlockNameAtOtherAddressesShareTheFirstRowsBlock) {
    Reg first = reg("First", 0x20);
    Reg above = reg("Above", 0x40);
    Reg below = reg("Below", 0x10);
    // Both rows join the block that first creates at 0x20, one from a higher address and one from
    // a lower one.
    above.block = below.block = first.path;
    Registry r;
    ASSERT_EQ(r.parse(mapText({first, above, below})), "");
    rim::BlockPtr block = r.lb.getBlock(first.path);
    ASSERT_TRUE(block);
    EXPECT_EQ(r.lb.getBlockList().size(), 1u);
    // Later rows do not move or widen the block. It keeps 0x20 and 4 bytes, although its variables
    // lie at 0x10, 0x20 and 0x40.
    EXPECT_EQ(block->address(), 0x20u);
    EXPECT_EQ(block->size(), 4u);
    ASSERT_EQ(block->variables().size(), 3u);

    // Each variable reaches its own address and keeps its own value.
    const uint64_t values[] = {0x11111111, 0x22222222, 0x33333333};
    const Reg* regs[] = {&first, &above, &below};
    for (size_t i = 0; i < 3; ++i) {
        rim::VariablePtr var = r.lb.getVariable(regs[i]->path);
        ASSERT_TRUE(var);
        EXPECT_EQ(var->block(), block);
        var->setUInt(values[i]);
        // The last write in the RAM must carry the variable's own address, not the address of the
        // block.
        EXPECT_EQ(r.rams["PCIe_Bar0"]->writes().back().first, regs[i]->address) << regs[i]->path;
    }
    // A second loop, run after all three writes, so that a write landing on another variable's
    // value would be noticed. peek is compared with one byte: 0x11 of 0x11111111 at 0x20.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.rams["PCIe_Bar0"]->peek(regs[i]->address), values[i] & 0xff);
        EXPECT_EQ(r.lb.getVariable(regs[i]->path)->getUInt(), values[i]) << regs[i]->path;
    }
}

TEST(RegistersParser, FrameworkFailureAtTheHandOver) {
    // Blocks get their variables in block-name order: the failing "Outside" comes before "Z".
    Reg outside = reg("Outside", 0x0);
    // 32 bits from bit 40 on end at bit 72, far past the 32 bits of a 4-byte block, so the
    // framework refuses the variable when the block receives it.
    outside.bitOffset = 40;
    Registry r;
    const std::string error = r.parse(mapText({reg("Z", 0x10), outside}));
    // rfind from position 0 tests whether the text begins with this source name. The rest of the
    // message is the framework's wording and is left open.
    EXPECT_EQ(error.rfind("Block::addVariables: ", 0), 0u) << error;
    // Both rows were registered before the hand-over failed. Z comes first in the map but later by
    // block name, so its block was not reached and is still empty.
    EXPECT_EQ(r.lb.getVariableList().size(), 2u);
    EXPECT_TRUE(r.lb.getBlock("ClinkDevRoot.ClinkPcie.Test.Z")->variables().empty());
}

TEST(RegistersParser, FailedRowAddsNothing) {
    auto bad = row("Bad", 0x8);
    // BitSize is the last column read, so the other fields of this row have been accepted when it
    // fails. Even then the row must leave nothing behind.
    bad["BitSize"] = "[]";
    Registry r;
    EXPECT_NE(r.parse(mapText(kColumns, {row("A", 0x0), row("B", 0x4), bad, row("C", 0xc)})), "");
    // The rows before the bad one stay registered, and the row C after it is not read.
    EXPECT_EQ(r.lb.getVariableList().size(), 2u);
    EXPECT_EQ(r.lb.getBlockList().size(), 2u);
    EXPECT_FALSE(r.lb.getBlock("ClinkDevRoot.ClinkPcie.Test.Bad"));
}

// ---------------------------------------------------------------------------------------------

TEST(RegistersRegistry, LookupsAreExactAndAddNothing) {
    Registry r;
    ASSERT_EQ(r.parse(mapText({reg("A", 0x0), reg("AB", 0x4)})), "");
    const size_t before = r.lb.getVariableList().size();
    // Near misses of a real path: an unknown leaf, a bare prefix, a trailing dot, a leading space,
    // another letter case and the empty text.
    for (const char* path : {"ClinkDevRoot.ClinkPcie.Test.Nope", "ClinkDevRoot.ClinkPcie", "ClinkDevRoot.ClinkPcie.Test.",
                             " ClinkDevRoot.ClinkPcie.Test.A", "ClinkDevRoot.ClinkPcie.Test.a", ""}) {
        EXPECT_FALSE(r.lb.getVariable(path)) << path;
        EXPECT_FALSE(r.lb.getBlock(path)) << path;
    }
    // A lookup that used the map's operator[] would insert an empty entry for each miss; the
    // unchanged count rules that out.
    EXPECT_EQ(r.lb.getVariableList().size(), before);
    EXPECT_EQ(r.lb.getVariableList().count("ClinkDevRoot.ClinkPcie"), 0u);
    EXPECT_TRUE(r.lb.getVariable("ClinkDevRoot.ClinkPcie.Test.A"));
}

TEST(RegistersRegistry, PathOrderPutsTheBoardsFirst) {
    Registry r;
    Reg feb0{"ClinkDevRoot.ClinkFeb[0].X", "RW", 2, 0x0, 0, 32, "WBXv3[0]"};
    Reg feb3{"ClinkDevRoot.ClinkFeb[3].X", "RW", 2, 0x0, 0, 32, "WBXv3[3]"};
    Reg card{"ClinkDevRoot.ClinkPcie.X", "RW", 2, 0x0, 0, 32};
    Reg prefix{"ClinkDevRoot.ClinkPcie", "RW", 2, 0x4, 0, 32};
    // The rows are given out of order on purpose. Listed by path, ClinkFeb comes before ClinkPcie
    // because 'F' sorts before 'P', and a path comes before a longer one that starts with it.
    ASSERT_EQ(r.parse(mapText({card, feb3, prefix, feb0})), "");
    std::vector<std::string> paths;
    for (const auto& entry : r.lb.getVariableList()) paths.push_back(entry.first);
    EXPECT_EQ(paths, (std::vector<std::string>{feb0.path, feb3.path, prefix.path, card.path}));
}

TEST(RegistersRegistry, AddMemoryReplaces) {
    Registry r;
    auto replacement = std::make_shared<RamSlave>();
    // Replaced before the parse, so the blocks are made on the new memory. The table still has
    // five entries, because the name was already there.
    r.lb.addMemory("PCIe_Bar0", replacement);
    EXPECT_EQ(LibraryBaseTestAccess::memSlaves(r.lb).size(), 5u);
    EXPECT_EQ(LibraryBaseTestAccess::memSlaves(r.lb).at("PCIe_Bar0"), replacement);
    ASSERT_EQ(r.parse(mapText({reg("A", 0x0)})), "");
    r.lb.getVariable("ClinkDevRoot.ClinkPcie.Test.A")->read();
    EXPECT_EQ(replacement->readCount(), 1u);
    // rams still holds the replaced RAM, whose count shows that the read did not go there.
    EXPECT_EQ(r.rams["PCIe_Bar0"]->readCount(), 0u);
}

TEST(RegistersRegistry, ReadAllStopsAtTheFirstFailure) {
    // A registry without variables has nothing to read, which is no error.
    Registry empty;
    EXPECT_EQ(errorOf([&] { empty.lb.readAll(); }), "");

    Registry r;
    ASSERT_EQ(r.parse(mapText({reg("A", 0x0), reg("B", 0x4), reg("C", 0x8)})), "");
    r.rams["PCIe_Bar0"]->failReads(0x4, true);
    EXPECT_NE(errorOf([&] { r.lb.readAll(); }), "");
    // Two reads: A succeeds, B at 0x4 is counted and fails, and C is not tried.
    EXPECT_EQ(r.rams["PCIe_Bar0"]->readCount(), 2u);
}

TEST(RegistersRegistry, StatusDumpOfWritableVariables) {
    Registry r;
    // One register of each mode, given out of path order, so the dump shows both its filter and
    // its sorting.
    ASSERT_EQ(r.parse(mapText({reg("C", 0x8, "WO"), reg("A", 0x0, "RO"), reg("B", 0x4, "RW")})), "");
    TempDir dir;
    // With includeStatus false the read-only A is left out. The write-only C is listed, but behind
    // a "#", which marks its line as a comment for a reader of settings files.
    LibraryBaseTestAccess::dumpStatus(r.lb, dir.file("status.txt"), true, false);
    EXPECT_EQ(readFile(dir.file("status.txt")),
              "ClinkDevRoot.ClinkPcie.Test.B = 0\n# ClinkDevRoot.ClinkPcie.Test.C = 0\n");
    LibraryBaseTestAccess::dumpStatus(r.lb, dir.file("all.txt"), false, true);
    EXPECT_EQ(readFile(dir.file("all.txt")),
              "ClinkDevRoot.ClinkPcie.Test.A = 0\nClinkDevRoot.ClinkPcie.Test.B = 0\n"
              "# ClinkDevRoot.ClinkPcie.Test.C = 0\n");
    // The directory does not exist, so the file cannot be opened. The call has to return without
    // throwing; nothing else is checked.
    LibraryBaseTestAccess::dumpStatus(r.lb, dir.file("no/dir/x.txt"), false, true);
}

TEST(RegistersRegistry, BlockListIsACopy) {
    Registry r;
    ASSERT_EQ(r.parse(mapText({reg("A", 0x0)})), "");
    // Clearing the returned map must not touch the registry, so callers may change the list they
    // get.
    auto copy = r.lb.getBlockList();
    copy.clear();
    EXPECT_TRUE(r.lb.getBlock("ClinkDevRoot.ClinkPcie.Test.A"));
    EXPECT_EQ(r.lb.getBlockList().size(), 1u);
    EXPECT_TRUE(kavel::LibraryBase::create());
}

// ---------------------------------------------------------------------------------------------

// Every register path that the board's operations name, over lanes 0 to 3.
std::vector<std::string> namedPaths() {
    // The paths that exist once per card. Those that repeat per lane are made from the formats
    // below.
    std::vector<std::string> paths = {
        "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.BuildStamp",
        "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.FpgaVersion",
        "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad",
        "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.UpTimeCnt",
        "ClinkDevRoot.ClinkPcie.AxiPcieCore.DmaIbAxisMon.CntRst",
        "ClinkDevRoot.ClinkPcie.AxiPcieCore.DmaObAxisMon.CntRst",
        "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.C_RxReset",
        "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.ClearRxCounters",
        "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.ClkSel",
        "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.ModeSelEn",
        "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.RxDown",
        "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.RxLinkUp",
        "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.RxPllReset",
        "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingPhyMonitor.CntRst",
        "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingPhyMonitor.UseMiniTpg",
        "ClinkDevRoot.ClinkPcie.Application.AppLane[0].EventBuilder.DataCnt[0]",
    };
    const char* const perLane[] = {
        "ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.Blowoff",
        "ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.CntRst",
        "ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.SoftRst",
        "ClinkDevRoot.ClinkPcie.Application.AppLane[%u].EventBuilder.Bypass",
        "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager.TriggerEventBuffer[%u].FifoReset",
        "ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TriggerEventManager.TriggerEventBuffer[%u].MasterEnable",
        "ClinkDevRoot.ClinkPcie.Hsio.VyxMon[%u].Ctrl.CountReset",
        "ClinkDevRoot.ClinkPcie.Hsio.VyxMon[%u].RxStatus.RemRxLinkReady",
        "ClinkDevRoot.ClinkPcie.Hsio.VyxRxVcMon[%u].CntRst",
        "ClinkDevRoot.ClinkFeb[%u].AxiVersion.FpgaVersion",
        "ClinkDevRoot.ClinkFeb[%u].AxiVersion.UpTimeCnt",
        "ClinkDevRoot.ClinkFeb[%u].AxiVersion.FpgaReload",
        "ClinkDevRoot.ClinkFeb[%u].ClinkTop.RstPll",
        "ClinkDevRoot.ClinkFeb[%u].ClinkTop.CntRst",
        "ClinkDevRoot.ClinkFeb[%u].ClinkTop.Ch[0].CntRst",
        "ClinkDevRoot.ClinkFeb[%u].ClinkTop.Pll[0].POWER",
        "ClinkDevRoot.ClinkFeb[%u].ClinkTop.Pll[1].POWER",
        "ClinkDevRoot.ClinkFeb[%u].ClinkTop.Pll[2].POWER",
        "ClinkDevRoot.ClinkFeb[%u].TrigCtrl[0].CntRst",
        "ClinkDevRoot.ClinkFeb[%u].VyxMon[0].CountReset",
        "ClinkDevRoot.ClinkFeb[%u].Sfp[0].Identifier",
        "ClinkDevRoot.ClinkFeb[%u].Sfp[1].Identifier",
        "ClinkDevRoot.ClinkFeb[%u].Sfp[2].Identifier",
        "ClinkDevRoot.ClinkFeb[%u].Sfp[3].Identifier",
    };
    // 24 formats over four lanes give 96 paths, which join the 16 fixed ones above. A path newly
    // used by a board operation belongs in one of the two lists, so that the map is checked for
    // it.
    for (unsigned lane = 0; lane < 4; ++lane) {
        for (const char* format : perLane) {
            char path[256];
            snprintf(path, sizeof(path), format, lane);
            paths.push_back(path);
        }
    }
    return paths;
}

// The register paths of the settings files in the run directory: db/ and cfg/.
std::vector<std::string> settingsPaths() {
    // Paths are relative to the working directory. The defaults file must open, but a cfg
    // directory that does not exist is simply passed over.
    std::vector<std::string> files = {"db/defaults_QUOR-I.txt"};
    if (DIR* dir = opendir("cfg")) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The length check keeps compare from starting before the name's beginning, and a file
            // called just ".cfg" is not taken.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cfg") == 0) files.push_back("cfg/" + name);
        }
        closedir(dir);
    }
    std::vector<std::string> paths;
    for (const auto& file : files) {
        std::ifstream in(file);
        EXPECT_TRUE(in.is_open()) << file;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string token;
            // Takes the first word of a line, so "A.B = 5" gives "A.B". Blank lines and lines that
            // start with "#" are skipped.
            if (words >> token && token[0] != '#') paths.push_back(token);
        }
    }
    return paths;
}

TEST(RegistersCompiledMap, TextFormAndCleanParse) {
    // The map is a char array, so its size is known without strlen; the 1 taken off is the
    // terminating null.
    const std::string map(KAVEL_ADDR_MAP, sizeof(KAVEL_ADDR_MAP) - 1);
    ASSERT_FALSE(map.empty());
    EXPECT_EQ(map.back(), '|');
    // As the map uses "|" as its separator, a newline would not end a row but become part of a
    // field.
    EXPECT_EQ(map.find('\n'), std::string::npos);
    EXPECT_EQ(map.find('\r'), std::string::npos);
    Registry r;
    Console console = capture([&] { EXPECT_EQ(r.parse(map), ""); });
    // An unknown interface would be logged here, so an empty log means that the map names no
    // interface besides the five of the Registry.
    EXPECT_EQ(console.err, "");
    EXPECT_GT(r.lb.getVariableList().size(), 100u);
    for (const auto& entry : r.lb.getVariableList()) {
        EXPECT_EQ(entry.first, entry.second->path());
        ASSERT_TRUE(entry.second->block()) << entry.first;
    }
}

TEST(RegistersCompiledMap, EveryNamedAndSettingsPathIsFound) {
    Registry r;
    ASSERT_EQ(r.parse(std::string(KAVEL_ADDR_MAP, sizeof(KAVEL_ADDR_MAP) - 1)), "");
    for (const auto& path : namedPaths()) EXPECT_TRUE(r.lb.getVariable(path)) << path;
    const std::vector<std::string> settings = settingsPaths();
    // Without this check an empty list would let the loop below pass without testing a path.
    EXPECT_FALSE(settings.empty());
    for (const auto& path : settings) {
        rim::VariablePtr var = r.lb.getVariable(path);
        // Stops the test at a path that is not found, as the next lines dereference the variable.
        ASSERT_TRUE(var) << path;
        // A settings file writes its values to the card, so it may not name a read-only register.
        EXPECT_NE(var->mode(), "RO") << path;
        EXPECT_NE(var->modelId(), 5u) << path;
    }
    for (unsigned lane = 0; lane < 4; ++lane) {
        const std::string n = std::to_string(lane);
        EXPECT_EQ(r.lb.getVariable("ClinkDevRoot.ClinkPcie.Hsio.VyxMon[" + n + "].RxStatus.RemRxLinkReady")->modelId(),
                  4u);
        EXPECT_NE(r.lb.getVariable("ClinkDevRoot.ClinkFeb[" + n + "].Sfp[0].Identifier")->mode(), "WO");
    }
    EXPECT_EQ(r.lb.getVariable("ClinkDevRoot.ClinkPcie.Hsio.TimingRx.TimingFrameRx.RxLinkUp")->mode(), "RO");
}

// ---------------------------------------------------------------------------------------------

TEST(RegistersMapFuzz, MutatedMapsNeverCrash) {
    const std::string seed = mapText(accessRegs());
    // The fixed seed gives the same mutations in every run, so a failure can be repeated.
    std::mt19937 random(20261226);
    // The characters that carry meaning in a map: both separators, the tab, list brackets and
    // commas, parts of numbers, and a null and a non-ASCII byte. They reach the parser's branches
    // more often than random bytes would.
    const char inserts[] = {'|', '\t', '\n', '[', ']', ',', '0', 'x', '-', '\0', '\xff', ' '};
    size_t parsed = 0;
    // Mutated interface names would fill the console with messages; the capture takes them.
    Console console = capture([&] {
        for (int i = 0; i < 400; ++i) {
            std::string text = seed;
            const int edits = 1 + static_cast<int>(random() % 8);
            // The check for empty text comes first, because an earlier edit may have cut
            // everything away and the modulo by the size would then divide by zero.
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const size_t pos = random() % text.size();
                // The edits are: overwrite a byte, insert a special character, erase up to 40
                // bytes, cut off the rest, or repeat up to 199 bytes. erase and substr stop at the
                // end of the text, so lengths that reach past it are allowed.
                switch (random() % 5) {
                    case 0: text[pos] = static_cast<char>(random()); break;
                    case 1: text.insert(pos, 1, inserts[random() % sizeof(inserts)]); break;
                    case 2: text.erase(pos, 1 + random() % 40); break;
                    case 3: text.resize(pos); break;
                    case 4: text.insert(pos, text.substr(pos, random() % 200)); break;
                }
            }
            // The entry point swallows GeneralError alone, so another exception or a crash in the
            // parser ends this test.
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
            ++parsed;
        }
        std::string binary(4096, '\0');
        for (char& c : binary) c = static_cast<char>(random());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(binary.data()), binary.size());
        // A header of one column and a row with a field of 1048576 characters, followed by a tab
        // that leaves an empty last field.
        const std::string huge = std::string(kColumns[0]) + "|" + std::string(1 << 20, 'A') + "\t|";
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(huge.data()), huge.size());
        LLVMFuzzerTestOneInput(nullptr, 0);
    });
    // Counts calls that returned. Inputs that the entry point leaves out for their block size are
    // included.
    EXPECT_EQ(parsed, 400u);
}

}  // namespace
