// Register-map registry: the card's register variables by full dotted path, their blocks by name
// and the memory interfaces that carry them, filled from the exported address map.
#ifndef KAVEL_LIBRARY_BASE_H
#define KAVEL_LIBRARY_BASE_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <kavel/Logging.h>
#include <kavel/interfaces/memory/Block.h>
#include <kavel/interfaces/memory/Slave.h>
#include <kavel/interfaces/memory/Variable.h>

namespace kavel {

class LibraryBase;
typedef std::shared_ptr<LibraryBase> LibraryBasePtr;

class LibraryBase {
  public:
    static LibraryBasePtr create();

    LibraryBase();
    ~LibraryBase();

    // Registers a memory interface under the name that the map's MemBaseName column uses.
    void addMemory(std::string name, kavel::interfaces::memory::SlavePtr slave);

    // Parses the whole address map text; a malformed row throws the field reader's GeneralError.
    void parseMemMap(std::string map);

    // Reads every variable in path order; the first failure propagates. pnRead, when given,
    // counts the variables read, so that after a failure it tells how far the walk came.
    void readAll(size_t* pnRead = nullptr);

    kavel::interfaces::memory::VariablePtr getVariable(const std::string& name);
    const std::map<std::string, kavel::interfaces::memory::VariablePtr>& getVariableList();

    kavel::interfaces::memory::BlockPtr getBlock(const std::string& name);
    std::map<std::string, kavel::interfaces::memory::BlockPtr> getBlockList();

  private:
    typedef std::map<std::string, std::string> RowFields;
    typedef std::map<std::string, std::vector<kavel::interfaces::memory::VariablePtr>> BlockVarLists;

    void createVariable(RowFields& data, BlockVarLists& blockVars);

    std::string getFieldString(RowFields& fields, const std::string& name);
    uint64_t getFieldUInt64(RowFields& fields, const std::string& name);
    uint32_t getFieldUInt32(RowFields& fields, const std::string& name, bool def = false);
    bool getFieldBool(RowFields& fields, const std::string& name);
    double getFieldDouble(RowFields& fields, const std::string& name);
    std::vector<uint32_t> getFieldVectorUInt32(RowFields& fields, const std::string& name);

    void dumpRegisterStatus(std::string filename, bool read, bool includeStatus);

    // Lets the registry's unit tests reach the field readers and the status dump.
    friend struct LibraryBaseTestAccess;

    std::shared_ptr<kavel::Logging> log_;
    std::map<std::string, kavel::interfaces::memory::VariablePtr> variables_;
    std::map<std::string, kavel::interfaces::memory::BlockPtr> blocks_;
    std::map<std::string, kavel::interfaces::memory::SlavePtr> memSlaves_;
    std::set<std::string> memSlavesMissing_;
};

}  // namespace kavel

#endif
