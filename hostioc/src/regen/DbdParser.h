// Reads .dbd files for the host IOC's registration: registrar, function, variable, device and
// include lines; the other statements a module's .dbd may hold are skipped, blocks included.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

struct DbdVariable {
    std::string name;
    std::string type; // "int" or "double"
};

struct DbdDevice {
    std::string recordType;
    std::string linkType; // as written, e.g. "INST_IO"
    std::string dsetName;
    std::string choice;   // the DTYP name
    std::string where;    // file:line of its declaration
};

struct DbdContents {
    std::vector<std::string> registrars;
    std::vector<std::string> functions;
    std::vector<DbdVariable> variables;
    std::vector<DbdDevice> devices;
    std::vector<std::string> files; // every file read, includes too
};

// A malformed line; what() is "<file>:<line>: error: <reason>".
class DbdError : public std::runtime_error {
public:
    DbdError(const std::string &where, const std::string &reason);
};

class DbdParser {
public:
    explicit DbdParser(std::vector<std::string> includeDirs);

    void parseFile(const std::string &path);
    const DbdContents &contents() const { return m_contents; }

private:
    struct Statement;

    void parseLine(const std::string &line, const std::string &where);
    void parseStatement(const std::string &text, const std::string &where);
    void addStatement(const Statement &st, const std::string &where);
    void addVariable(const Statement &st, const std::string &where);
    void addDevice(const Statement &st, const std::string &where);
    void skipBlockText(const std::string &text, const std::string &where);
    void include(const std::string &name, const std::string &where);

    std::vector<std::string> m_includeDirs;
    std::vector<std::string> m_openFiles;
    DbdContents m_contents;
    int m_nDepth = 0;
    std::string m_blockWhere; // where the open block began
    bool m_fBlockMayOpen = false;
};
