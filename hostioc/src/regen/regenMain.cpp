// hostioc_regen: writes the host IOC's registration function from .dbd files.
// usage: hostioc_regen -o <out.cpp> [-d <depfile>] -f <function> [-I <dir>]... <file.dbd>...
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "DbdParser.h"
#include "RegistrationWriter.h"

namespace {

// Parses the .dbd files given on the command line into one DbdParser, so their declarations are
// merged and checked against each other, then has RegistrationWriter generate the source. The
// dependency file comes last, since it needs the parser's list of files read and the finished
// output. Bad arguments exit with 2, and parse or write failures with 1.
struct Options {
    std::string output;
    std::string depfile;
    std::string function;
    std::vector<std::string> includeDirs;
    std::vector<std::string> files;
};

const char usage[] = "usage: hostioc_regen -o <out.cpp> [-d <depfile>] -f <function> [-I <dir>]... <file.dbd>...\n";

bool isIdentifier(const std::string &s)
{
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0])))
        return false;
    for (char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    }
    return true;
}

bool parseOptions(int argc, char *argv[], Options &opts)
{
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        std::string *value = arg == "-o"   ? &opts.output
                             : arg == "-d" ? &opts.depfile
                             : arg == "-f" ? &opts.function
                                           : nullptr;
        // The pointer into includeDirs is used in this same pass, before another emplace_back
        // could move the elements.
        if (arg == "-I") {
            opts.includeDirs.emplace_back();
            value = &opts.includeDirs.back();
        }
        if (!value) {
            if (arg[0] == '-')
                return false;
            opts.files.push_back(arg);
            continue;
        }
        // The next argument is taken as the value whatever it looks like, so "-o -d" names the
        // output "-d". A repeated -o, -d or -f replaces the earlier value, while -I adds up.
        if (++i >= argc)
            return false;
        *value = argv[i];
    }
    return !opts.output.empty() && isIdentifier(opts.function);
}

std::string makeEscaped(const std::string &path)
{
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\')
            out += '\\';
        out += c == '$' ? std::string("$$") : std::string(1, c);
    }
    return out;
}

bool writeDepfile(const Options &opts, const DbdContents &contents)
{
    std::ofstream dep(opts.depfile);
    dep << makeEscaped(opts.output) << ":";
    for (const std::string &file : contents.files)
        dep << " \\\n  " << makeEscaped(file);
    dep << "\n";
    return bool(dep.flush());
}

} // namespace

int main(int argc, char *argv[])
{
    Options opts;
    if (!parseOptions(argc, argv, opts)) {
        std::cerr << usage;
        return 2;
    }
    DbdParser parser(opts.includeDirs);
    try {
        for (const std::string &file : opts.files)
            parser.parseFile(file);
    } catch (const DbdError &e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    // Written under a temporary name and renamed when complete, so a failed write leaves an
    // existing output file untouched.
    std::string partial = opts.output + ".tmp";
    {
        std::ofstream out(partial);
        RegistrationWriter(parser.contents(), opts.function).write(out);
        // Flushing here brings buffered write errors to light before the rename; the end of the
        // block then closes the file.
        if (!out.flush()) {
            std::cerr << opts.output << ": error: cannot write\n";
            std::remove(partial.c_str());
            return 1;
        }
    }
    if (std::rename(partial.c_str(), opts.output.c_str()) != 0) {
        std::cerr << opts.output << ": error: " << std::strerror(errno) << "\n";
        return 1;
    }
    if (!opts.depfile.empty() && !writeDepfile(opts, parser.contents())) {
        std::cerr << opts.depfile << ": error: cannot write\n";
        return 1;
    }
    return 0;
}
