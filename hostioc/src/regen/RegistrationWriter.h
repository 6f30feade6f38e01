// Writes the C++ registration function for what the .dbd files declared.
#pragma once

#include <ostream>
#include <string>

#include "DbdParser.h"

class RegistrationWriter {
public:
    RegistrationWriter(const DbdContents &contents, std::string functionName);

    void write(std::ostream &out) const;

private:
    void writeDeclarations(std::ostream &out) const;
    void writeTables(std::ostream &out) const;
    void writeFunction(std::ostream &out) const;

    const DbdContents &m_contents;
    std::string m_functionName;
};
