// Fuzz entry point of the registration generator's .dbd reader: any bytes as a .dbd file beside
// one that it may include; the read either fails with DbdError or yields well-formed contents.
// The suite below drives it with seeds and pseudo-random inputs; built with VYX_FUZZ_ENTRY set,
// it is a libFuzzer target.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "DbdParser.h"

// Writes the input bytes to a file, has the .dbd parser read it and checks the outcome: a refusal
// must name its place, and accepted contents must satisfy the rules in checkContents. A broken
// rule aborts the process, so a fuzzer or the test run notices it. The two counters record how
// often each outcome occurred.
int hostiocFuzzDbd(const uint8_t *data, size_t size);

namespace {

uint64_t filesRead = 0;
uint64_t filesRefused = 0;

// Unlike assert, it stays active when NDEBUG is defined.
void require(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

// The directory of the input file and the file it may include, removed when the process ends.
struct InputDir {
    // The process ID keeps runs going on at the same time out of each other's files.
    InputDir() : dir("/tmp/vyx-dbd-fuzz-" + std::to_string(getpid()))
    {
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/other.dbd") << "registrar(otherRegistrar)\nvariable(otherVariable, double)\n"
                                             "device(ai, INST_IO, devOtherAi, \"Other\")\n";
    }
    ~InputDir()
    {
        // With an error code the removal does not throw, which in a destructor would end the
        // process.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    const std::string dir;
};

bool isIdentifier(const std::string &s)
{
    // The empty check comes first, as s[0] is read next. "_a9" passes, "9a" does not.
    return !s.empty() && !(s[0] >= '0' && s[0] <= '9') &&
           std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
           });
}

// Taken by value because it sorts its own copy: b, a, b becomes a, b, b, and the equal neighbours
// give the duplicate away.
template <class T>
bool unique(std::vector<T> names)
{
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) == names.end();
}

void checkContents(const DbdContents &contents)
{
    for (const auto *names : {&contents.registrars, &contents.functions}) {
        require(std::all_of(names->begin(), names->end(), isIdentifier), "names are C identifiers");
        require(unique(*names), "each name once");
    }
    std::vector<std::string> variables;
    for (const DbdVariable &var : contents.variables) {
        require(isIdentifier(var.name), "variable names are C identifiers");
        require(var.type == "int" || var.type == "double", "variable types");
        variables.push_back(var.name);
    }
    require(unique(variables), "each variable once");
    for (const DbdDevice &dev : contents.devices) {
        require(isIdentifier(dev.recordType) && isIdentifier(dev.dsetName), "device names");
        require(!dev.linkType.empty() && !dev.where.empty(), "device link type and place");
    }
}

}

// Inputs naming a path are left out: includes stay inside the input's own directory.
int hostiocFuzzDbd(const uint8_t *data, size_t size)
{
    // Made on the first input and shared by all later ones; removed at normal process exit.
    static InputDir input;
    // 65536 bytes are still accepted, one more is not. Skipped inputs count neither as read nor as
    // refused.
    if (size > 0x10000 || std::find(data, data + size, '/') != data + size)
        return 0;
    const std::string path = input.dir + "/main.dbd";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the parser opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data),
                                                                  std::streamsize(size));
    // A new parser for each input, so names from one do not count as duplicates in the next.
    DbdParser parser({});
    try {
        parser.parseFile(path);
    } catch (const DbdError &e) {
        // Only DbdError is an accepted refusal; another exception leaves this function and fails
        // the run.
        require(std::strstr(e.what(), ": error: ") != nullptr, "errors name their place");
        ++filesRefused;
        return 0;
    }
    checkContents(parser.contents());
    // The main file must be listed first, ahead of those it includes.
    require(!parser.contents().files.empty() && parser.contents().files[0] == path, "files read");
    ++filesRead;
    return 0;
}

#ifdef VYX_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The macro must name a function with this signature, such as hostiocFuzzDbd.
    return VYX_FUZZ_ENTRY(data, size);
}
#else

#include <gtest/gtest.h>

#include "FuzzInputs.h"

TEST(HostiocFuzz, DbdParserOnSeedsAndMutations)
{
    using fuzzInputs::bytesOf;
    // Between them the seeds use each kind of entry that checkContents examines, an include of the
    // neighbouring file and one of the input file itself.
    const std::vector<fuzzInputs::Bytes> seeds = {
        bytesOf("registrar(vyxRegister)\nfunction(vyxShutterCalc)\nvariable(DEBUG_VYX, int)\n"
                "variable(vyxGain, double)\n"),
        bytesOf("device(ai, INST_IO, devVyxAi, \"vyx ai\")\ndevice(bo, VME_IO, devVyxBo, \"vyx \\\"bo\\\"\")\n"),
        bytesOf("include \"other.dbd\"\nregistrar(mainRegistrar) # trailing comment\n% code line {\n"),
        bytesOf("menu(menuX) {\n  choice(menuX_A, \"A {\")\n}\nrecordtype(xx) {\n  field(VAL, DBF_LONG) { }\n}\n"
                "breaktable(bt) { 1 2 }\n"),
        bytesOf("path \"dir\"\naddpath \"other\"\ndriver(drvX)\nlink(calc, lnkCalcIf)\ninclude \"main.dbd\"\n"),
        bytesOf("recordtype(yy)\n{\n  %#include \"x.h\"\n}\nvariable(v)\n"),
    };
    fuzzInputs::drive(hostiocFuzzDbd, seeds, 2000);
    // Guards against a run that proves little because nearly all inputs ended the same way.
    EXPECT_GT(filesRead, 100u);
    EXPECT_GT(filesRefused, 100u);
}

#endif
