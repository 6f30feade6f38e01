// Line-by-line reader of .dbd files: one statement per line, '#' comments, '%' code lines and
// the bodies of menu, recordtype and breaktable blocks skipped.
#include "DbdParser.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "link.h"

namespace {

// Collects the declarations of .dbd files into m_contents. parseFile hands each line with its
// file:line label to parseLine, which passes it to skipBlockText while a block is open and
// otherwise to parseStatement; that splits it with a Cursor and gives the result to addStatement.
// An include line calls parseFile again from inside, so the block depth, the stack of open files
// and the collected contents are shared by all nesting levels. Faults are thrown as DbdError and
// not caught here, which leaves that shared state part way through a file.
bool isWordChar(char c)
{
    // The cast matters: isalnum is undefined for negative values, which a plain char outside ASCII
    // may hold.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool isIdentifier(const std::string &s)
{
    return !s.empty() && !std::isdigit(static_cast<unsigned char>(s[0])) &&
           std::all_of(s.begin(), s.end(), isWordChar);
}

// The line without its comment: '#' outside a quoted string starts one.
std::string stripComment(const std::string &line)
{
    // The quote state starts afresh on each call, so a string cannot run over to the next line. In
    // device(ai, INST_IO, d, "a#b") # x the first '#' is kept and the second cuts the line.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); i++) {
        if (quoted && line[i] == '\\' && i + 1 < line.size())
            i++;
        else if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == '#' && !quoted)
            return line.substr(0, i);
    }
    return line;
}

std::string trim(const std::string &s)
{
    // '\r' is in the set so that files with CRLF line ends parse like the others; getline removes
    // just the '\n'.
    size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string directoryOf(const std::string &path)
{
    // "a/b.dbd" gives "a" and "b.dbd" gives "."; "/b.dbd" gives an empty string, which include()
    // still joins correctly as "/" plus the name.
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// One spelling per file, so that an include cycle is seen however its paths are written.
std::string canonicalPath(const std::string &path)
{
    // The error_code overload does not throw for a path that cannot be resolved; the path as
    // written then stands in for it.
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    return ec ? path : canonical.string();
}

bool isLinkType(const std::string &name)
{
    for (const maplinkType &type : pamaplinkType) {
        if (name == type.strvalue)
            return true;
    }
    return false;
}

// Reads the parts of one statement from its text, reporting the first fault.
class Cursor {
public:
    // Both strings are held by reference and must outlive the cursor, so do not pass temporaries.
    Cursor(const std::string &text, const std::string &where) : m_text(text), m_where(where) {}

    void skipSpace()
    {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            m_pos++;
    }
    bool atEnd()
    {
        skipSpace();
        return m_pos >= m_text.size();
    }
    // Consumes the character only on a match, but leading space is skipped either way, so a failed
    // accept can be followed by another try.
    bool accept(char c)
    {
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            m_pos++;
            return true;
        }
        return false;
    }
    void expect(char c, const std::string &what)
    {
        if (!accept(c))
            fail(std::string("expected '") + c + "' " + what);
    }
    // Returns an empty string, without failing, when the next character is not a word character;
    // the caller has to check.
    std::string word()
    {
        skipSpace();
        size_t start = m_pos;
        while (m_pos < m_text.size() && isWordChar(m_text[m_pos]))
            m_pos++;
        return m_text.substr(start, m_pos - start);
    }
    // A quoted string, returned with its quotes.
    std::string quoted()
    {
        skipSpace();
        size_t start = m_pos;
        if (m_pos >= m_text.size() || m_text[m_pos] != '"')
            fail("expected a quoted string");
        // An escaped character is stepped over so that \" does not end the string. A backslash at
        // the very end pushes m_pos beyond the size, which is why the test after the loop is >=
        // and not ==.
        for (m_pos++; m_pos < m_text.size() && m_text[m_pos] != '"'; m_pos++) {
            if (m_text[m_pos] == '\\')
                m_pos++;
        }
        if (m_pos >= m_text.size())
            fail("unterminated quoted string");
        m_pos++;
        return m_text.substr(start, m_pos - start);
    }
    // One argument up to ',' or ')': a quoted string or the trimmed text.
    std::string argument()
    {
        // Quotes are kept in the result so that addDevice can tell "choice" from a bare word. Bare
        // text may be empty: (a,,b) yields an empty second argument, left for the add functions to
        // judge.
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == '"')
            return quoted();
        size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != ',' && m_text[m_pos] != ')')
            m_pos++;
        return trim(m_text.substr(start, m_pos - start));
    }
    std::string rest() const { return m_text.substr(std::min(m_pos, m_text.size())); }
    [[noreturn]] void fail(const std::string &reason) const { throw DbdError(m_where, reason); }

private:
    const std::string &m_text;
    const std::string &m_where;
    size_t m_pos = 0;
};

bool isOneOf(const std::string &word, std::initializer_list<const char *> list)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

// The text between the quotes, each backslash escape reduced to the character it escapes.
std::string unquote(const std::string &quotedText)
{
    std::string text;
    // Starts at 1 and stops before the last character to drop the quotes, so the input must have
    // the form quoted() returns. "a\"b" with its quotes becomes a"b.
    for (size_t i = 1; i + 1 < quotedText.size(); i++) {
        if (quotedText[i] == '\\')
            i++;
        text += quotedText[i];
    }
    return text;
}

} // namespace

DbdError::DbdError(const std::string &where, const std::string &reason)
    : std::runtime_error(where + ": error: " + reason)
{
}

struct DbdParser::Statement {
    std::string keyword;
    std::vector<std::string> args;
};

DbdParser::DbdParser(std::vector<std::string> includeDirs) : m_includeDirs(std::move(includeDirs)) {}

void DbdParser::parseFile(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        throw DbdError(path, "cannot open file");
    // Recorded as it was opened and once per reading, so a file included from two places is listed
    // twice.
    m_contents.files.push_back(path);
    // The resolved path serves the cycle test and also gives include() its first search directory,
    // so a file reached through a symbolic link looks for its includes beside the real file.
    m_openFiles.push_back(canonicalPath(path));
    int nDepthBefore = m_nDepth;
    std::string line;
    for (int lineNo = 1; std::getline(in, line); lineNo++)
        parseLine(line, path + ":" + std::to_string(lineNo));
    // Each file must close the blocks it opens; a block cannot begin in an included file and end
    // in the including one. The error names the line where the block began, not the end of the
    // file.
    if (m_nDepth != nDepthBefore)
        throw DbdError(m_blockWhere, "block not closed at end of file");
    // A file ending in menu(x) must not let a '{' in the next file, or in the including file after
    // its include line, open that block.
    m_fBlockMayOpen = false;
    m_openFiles.pop_back();
}

void DbdParser::parseLine(const std::string &line, const std::string &where)
{
    // Tested before comments and blocks, since braces and quotes in C code would otherwise upset
    // the depth count.
    if (trim(line).compare(0, 1, "%") == 0)
        return;
    std::string text = trim(stripComment(line));
    if (text.empty())
        return;
    // Nothing inside a block reaches parseStatement, so an include line there is not followed.
    if (m_nDepth > 0) {
        skipBlockText(text, where);
        return;
    }
    if (text[0] == '}')
        throw DbdError(where, "'}' without an open block");
    if (text[0] == '{') {
        if (!m_fBlockMayOpen)
            throw DbdError(where, "'{' without a menu, recordtype or breaktable before it");
        skipBlockText(text, where);
        return;
    }
    parseStatement(text, where);
}

void DbdParser::parseStatement(const std::string &text, const std::string &where)
{
    Cursor cur(text, where);
    Statement st;
    st.keyword = cur.word();
    if (st.keyword.empty())
        cur.fail("expected a statement, found '" + text + "'");
    // Only a '{' directly after a block header may open its body, so any other statement in
    // between withdraws the permission.
    m_fBlockMayOpen = false;
    // These three take a bare quoted string without parentheses. path and addpath are checked for
    // form and then ignored; they do not alter the search path.
    if (st.keyword == "include" || st.keyword == "path" || st.keyword == "addpath") {
        std::string name = cur.quoted();
        if (!cur.atEnd())
            cur.fail("unexpected text after " + st.keyword + " \"...\"");
        if (st.keyword == "include")
            include(unquote(name), where);
        return;
    }
    cur.expect('(', "after " + st.keyword);
    if (!cur.accept(')')) {
        do
            st.args.push_back(cur.argument());
        while (cur.accept(','));
        cur.expect(')', "closing the arguments of " + st.keyword);
    }
    std::string rest = trim(cur.rest());
    if (isOneOf(st.keyword, {"menu", "recordtype", "breaktable"})) {
        // With menu(m) alone on a line the '{' is expected on a later line. With menu(m) { it is
        // counted at once, and a body that closes on the same line brings the depth back to 0.
        m_fBlockMayOpen = rest.empty();
        if (!rest.empty()) {
            if (rest[0] != '{')
                cur.fail("unexpected text after " + st.keyword + "(...)");
            skipBlockText(rest, where);
        }
        return;
    }
    if (!rest.empty())
        cur.fail("unexpected text after " + st.keyword + "(...)");
    addStatement(st, where);
}

void DbdParser::addStatement(const Statement &st, const std::string &where)
{
    if (isOneOf(st.keyword, {"driver", "link"}))
        return;
    if (st.keyword == "variable") {
        addVariable(st, where);
        return;
    }
    if (st.keyword == "device") {
        addDevice(st, where);
        return;
    }
    // registrar and function share one rule and differ only in the list they fill; a null pointer
    // marks a keyword nobody handles.
    std::vector<std::string> *names = st.keyword == "registrar"  ? &m_contents.registrars
                                      : st.keyword == "function" ? &m_contents.functions
                                                                 : nullptr;
    if (!names)
        throw DbdError(where, "unknown statement '" + st.keyword + "'");
    if (st.args.size() != 1 || !isIdentifier(st.args[0]))
        throw DbdError(where, st.keyword + " needs one C identifier: " + st.keyword + "(name)");
    // Repeats are dropped and the first position is kept, because one file may be reached through
    // several includes.
    if (std::find(names->begin(), names->end(), st.args[0]) == names->end())
        names->push_back(st.args[0]);
}

void DbdParser::addVariable(const Statement &st, const std::string &where)
{
    if (st.args.empty() || st.args.size() > 2 || !isIdentifier(st.args[0]))
        throw DbdError(where, "variable needs a C identifier and an optional type: variable(name, int)");
    DbdVariable var{st.args[0], st.args.size() == 2 ? st.args[1] : "int"};
    if (var.type != "int" && var.type != "double")
        throw DbdError(where, "variable type must be int or double, not '" + var.type + "'");
    // Repeating a variable with the same type is harmless, but variable(x, int) followed by
    // variable(x, double) is an error. variable(x) counts as int.
    for (const DbdVariable &known : m_contents.variables) {
        if (known.name != var.name)
            continue;
        if (known.type != var.type)
            throw DbdError(where, "variable " + var.name + " declared before as " + known.type);
        return;
    }
    m_contents.variables.push_back(var);
}

void DbdParser::addDevice(const Statement &st, const std::string &where)
{
    if (st.args.size() != 4)
        throw DbdError(where, "device needs four arguments: device(recordType, linkType, dset, \"choice\")");
    DbdDevice dev{st.args[0], st.args[1], st.args[2], st.args[3], where};
    if (!isIdentifier(dev.recordType) || !isIdentifier(dev.dsetName))
        throw DbdError(where, "device record type and dset must be C identifiers");
    if (!isLinkType(dev.linkType))
        throw DbdError(where, "unknown link type '" + dev.linkType + "'");
    if (dev.choice.size() < 2 || dev.choice.front() != '"')
        throw DbdError(where, "device choice must be a quoted string");
    dev.choice = unquote(dev.choice);
    // Record type and choice together form the key, as in hostDevSupAdd. An identical repeat is
    // ignored, while another dset or link type under the same key is an error naming the first
    // declaration.
    for (const DbdDevice &known : m_contents.devices) {
        if (known.recordType != dev.recordType || known.choice != dev.choice)
            continue;
        if (known.dsetName != dev.dsetName || known.linkType != dev.linkType)
            throw DbdError(where, "device \"" + dev.choice + "\" of record type " + dev.recordType +
                                      " already declared at " + known.where);
        return;
    }
    m_contents.devices.push_back(dev);
}

// Counts braces through the text of a skipped block, outside quoted strings.
void DbdParser::skipBlockText(const std::string &text, const std::string &where)
{
    bool quoted = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        // Only the '{' that takes the depth from 0 to 1 sets m_blockWhere, so nested braces keep
        // the outermost position. For "{ { } }" the depth runs 1, 2, 1, 0.
        if (quoted && c == '\\')
            i++;
        else if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '{' && m_nDepth++ == 0)
            m_blockWhere = where;
        else if (!quoted && c == '}' && --m_nDepth < 0)
            throw DbdError(where, "'}' without an open block");
    }
    m_fBlockMayOpen = false;
}

// Searched in the including file's directory first, then in the search path in order.
void DbdParser::include(const std::string &name, const std::string &where)
{
    if (name.empty())
        throw DbdError(where, "include needs a file name");
    std::vector<std::string> dirs{directoryOf(m_openFiles.back())};
    dirs.insert(dirs.end(), m_includeDirs.begin(), m_includeDirs.end());
    for (const std::string &dir : dirs) {
        // An absolute name ignores the directory, so each pass of the loop tries the same path.
        std::string path = name[0] == '/' ? name : dir + "/" + name;
        if (!std::ifstream(path))
            continue;
        // Only files still being read count as a cycle: a including b including a fails here
        // instead of recursing without end, while including b twice in a row is allowed.
        if (std::find(m_openFiles.begin(), m_openFiles.end(), canonicalPath(path)) != m_openFiles.end())
            throw DbdError(where, "\"" + name + "\" includes itself");
        parseFile(path);
        return;
    }
    throw DbdError(where, "cannot find include file \"" + name + "\"");
}
