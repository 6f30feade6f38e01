// Fuzz entry point of the settings-file reader: any bytes as a settings file, applied with no
// pause to a board library over RAM interfaces that holds registers of every model and mode.
// Build with -fsanitize=fuzzer for libFuzzer, or drive it from the settings-file tests.
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "registers_access_fixture.h"

namespace {

// The one file that every input is written to, removed when the process ends.
struct InputFile {
    InputFile() : path("/tmp/vyx-settings-fuzz-" + std::to_string(getpid()) + ".txt") {}
    ~InputFile() { std::remove(path.c_str()); }
    const std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static regtest::TestKavelLib lib(regtest::mapText(regtest::accessRegs()));
    static InputFile input;
    regtest::writeFile(input.path, std::string(reinterpret_cast<const char*>(data), size));
    lib.LoadConfigFile(input.path.c_str(), 0.0);
    return 0;
}
