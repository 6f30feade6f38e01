// The registers of one memory interface of the simulated card, laid out by the address map:
// blocks of bytes, read-only and write-only fields, and behaviour hooks by register path.
// Not locked: the card calls it under its own mutex, and the hooks run under that mutex.
#ifndef KAVEL_SIM_REGISTER_SPACE_H
#define KAVEL_SIM_REGISTER_SPACE_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "kavel/sim/AddrMap.h"
#include "kavel/sim/RegisterAccess.h"

namespace kavel {
namespace sim {

class RegisterSpace {
  public:
    using ReadHook = std::function<uint64_t()>;
    using TextHook = std::function<std::string()>;
    using WriteHook = std::function<void(uint64_t value)>;
    using Logger = std::function<void(const RegisterAccess &)>;

    // The registers of map's rows on memory interface name.
    RegisterSpace(const std::string &name, const AddrMap &map);

    const std::string &name() const;
    bool has(const std::string &path) const;

    // A read of path returns what hook gives (a read-only register that the card computes).
    void onRead(const std::string &path, ReadHook hook);
    void onReadText(const std::string &path, TextHook hook);
    // Called after every transaction that writes path, with the value it now holds.
    void onWrite(const std::string &path, WriteHook hook);
    // Transactions that touch a failing register fail and change nothing.
    void setFailing(const std::string &path, bool failing);

    // One transaction; its result is interfaces::memory Success, BusError (it touched a
    // failing register and changed nothing) or AddressError (no register lies there). Every
    // register it covers is logged, in map order within each block.
    uint32_t read(uint64_t address, uint8_t *data, uint32_t size, const Logger &log);
    uint32_t write(uint64_t address, const uint8_t *data, uint32_t size, const Logger &log);

    // The card's own access: no hooks, no log, no mode check.
    uint64_t get(const std::string &path) const;
    void set(const std::string &path, uint64_t value);
    // What a read would give (read hooks run), and for a write-only register the last value
    // written; no log.
    uint64_t peek(const std::string &path);

  private:
    struct Field {
        std::string path;
        uint64_t block;
        uint32_t bitOffset;
        uint32_t bitSize;
        std::string mode;
        bool failing = false;
        ReadHook read;
        TextHook text;
        WriteHook write;
    };
    struct Block {
        uint32_t size = 0;
        std::vector<uint8_t> data;
        std::vector<uint8_t> writable;  // bits of RW and WO fields
        std::vector<uint8_t> readable;  // bits of all but WO fields
        std::vector<Field *> fields;
    };

    Field &field(const std::string &path);
    const Field &field(const std::string &path) const;
    static uint64_t extract(const Block &block, const Field &field);
    static void insert(Block &block, const Field &field, uint64_t value);
    static bool overlaps(const Field &field, uint64_t begin, uint64_t end);
    template <typename Fn>
    bool eachBlock(uint64_t address, uint32_t size, Fn fn);
    void refresh(Block &block);
    void logBlock(const Block &block, uint64_t begin, uint64_t end, bool write, bool ok,
                  bool hideWriteOnly, const Logger &log) const;

    std::string name_;
    std::unordered_map<std::string, Field> fields_;
    std::map<uint64_t, Block> blocks_;
};

}  // namespace sim
}  // namespace kavel

#endif
