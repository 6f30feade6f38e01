// Test support for the register tests: a RAM-backed memory interface with fault injection, an
// address-map text builder, a board library over RAM interfaces, and console capture.
#ifndef REGISTERS_ACCESS_FIXTURE_H
#define REGISTERS_ACCESS_FIXTURE_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <kavel/interfaces/memory/Slave.h>

#include "vyxKavelLib.h"

namespace regtest {

// Byte-addressed RAM as a memory interface. Transactions that touch a faulted address fail with
// a bus error, or throw std::runtime_error("injected fault") where a throw is set; reads of a
// corrupted address return the stored byte XORed with a mask.
class RamSlave : public kavel::interfaces::memory::Slave {
  public:
    void doTransaction(kavel::interfaces::memory::TransactionPtr tran) override;

    void failReads(uint64_t address, bool fail);
    void failWrites(uint64_t address, bool fail);
    void throwOnAccess(uint64_t address);
    void corruptReads(uint64_t address, uint8_t xorMask);
    void poke(uint64_t address, uint8_t value);
    uint8_t peek(uint64_t address);
    size_t readCount();
    size_t writeCount();
    // Every write in order: address and bytes.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> writes();

  private:
    static bool touches(const std::set<uint64_t>& faults, uint64_t address, uint32_t size);
    void setFault(std::set<uint64_t>& faults, uint64_t address, bool fail);

    std::mutex mtx_;
    std::map<uint64_t, uint8_t> bytes_;
    std::set<uint64_t> failReads_;
    std::set<uint64_t> failWrites_;
    std::set<uint64_t> throws_;
    std::map<uint64_t, uint8_t> corrupt_;
    size_t nReads_ = 0;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> writes_;
};
typedef std::shared_ptr<RamSlave> RamSlavePtr;

// One register row of a map: the columns that tests vary, the others as the card's map has them.
struct Reg {
    std::string path;
    std::string mode;
    uint32_t model;
    uint64_t address;
    uint32_t bitOffset;
    uint32_t bitSize;
    std::string mem = "PCIe_Bar0";
    uint32_t blockSize = 4;
    std::string block = std::string();  // empty: the path
};

extern const std::vector<std::string> kColumns;  // the card map's 26 column names in order

// Column name to field text for a register, in the card map's conventions.
std::map<std::string, std::string> regFields(const Reg& reg);
// A map text: header of the given columns, then one row per field table (missing fields empty),
// each row ended by sep (rows end with a tab when their last field is empty, as in the card map).
std::string mapText(const std::vector<std::string>& columns,
                    const std::vector<std::map<std::string, std::string>>& rows, char sep = '|');
std::string mapText(const std::vector<Reg>& regs, char sep = '|');

// The register set of the access tests: card registers of every model and mode, the four
// front-end boards' link-ready bits, an SFP identifier and registers on each FEB interface.
std::vector<Reg> accessRegs();

// A board library over RAM interfaces, built without a card.
class TestKavelLib : public vyxKavelLib {
  public:
    // Registers RAM interfaces "PCIe_Bar0" and "WBXv3[0]" to "WBXv3[3]" and parses mapText.
    explicit TestKavelLib(const std::string& mapText);

    RamSlavePtr ram(const std::string& interfaceName);
    // Sets the link-ready bit of a lane's front-end board in the card's RAM.
    void setFebReady(unsigned lane, bool ready);
    // The RAM interface and byte address that hold a variable's first bit field.
    RamSlavePtr ramOf(const std::string& path, uint64_t& byteAddress, unsigned& bit);
    // Sets the raw bits of a register in RAM, whatever its mode (bit fields of up to 64 bits).
    void pokeValue(const std::string& path, uint64_t value);

  private:
    std::map<std::string, RamSlavePtr> rams_;
};

// What a call printed on the process's standard output and standard error.
struct Console {
    std::string out;
    std::string err;
};
Console capture(const std::function<void()>& fn);

// A fresh directory for one test's files, removed with its contents at destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);

// Keeps DEBUG_VYX_KAVEL at a level for one scope.
class DebugLevel {
  public:
    explicit DebugLevel(int level) : saved_(DEBUG_VYX_KAVEL) { DEBUG_VYX_KAVEL = level; }
    ~DebugLevel() { DEBUG_VYX_KAVEL = saved_; }

  private:
    int saved_;
};

}  // namespace regtest

#endif
