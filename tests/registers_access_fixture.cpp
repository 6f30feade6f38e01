// Test support for the register tests: RAM memory interface, map builder, library over RAM.
#include "registers_access_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <ftw.h>
#include <unistd.h>

#include <ConsoleCapture.h>
#include <kavel/interfaces/memory/Constants.h>
#include <kavel/interfaces/memory/Transaction.h>

namespace rim = kavel::interfaces::memory;

namespace regtest {

// Plays the device: decides result and data under mtx_, then finishes the transaction after
// releasing it, so code that finish() wakes can use this object at once.
void RamSlave::doTransaction(rim::TransactionPtr tran) {
    std::vector<uint8_t> data(tran->size());
    uint32_t result = rim::Success;
    {
        std::lock_guard<std::mutex> guard(mtx_);
        // Comes before the counters and the write log, so a throwing access leaves no trace in
        // them. The exception leaves without finish() being called, unlike a bus error, which
        // completes the transaction with a failed result.
        if (touches(throws_, tran->address(), tran->size())) throw std::runtime_error("injected fault");
        // A verify is a read-back: it counts as a read, and read faults and corrupted bytes apply
        // to it too.
        const bool isRead = tran->type() == rim::Read || tran->type() == rim::Verify;
        if (isRead) {
            ++nReads_;
            if (touches(failReads_, tran->address(), tran->size())) {
                result = rim::BusError;
            } else {
                for (uint32_t i = 0; i < tran->size(); ++i) {
                    const uint64_t address = tran->address() + i;
                    auto corrupt = corrupt_.find(address);
                    // The mask changes only what the reader sees: a stored 0x0F with mask 0x01
                    // reads as 0x0E, while peek() still returns 0x0F. An address never written
                    // reads as 0 before the mask.
                    data[i] = bytes_[address] ^ (corrupt == corrupt_.end() ? 0 : corrupt->second);
                }
            }
        } else {
            std::vector<uint8_t> written(tran->begin(), tran->begin() + tran->size());
            // Logged before the fault check, so a failed write appears in writes() and
            // writeCount() although the stored bytes stay as they were.
            writes_.emplace_back(tran->address(), written);
            if (touches(failWrites_, tran->address(), tran->size())) {
                result = rim::BusError;
            } else {
                for (uint32_t i = 0; i < tran->size(); ++i) bytes_[tran->address() + i] = written[i];
            }
        }
    }
    tran->finish(result, result == rim::Success ? data.data() : nullptr,
                 result == rim::Success ? static_cast<uint32_t>(data.size()) : 0);
}

// Tells whether an address in faults lies in [address, address + size). The first fault at or
// after address decides it: with a fault at 0x10006, a 4-byte access at 0x10004 is hit because
// 0x10006 < 0x10008, and one at 0x10008 is not. The callers hold mtx_.
bool RamSlave::touches(const std::set<uint64_t>& faults, uint64_t address, uint32_t size) {
    auto it = faults.lower_bound(address);
    return it != faults.end() && *it < address + size;
}

// Takes mtx_ itself, so it must not be called with the lock held. Adding a fault twice or removing
// an absent one changes nothing.
void RamSlave::setFault(std::set<uint64_t>& faults, uint64_t address, bool fail) {
    std::lock_guard<std::mutex> guard(mtx_);
    if (fail)
        faults.insert(address);
    else
        faults.erase(address);
}

// One faulty byte fails every read that covers it, whatever the other bytes are; passing false
// lifts the fault.
void RamSlave::failReads(uint64_t address, bool fail) { setFault(failReads_, address, fail); }

void RamSlave::failWrites(uint64_t address, bool fail) { setFault(failWrites_, address, fail); }

void RamSlave::throwOnAccess(uint64_t address) {
    std::lock_guard<std::mutex> guard(mtx_);
    throws_.insert(address);
}

// A second call for the same address replaces the mask, and a mask of 0 gives true reads again.
void RamSlave::corruptReads(uint64_t address, uint8_t xorMask) {
    std::lock_guard<std::mutex> guard(mtx_);
    corrupt_[address] = xorMask;
}

// Bypasses the write log and the faults, so a test can prepare memory without disturbing the
// counts it checks later.
void RamSlave::poke(uint64_t address, uint8_t value) {
    std::lock_guard<std::mutex> guard(mtx_);
    bytes_[address] = value;
}

uint8_t RamSlave::peek(uint64_t address) {
    std::lock_guard<std::mutex> guard(mtx_);
    return bytes_[address];
}

// Includes verifies and reads that ended in a bus error.
size_t RamSlave::readCount() {
    std::lock_guard<std::mutex> guard(mtx_);
    return nReads_;
}

size_t RamSlave::writeCount() {
    std::lock_guard<std::mutex> guard(mtx_);
    return writes_.size();
}

// Returns a copy, in the order in which the writes arrived, so it stays valid while more come in.
std::vector<std::pair<uint64_t, std::vector<uint8_t>>> RamSlave::writes() {
    std::lock_guard<std::mutex> guard(mtx_);
    return writes_;
}

// Sets the order of the header row and of each row's fields. The names are the keys that
// regFields() fills; a name without such a key would give an empty field.
const std::vector<std::string> kColumns = {
    "Path",     "TypeStr",     "Address",   "Offset",      "Mode",        "BitOffset",  "BitSize",
    "Minimum",  "Maximum",     "Enum",      "OverlapEn",   "Verify",      "ModelId",    "ByteReverse",
    "BitReverse", "BinPoint",  "BulkEn",    "UpdateNotify", "MemBaseName", "BlockName", "BlockSize",
    "NumValues", "ValueBits",  "ValueStride", "RetryCount", "Description"};

namespace {

std::string hex(uint64_t value) {
    char text[32];
    snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Only the integer and string types carry a size: model 2 with 64 bits gives UInt64, model 5 with
// 64 bits gives String(8), counted in bytes. Models not listed, such as the 8 of Test.Fixed,
// become Custom.
std::string typeText(const Reg& reg) {
    switch (reg.model) {
        case 2: return "UInt" + std::to_string(reg.bitSize);
        case 3: return "Int" + std::to_string(reg.bitSize);
        case 4: return "Bool";
        case 5: return "String(" + std::to_string(reg.bitSize / 8) + ")";
        case 6: return "Float";
        case 7: return "Double";
        default: return "Custom";
    }
}

}  // namespace

// Turns a register into a row keyed by column name, which a test can alter before mapText() lays
// it out. Offset is the low 16 bits of the address, so 0x10004 gives 0x4. Only RW registers are
// marked for verification. An empty block name becomes the register's own path, giving it a block
// to itself; naming another register's path puts both in one block.
std::map<std::string, std::string> regFields(const Reg& reg) {
    const bool text = reg.model == 5;
    return {{"Path", reg.path},
            {"TypeStr", typeText(reg)},
            {"Address", hex(reg.address)},
            {"Offset", hex(reg.address & 0xffff)},
            {"Mode", reg.mode},
            {"BitOffset", "[" + std::to_string(reg.bitOffset) + "]"},
            {"BitSize", "[" + std::to_string(reg.bitSize) + "]"},
            {"Minimum", text ? "None" : "0"},
            {"Maximum", text ? "None" : "4294967295"},
            {"Enum", "None"},
            {"OverlapEn", "False"},
            {"Verify", reg.mode == "RW" ? "True" : "False"},
            {"ModelId", std::to_string(reg.model)},
            {"ByteReverse", "False"},
            {"BitReverse", "False"},
            {"BinPoint", "0"},
            {"BulkEn", "True"},
            {"UpdateNotify", "True"},
            {"MemBaseName", reg.mem},
            {"BlockName", reg.block.empty() ? reg.path : reg.block},
            {"BlockSize", hex(reg.blockSize)},
            {"NumValues", "0"},
            {"ValueBits", std::to_string(reg.bitSize)},
            {"ValueStride", std::to_string(reg.bitSize)},
            {"RetryCount", "0"},
            {"Description", ""}};
}

std::string mapText(const std::vector<std::string>& columns,
                    const std::vector<std::map<std::string, std::string>>& rows, char sep) {
    std::string text;
    auto addRow = [&](const std::vector<std::string>& fields) {
        for (size_t i = 0; i < fields.size(); ++i) {
            // The tab goes before each field but the first, so a row has no trailing tab, while
            // sep follows every row, the last one included.
            if (i) text += '\t';
            text += fields[i];
        }
        text += sep;
    };
    addRow(columns);
    for (const auto& row : rows) {
        std::vector<std::string> fields;
        for (const auto& column : columns) {
            // A row lacking a column gets an empty field, which keeps the later fields under their
            // headings. Keys not among the columns are left out, so a test can build a map with
            // fewer columns.
            auto it = row.find(column);
            fields.push_back(it == row.end() ? std::string() : it->second);
        }
        addRow(fields);
    }
    return text;
}

std::string mapText(const std::vector<Reg>& regs, char sep) {
    std::vector<std::map<std::string, std::string>> rows;
    for (const auto& reg : regs) rows.push_back(regFields(reg));
    return mapText(kColumns, rows, sep);
}

// The registers that need an 8-byte block have to spell out the memory name as well, because it
// comes before the block size in the initializer.
std::vector<Reg> accessRegs() {
    std::vector<Reg> regs = {
        {"ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.FpgaVersion", "RO", 2, 0x10000, 0, 32},
        {"ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad", "RW", 2, 0x10004, 0, 32},
        {"ClinkDevRoot.ClinkPcie.Test.Wide", "RW", 2, 0x10010, 0, 64, "PCIe_Bar0", 8},
        {"ClinkDevRoot.ClinkPcie.Test.Signed", "RW", 3, 0x10020, 0, 32},
        {"ClinkDevRoot.ClinkPcie.Test.Flag", "RW", 4, 0x10024, 0, 1},
        {"ClinkDevRoot.ClinkPcie.Test.Real", "RW", 7, 0x10030, 0, 64, "PCIe_Bar0", 8},
        {"ClinkDevRoot.ClinkPcie.Test.Single", "RW", 6, 0x10040, 0, 32},
        {"ClinkDevRoot.ClinkPcie.Test.Name", "RO", 5, 0x10050, 0, 64, "PCIe_Bar0", 8},
        {"ClinkDevRoot.ClinkPcie.Test.Char", "RW", 5, 0x10058, 0, 8},
        {"ClinkDevRoot.ClinkPcie.Test.Fixed", "RW", 8, 0x10060, 0, 16},
        {"ClinkDevRoot.ClinkPcie.Test.Kick", "WO", 2, 0x10070, 0, 1},
        {"ClinkDevRoot.ClinkPcie.Test.Module.Identifier", "RO", 2, 0x10080, 0, 8},
    };
    // The four lanes use the same register addresses, each in a memory of its own, WBXv3[0] to
    // WBXv3[3]. Only the link status is in the PCIe memory, 0x100 apart: lane 2 has it at 0x20200,
    // in bit 2.
    for (unsigned lane = 0; lane < 4; ++lane) {
        const std::string n = std::to_string(lane);
        const std::string feb = "ClinkDevRoot.ClinkFeb[" + n + "]";
        const std::string wbx = "WBXv3[" + n + "]";
        regs.push_back({"ClinkDevRoot.ClinkPcie.Hsio.VyxMon[" + n + "].RxStatus.RemRxLinkReady", "RO", 4,
                        0x20000 + 0x100 * lane, 2, 1});
        regs.push_back({feb + ".AxiVersion.ScratchPad", "RW", 2, 0x4, 0, 32, wbx});
        regs.push_back({feb + ".AxiVersion.UpTimeCnt", "RO", 2, 0x8, 0, 32, wbx});
        regs.push_back({feb + ".ClinkTop.RstPll", "RW", 4, 0x100, 0, 1, wbx});
        // Shares the word at 0x100 with RstPll, bit 1 beside bit 0. Naming RstPll's path as the
        // block puts both in the same 4-byte block.
        regs.push_back({feb + ".ClinkTop.CntRst", "RW", 4, 0x100, 1, 1, wbx, 4, feb + ".ClinkTop.RstPll"});
        regs.push_back({feb + ".ClinkTop.Ch[0].CntRst", "RW", 4, 0x200, 0, 1, wbx});
        regs.push_back({feb + ".ClinkTop.Pll[0].PllReg", "RW", 2, 0x300, 0, 16, wbx});
        regs.push_back({feb + ".Sfp[0].Identifier", "RO", 2, 0x400, 0, 8, wbx});
    }
    return regs;
}

// Each interface gets a RAM of its own, so equal addresses on different lanes do not collide. They
// are added before the map is parsed, so the interfaces its rows name are already known.
TestKavelLib::TestKavelLib(const std::string& mapText) {
    for (const char* name : {"PCIe_Bar0", "WBXv3[0]", "WBXv3[1]", "WBXv3[2]", "WBXv3[3]"}) {
        rams_[name] = std::make_shared<RamSlave>();
        addMemory(name, rams_[name]);
    }
    parseMemMap(mapText);
}

// Throws std::out_of_range for a name the constructor did not add.
RamSlavePtr TestKavelLib::ram(const std::string& interfaceName) { return rams_.at(interfaceName); }

// Finds where a register starts: the byte is the offset plus bitOffset / 8, the bit the remainder.
// ClinkTop.CntRst with bit offset 1 gives byte 0x100, bit 1; a bit offset of 10 would give the
// next byte, bit 2. Throws for an unknown path.
RamSlavePtr TestKavelLib::ramOf(const std::string& path, uint64_t& byteAddress, unsigned& bit) {
    rim::VariablePtr var = getVariable(path);
    if (!var) throw std::runtime_error("no register " + path);
    byteAddress = var->offset() + var->bitOffset()[0] / 8;
    bit = var->bitOffset()[0] % 8;
    const std::string prefix = "ClinkDevRoot.ClinkFeb[";
    // Takes a single character as the lane, so ClinkFeb[2] leads to WBXv3[2]; lane numbers must
    // have one digit.
    if (path.compare(0, prefix.size(), prefix) == 0) return ram("WBXv3[" + path.substr(prefix.size(), 1) + "]");
    return ram("PCIe_Bar0");
}

// Writes the value straight into the RAM, lowest bit first, without a transaction, so the counters
// and the write log stay as they are.
void TestKavelLib::pokeValue(const std::string& path, uint64_t value) {
    rim::VariablePtr var = getVariable(path);
    uint64_t address = 0;
    unsigned bit = 0;
    RamSlavePtr mem = ramOf(path, address, bit);
    // var is first used here, after ramOf() has thrown for an unknown path. The register may have
    // at most 64 bits, as value is shifted by up to bits - 1 below.
    const uint32_t bits = var->bitSize()[0];
    for (uint32_t i = 0; i < bits; ++i) {
        const uint64_t byte = address + (bit + i) / 8;
        const unsigned pos = (bit + i) % 8;
        uint8_t current = mem->peek(byte);
        // Clears the one bit, then sets it from the value, so neighbouring registers in the byte
        // keep theirs: setting bit 2 in 0x01 gives 0x05.
        current = static_cast<uint8_t>((current & ~(1u << pos)) | (((value >> i) & 1u) << pos));
        mem->poke(byte, current);
    }
}

// Sets the link status bit in the PCIe memory, not in the lane's own; lane must be 0 to 3, or
// ramOf() throws.
void TestKavelLib::setFebReady(unsigned lane, bool ready) {
    pokeValue("ClinkDevRoot.ClinkPcie.Hsio.VyxMon[" + std::to_string(lane) + "].RxStatus.RemRxLinkReady",
              ready ? 1 : 0);
}

// The texts are read while cap still exists. If fn throws, the exception goes on to the caller and
// no Console is returned.
Console capture(const std::function<void()>& fn) {
    ConsoleCapture cap;
    fn();
    Console console;
    console.out = cap.stdoutText();
    console.err = cap.stderrText();
    return console;
}

TempDir::TempDir() {
    // A writable array, because mkdtemp replaces the six X characters in place with the name it
    // has chosen.
    char pattern[] = "/tmp/vyx-registers-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // FTW_DEPTH visits a directory after its contents, so remove() finds it already empty.
    // FTW_PHYS does not follow symbolic links, so a link is removed and its target kept. A
    // non-zero result from remove() ends the walk.
    nftw(path_.c_str(),
         [](const char* file, const struct stat*, int, struct FTW*) { return remove(file); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

// Only builds the path; no file is created.
std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

void writeFile(const std::string& path, const std::string& content) {
    // Binary mode keeps row separators and other control bytes as given, and trunc replaces
    // earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace regtest
