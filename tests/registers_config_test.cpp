// Register settings files and the front-end boards' PLL sequence of the board library, over RAM
// memory interfaces; a writable-only dump of the card's map loads back.
#include <chrono>
#include <cmath>
#include <csignal>
#include <random>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "KavelAddrMap.h"
#include "registers_access_fixture.h"

// Feeds settings files to LoadConfigFile and runs FebPllConfig on a library whose registers live
// in RAM, then compares the console text, the results and the register values. The RegistersConfig
// fixture writes each text to a file in its own temporary directory and captures what the load
// prints. RegistersPll builds on it and also changes the working directory, because the PLL
// sequence opens its settings by a relative path; febWrites turns the logged block writes back
// into register steps. The last test uses two libraries with the card's own map, one to dump and
// one to load. The function declared here is the fuzz entry point, which one test calls with
// broken input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

using namespace regtest;
namespace rim = kavel::interfaces::memory;

namespace {

const std::string kSigned = "ClinkDevRoot.ClinkPcie.Test.Signed";
const std::string kScratch = "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad";
const std::string kFebScratch = "ClinkDevRoot.ClinkFeb[0].AxiVersion.ScratchPad";
// A register whose path is as long as a token can be: 255 characters.
const std::string kLongest = "ClinkDevRoot.ClinkPcie.Test." + std::string(255 - 28, 'L');

// The extra register has a path of 28 + 227 = 255 characters, the longest that the reader takes as
// one token.
std::vector<Reg> configRegs() {
    std::vector<Reg> regs = accessRegs();
    regs.push_back({kLongest, "RW", 2, 0x10090, 0, 32});
    return regs;
}

// The delay is printed with four decimals, so callers pass it as text. The default fits the delay
// of 0.0 that load() uses.
std::string opening(const std::string& file, const char* delay = "0.0000") {
    return "vyxKavelLib::LoadConfigFile: Reading values from " + file + " w/ " + delay + " sec delay/value ...\n";
}

// The count is of entries that parsed, not of registers written: an unknown path or a refused NaN
// still counts.
std::string closing(const std::string& file, unsigned count) {
    return "vyxKavelLib::LoadConfigFile: Read " + std::to_string(count) + " values from " + file + "\n";
}

class RegistersConfig : public ::testing::Test {
  protected:
    // Lanes 0 to 3 start with their link ready. A test that needs a board that is not ready clears
    // its lane again.
    RegistersConfig() : lib(mapText(configRegs())) {
        for (unsigned lane = 0; lane < 4; ++lane) lib.setFebReady(lane, true);
    }

    // Loads content as a settings file with no pause; gives what was printed.
    Console load(const std::string& content, double delay = 0.0) {
        writeFile(file, content);
        // The status of the load is dropped here; tests that check it call capture themselves.
        return capture([&] { lib.LoadConfigFile(file.c_str(), delay); });
    }

    int64_t signedValue() { return lib.getVariable(kSigned)->getInt(-1); }
    uint64_t value(const std::string& path) { return lib.getVariable(path)->getUInt(-1); }

    // The order of these members matters: file is built from dir, and members are initialised in
    // the order of their declaration.
    TempDir dir;
    std::string file = dir.file("settings.txt");
    TestKavelLib lib;
};

TEST_F(RegistersConfig, CommentsAndBlankLinesOnly) {
    // The third line looks like an entry after its "#", yet must not count as one. The last
    // comment ends without a line feed, which must not be an error.
    Console console = load("# a comment\n\n   #another one = 5\n\t\n#last");
    EXPECT_EQ(console.out, opening(file) + closing(file, 0));
    EXPECT_EQ(console.err, "");
}

TEST_F(RegistersConfig, ValueForms) {
    struct Case {
        std::string entry;
        int64_t want;
    };
    // Numbers may be decimal, with exponent, hexadecimal or with a fraction, which an integer
    // register cuts toward zero, so -2.7 gives -2. Line feeds count as blanks between path, "="
    // and value, and a "#" ends the value even without a blank before it.
    const Case cases[] = {
        {kSigned + " = 5\n", 5},
        {kSigned + " = -3\n", -3},
        {kSigned + " = 1e3\n", 1000},
        {kSigned + " = 0x1F\n", 31},
        {kSigned + " =12\n", 12},
        {kSigned + " = -2.7\n", -2},
        {kSigned + "\n=\n  42\n", 42},
        {kSigned + " = 9 # after\n", 9},
        {kSigned + " = 8#straight after\n", 8},
        {kSigned + " = 6", 6},
        // Each format goes on from where the one before stopped: a second "=" is read by the
        // integer format, a third by the hexadecimal one.
        {kSigned + " = =7\n", 7},
        {kSigned + " = = = 0x10\n", 16},
    };
    for (const Case& c : cases) {
        // 0xabcd is none of the wanted values, so a load that writes nothing cannot pass on what
        // the previous case left.
        lib.pokeValue(kSigned, 0xabcd);
        Console console = load(c.entry);
        EXPECT_EQ(console.out, opening(file) + closing(file, 1)) << c.entry;
        EXPECT_EQ(signedValue(), c.want) << c.entry;
    }
}

TEST_F(RegistersConfig, SeveralEntriesShareLinesAndCountUnknownPaths) {
    // Four entries on four lines that do not match the entries: two share the first line and the
    // last is split over two. The unknown path prints an error, still counts, and does not stop
    // the entries after it.
    Console console = load(kSigned + " = 1 " + kScratch + " = 2\n" + "ClinkDevRoot.Nope = 3\n" + kFebScratch + " =\n4\n");
    EXPECT_EQ(console.out,
              opening(file) + "vyxKavelLib error: ClinkDevRoot.Nope not found!\n" + closing(file, 4));
    EXPECT_EQ(signedValue(), 1);
    EXPECT_EQ(value(kScratch), 2u);
    EXPECT_EQ(value(kFebScratch), 4u);
}

TEST_F(RegistersConfig, ParseErrorsSkipTheRestOfTheLine) {
    struct Case {
        std::string content;
        std::string rest;  // the text printed after "at: "
        unsigned count;
    };
    const std::string longToken(300, 'A');
    // The rest begins where the scan stopped. In the last row the path takes 255 of the 300
    // letters, "=" is expected next, and the 45 letters left are shown. In the second row the scan
    // stops at "five", and the next line loads, which gives a count of 1.
    const Case cases[] = {
        // No blank before "=": one token; the scan stops on the next line, which is skipped.
        {kSigned + "=5\n" + kScratch + " = 6\n" + kFebScratch + " = 7\n", kScratch + " = 6\n", 1},
        {kSigned + " = five\n" + kScratch + " = 6\n", "five\n", 1},
        {kSigned + " : 5\n", ": 5\n", 0},
        {kSigned + " = ", "", 0},
        // At most 255 characters of the rest are kept and shown; the next line still loads.
        {kSigned + " = " + std::string(255, 'z') + "\n", std::string(255, 'z') + "\n", 0},
        {kSigned + " = " + std::string(256, 'z') + "\n" + kFebScratch + " = 6\n", std::string(255, 'z') + "...\n", 1},
        {kSigned + " = " + std::string(300, 'z'), std::string(255, 'z') + "...", 0},
        {longToken + " = 5\n", std::string(45, 'A') + " = 5\n", 0},
    };
    for (const Case& c : cases) {
        // The "five" case loads 6 into this register, so it is cleared before each case.
        lib.pokeValue(kScratch, 0);
        Console console = load(c.content);
        // The message adds a line feed of its own after the rest. A rest that kept the one from
        // the file is therefore followed by an empty line, and one that was cut or ended with the
        // file is not.
        EXPECT_EQ(console.out, opening(file) + "vyxKavelLib::LoadConfigFile: Error parsing " + file + "\n" + "at: " +
                                   c.rest + "\n" + closing(file, c.count))
            << c.content;
    }
    EXPECT_EQ(value(kScratch), 0u);
}

TEST_F(RegistersConfig, TokenOf255CharactersIsWholeALongerOneIsCut) {
    Console console = load(kLongest + " = 5\n");
    EXPECT_EQ(console.out, opening(file) + closing(file, 1));
    EXPECT_EQ(value(kLongest), 5u);

    // The first 255 characters name the register, yet the entry fails on the 256th.
    console = load(kLongest + "X = 6\n");
    // The X is read where "=" is expected, so the entry is dropped as a whole and the register
    // keeps its 5. Taking the cut path as good would write to a register that the file does not
    // name.
    EXPECT_EQ(console.out, opening(file) + "vyxKavelLib::LoadConfigFile: Error parsing " + file + "\n" +
                               "at: X = 6\n\n" + closing(file, 0));
    EXPECT_EQ(value(kLongest), 5u);
}

// The largest resident set of this process so far, in bytes.
long peakResidentBytes() {
    // Linux gives ru_maxrss in kilobytes, hence the factor. The figure is a peak that does not
    // fall, so the difference of two calls shows growth beyond the earlier peak.
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

// Lines of many megabytes, after a parse error, in a comment and at the end without a line
// feed, arrive through a FIFO: the reader keeps only their start and loads the lines between.
TEST_F(RegistersConfig, LinesOfManyMegabytesAreSkippedInBoundedMemory) {
    // At level 3 the reader also prints comments and writes, which shows how much of the huge
    // comment it kept.
    DebugLevel level(3);
    // 16 << 20 is 16 MiB, the length of each of the three runs.
    const size_t hugeSize = 16 << 20;
    const std::string fifo = dir.file("settings.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early fails the writes, not the test
    // Opening a FIFO for writing blocks until a reader opens it, and the pipe holds far less than
    // one run. The writer therefore needs its own thread, and joins after the load has drained the
    // FIFO.
    std::thread writer([&] {
        std::FILE* fp = std::fopen(fifo.c_str(), "w");
        if (!fp) return;
        // The writer lives in the process that is being measured, so it sends one chunk of 1 MiB
        // 16 times instead of building a run of 16 MiB, which would spoil the figure.
        const std::string chunk(1 << 20, 'x');
        auto hugeRun = [&] {
            for (size_t n = 0; n < hugeSize; n += chunk.size()) std::fwrite(chunk.data(), 1, chunk.size(), fp);
        };
        std::fputs((kSigned + " = five").c_str(), fp);
        hugeRun();
        std::fputs("\n#", fp);
        hugeRun();
        std::fputs(("\n" + kScratch + " = 6\n" + kFebScratch + " = ").c_str(), fp);
        hugeRun();
        std::fclose(fp);
    });
    const long peakBefore = peakResidentBytes();
    Console console = capture([&] { lib.LoadConfigFile(fifo.c_str(), 0.0); });
    writer.join();

    // The limit is 8 MiB, half of one run, so a reader that held a whole line in memory would
    // exceed it.
    EXPECT_LT(peakResidentBytes() - peakBefore, long(hugeSize / 2));
    const std::string kept(255, 'x');
    const std::string parseError = "vyxKavelLib::LoadConfigFile: Error parsing " + fifo + "\n";
    // The kept part is 255 characters: "five" and 251 times x in the first error. The last run
    // ends with the file and not with a line feed, so its message has one line feed fewer. The
    // count is 1 for the entry between the huge lines.
    EXPECT_EQ(console.out, opening(fifo) + parseError + "at: five" + kept.substr(4) + "...\n\n" + "comment: " +
                               kept + "...\n\n" + "vyxKavelLib::writeVarPath: " + kScratch +
                               ", setValue=6, getValue=6\n" + parseError + "at: " + kept + "...\n" + closing(fifo, 1));
    EXPECT_EQ(value(kScratch), 6u);
}

TEST_F(RegistersConfig, CommentsTracedAboveTwo) {
    DebugLevel level(3);
    Console console = load("# hello world\n" + kSigned + " = 1 #tail\n#last");
    // What is printed is the rest of the line after the token that starts with "#". In "# hello
    // world" that token is "#" alone, so the words follow; "#tail" and "#last" are whole tokens,
    // so nothing is left to show. The last one has no line feed of its own.
    EXPECT_EQ(console.out, opening(file) + "comment:  hello world\n\n" + "vyxKavelLib::writeVarPath: " + kSigned +
                               ", setValue=1, getValue=1\n" + "comment: \n\n" + "comment: \n" + closing(file, 1));
}

TEST_F(RegistersConfig, DelayIsShownAndSleptAfterEveryValue) {
    std::string content = "# ten values\n";
    for (int n = 0; n < 10; ++n) content += kSigned + " = " + std::to_string(n) + "\n";
    const auto start = std::chrono::steady_clock::now();
    Console console = load(content, 0.0015);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(console.out, opening(file, "0.0015") + closing(file, 10));
    // Ten pauses of 1.5 ms make at least 15 ms. There is no upper limit, since a sleep may last
    // longer than asked.
    EXPECT_GE(elapsed.count(), 10 * 0.0015);
    // A negative delay is printed as given, and the load still finishes.
    console = load(kSigned + " = 3\n", -1.0);
    EXPECT_EQ(console.out, opening(file, "-1.0000") + closing(file, 1));
}

TEST_F(RegistersConfig, UnopenableOrUnreadableFileGoesToStandardErrorAndFails) {
    const std::string missing = dir.file("missing.txt");
    int status = 0;
    Console console = capture([&] { status = lib.LoadConfigFile(missing.c_str(), 0.0); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "LoadConfigFile error: Unable to open " + missing + "\n");

    // A directory opens, and its first read fails.
    const std::string directory = dir.path();
    // Unlike the missing file, this one gets as far as the opening and closing lines with a count
    // of 0. Only the status and standard error tell it from an empty file.
    console = capture([&] { status = lib.LoadConfigFile(directory.c_str(), 0.0); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(console.out, opening(directory) + closing(directory, 0));
    EXPECT_EQ(console.err, "LoadConfigFile error: Unable to read " + directory + "\n");

    // A good file after the two failures gives 0, so the status belongs to each call and does not
    // stick.
    writeFile(file, kSigned + " = 3\n");
    console = capture([&] { status = lib.LoadConfigFile(file.c_str(), 0.0); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(console.err, "");
}

TEST_F(RegistersConfig, NotANumberIsRefusedForIntegerRegisters) {
    lib.pokeValue(kSigned, 0xabcd);
    lib.pokeValue(kScratch, 77);
    // The number format accepts "nan" and "-nan", so both entries parse and count. The refusal
    // comes later, when the value is set, and the registers keep what was poked above.
    Console console = load(kSigned + " = nan\n" + kScratch + " = -nan\n");
    EXPECT_EQ(console.out, opening(file) + "vyxKavelLib::setVariable error: NaN is no value for " + kSigned +
                               "!\n" + "vyxKavelLib::setVariable error: NaN is no value for " + kScratch + "!\n" +
                               closing(file, 2));
    EXPECT_EQ(signedValue(), 0xabcd);
    EXPECT_EQ(value(kScratch), 77u);
}

TEST_F(RegistersConfig, BadContentNeverCrashes) {
    // The fixed seed gives the same inputs on every run, so a crash can be repeated.
    std::mt19937 random(42);
    // Chosen extremes: a token of 1 MiB, numbers with far too many digits or too large an
    // exponent, a long run of "#", signs without a path and a path without a value. The row with
    // zero bytes gives its length of 8, as the text would otherwise end at the first of them.
    std::vector<std::string> inputs = {
        std::string(1 << 20, 'x'),
        kSigned + " = " + std::string(20000, '9') + "\n",
        kSigned + " = 1e99999\n" + kSigned + " = -" + std::string(400, '1') + "\n",
        std::string("#") + std::string(100000, '#'),
        std::string("\0\0\0 = 1\n", 8),
        "= = = = = =",
        kSigned,
    };
    for (int i = 0; i < 200; ++i) {
        std::string blob(random() % 2048, '\0');
        // About one character in four comes from the six that mean something to the reader, so the
        // blobs get past the first token more often than plain random bytes would.
        for (char& c : blob) c = static_cast<char>(random() % 4 == 0 ? "=# \n0x"[random() % 6] : random());
        inputs.push_back(blob);
    }
    // The entry point uses a library and a file of its own, not those of the fixture. Its output
    // is captured and not compared; the test passes when the process survives all inputs.
    capture([&] {
        for (const std::string& input : inputs)
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    });
    SUCCEED();
}

// ---------------------------------------------------------------------------------------------

// The register write sequence on one lane's interface, as (register, value) pairs.
std::vector<std::pair<std::string, uint64_t>> febWrites(TestKavelLib& lib, unsigned lane) {
    const std::string feb = "ClinkDevRoot.ClinkFeb[" + std::to_string(lane) + "].ClinkTop";
    const std::vector<std::string> regs = {feb + ".Ch[0].CntRst", feb + ".RstPll", feb + ".CntRst",
                                           feb + ".Pll[0].PllReg"};
    std::vector<std::pair<std::string, uint64_t>> sequence;
    // Each register is taken to be 0 before the first write.
    std::map<std::string, uint64_t> last;
    for (const auto& path : regs) last[path] = 0;
    for (const auto& write : lib.ram("WBXv3[" + std::to_string(lane) + "]")->writes()) {
        // Decode each register's bits in the written block; record the ones that changed.
        for (const auto& path : regs) {
            rim::VariablePtr var = lib.getVariable(path);
            // A logged write covers a block, and several registers can lie in it; those at another
            // offset are not touched by it.
            if (var->offset() != write.first) continue;
            uint64_t value = 0;
            for (uint32_t b = 0; b < var->bitSize()[0]; ++b) {
                // Bits count from the lowest bit of the first byte: bit 10 is bit 2 of byte 1.
                // They are put together lowest first into the value.
                const uint32_t bit = var->bitOffset()[0] + b;
                value |= uint64_t((write.second[bit / 8] >> (bit % 8)) & 1) << b;
            }
            // Writing one register sends the whole block, with its neighbours' unchanged bits.
            // RstPll and the board's CntRst are therefore recorded on a change only, while the
            // other two are recorded at each write, so a repeated value shows.
            if (path == feb + ".Ch[0].CntRst" || path == feb + ".Pll[0].PllReg" || last[path] != value)
                sequence.emplace_back(path.substr(feb.size()), value);
            last[path] = value;
        }
    }
    return sequence;
}

// FebPllConfig opens cfg/ relative to the working directory, so these tests move into the
// temporary one. The destructor moves back before the base class, which owns that directory, is
// destroyed. The working directory belongs to the whole process, so such tests cannot share it
// with others in parallel threads.
class RegistersPll : public RegistersConfig {
  protected:
    RegistersPll() {
        // With a null buffer getcwd allocates the text itself, so it has to be freed once it is
        // copied.
        char* cwd = getcwd(nullptr, 0);
        savedDir = cwd;
        free(cwd);
        EXPECT_EQ(chdir(dir.path().c_str()), 0);
    }
    ~RegistersPll() override { EXPECT_EQ(chdir(savedDir.c_str()), 0); }
    std::string savedDir;
};

TEST_F(RegistersPll, BoardNotReadyTouchesNothing) {
    lib.setFebReady(1, false);
    int status = 0;
    Console console = capture([&] { status = lib.FebPllConfig(1, 85); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(console.out, "FebPllConfig: Error Feb 1 not ready!\n");
    EXPECT_EQ(console.err, "");
    // The check comes before the first step of the sequence, so not even a reset reaches the lane.
    EXPECT_EQ(lib.ram("WBXv3[1]")->writeCount(), 0u);

    // The map has no lane 4. Reading its link bit fails with an error, and the failed read is
    // treated like a board that is not ready.
    console = capture([&] { status = lib.FebPllConfig(4, 85); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(console.out,
              "vyxKavelLib::readVarPath error: ClinkDevRoot.ClinkPcie.Hsio.VyxMon[4].RxStatus.RemRxLinkReady "
              "not found!\nFebPllConfig: Error Feb 4 not ready!\n");
}

TEST_F(RegistersPll, SequenceWithItsSettingsFile) {
    ASSERT_EQ(mkdir("cfg", 0755), 0);
    // The file name is made from the arguments: lane 2 and 85 give cfg/Feb2Pll85MHz.cfg.
    writeFile("cfg/Feb2Pll85MHz.cfg", "# PLL for 85 MHz\nClinkDevRoot.ClinkFeb[2].ClinkTop.Pll[0].PllReg = 0x1234\n");
    int status = -1;
    const auto start = std::chrono::steady_clock::now();
    Console console = capture([&] { status = lib.FebPllConfig(2, 85); });
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(status, 0);
    // A second before and a second after the settings file, which adds 5 ms for its one value.
    EXPECT_GE(elapsed.count(), 2.005);
    EXPECT_EQ(console.out, "Configuring Feb[2] Pll...\nLoadConfigFile cfg/Feb2Pll85MHz.cfg...\n" +
                               opening("cfg/Feb2Pll85MHz.cfg", "0.0050") + closing("cfg/Feb2Pll85MHz.cfg", 1) +
                               "Enable Pll ClinkDevRoot.ClinkFeb[2].ClinkTop\n");
    EXPECT_EQ(console.err, "");
    // The PLL register is written while RstPll is 1, and the reset is released after that. The
    // counters are reset once the PLL is out of reset, by setting CntRst to 1 and back to 0.
    const std::vector<std::pair<std::string, uint64_t>> expected = {
        {".Ch[0].CntRst", 1}, {".Ch[0].CntRst", 0}, {".RstPll", 1}, {".Pll[0].PllReg", 0x1234},
        {".RstPll", 0},       {".CntRst", 1},       {".CntRst", 0}, {".Ch[0].CntRst", 1}};
    EXPECT_EQ(febWrites(lib, 2), expected);
}

TEST_F(RegistersPll, MissingSettingsFileStillReleasesTheReset) {
    int status = -1;
    Console console = capture([&] { status = lib.FebPllConfig(0, -5); });
    // The status stays 0 although the file cannot be opened, so the failure shows on standard
    // error alone. The -5 goes into the file name as it is.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(console.out,
              "Configuring Feb[0] Pll...\nLoadConfigFile cfg/Feb0Pll-5MHz.cfg...\n"
              "Enable Pll ClinkDevRoot.ClinkFeb[0].ClinkTop\n");
    EXPECT_EQ(console.err, "LoadConfigFile error: Unable to open cfg/Feb0Pll-5MHz.cfg\n");
    // The same steps as with a file, without the write to the PLL register: a board must not be
    // left in reset.
    const std::vector<std::pair<std::string, uint64_t>> expected = {
        {".Ch[0].CntRst", 1}, {".Ch[0].CntRst", 0}, {".RstPll", 1}, {".RstPll", 0},
        {".CntRst", 1},       {".CntRst", 0},       {".Ch[0].CntRst", 1}};
    EXPECT_EQ(febWrites(lib, 0), expected);
}

// ---------------------------------------------------------------------------------------------

// Sets every writable numeric register of the card's map to a random value that a double holds.
void randomise(TestKavelLib& lib, std::mt19937_64& random) {
    for (const auto& entry : lib.getVariableList()) {
        rim::VariablePtr var = entry.second;
        // Registers that cannot be written are left out, and so is model 5; the comparison at the
        // end of the test skips the same ones.
        if (var->mode() == "RO" || var->modelId() == 5) continue;
        // A double holds whole numbers exactly up to 53 bits, so wider registers get no more than
        // that and the value survives the way through the text.
        const uint32_t bits = var->bitTotal() < 53 ? var->bitTotal() : 53;
        const uint64_t raw = random() & ((bits >= 64) ? ~0ULL : ((1ULL << bits) - 1));
        switch (var->modelId()) {
            case 2: var->setUInt(raw, -1); break;
            // Moves the raw value into the signed range: with 8 bits, 0 to 255 becomes -128 to
            // 127.
            case 3: var->setInt(static_cast<int64_t>(raw) - (int64_t(1) << (bits - 1)), -1); break;
            case 4: var->setBool(raw & 1, -1); break;
            // Dividing by 8 gives fractions in steps of 0.125, which binary floating point holds
            // exactly.
            default: var->setDouble(static_cast<double>(raw) / 8.0, -1); break;
        }
    }
}

TEST(RegistersRoundTrip, WritableDumpLoadsBack) {
    // The size of the array counts the closing zero byte, which is not part of the map text.
    const std::string map(KAVEL_ADDR_MAP, sizeof(KAVEL_ADDR_MAP) - 1);
    TestKavelLib source(map);
    TestKavelLib target(map);
    for (unsigned lane = 0; lane < 4; ++lane) {
        source.setFebReady(lane, true);
        target.setFebReady(lane, true);
    }
    // Block copies hold the link-ready bits before any write sends a block back.
    source.readAll();
    target.readAll();
    std::mt19937_64 random(7);
    randomise(source, random);

    TempDir dir;
    const std::string dump = dir.file("writable.txt");
    Console console = capture([&] {
        source.dumpVariables(dump.c_str(), true, true, false);
        target.LoadConfigFile(dump.c_str(), 0.0);
    });
    // "rror" matches both "Error" and "error", so any message of either spelling from the dump or
    // the load fails the test.
    EXPECT_EQ(console.out.find("rror"), std::string::npos) << console.out;
    // Write-only registers are dumped as comments: loading the dump writes none of them.
    size_t compared = 0;
    size_t writeOnly = 0;
    for (const auto& entry : source.getVariableList()) {
        if (entry.second->mode() == "RO" || entry.second->modelId() == 5) continue;
        const std::string loaded = target.getVariable(entry.first)->getDumpValue(false);
        if (entry.second->mode() == "WO") {
            // The source was given random values in these registers too. The target still shows 0,
            // so the load did not write them.
            EXPECT_EQ(loaded, "# " + entry.first + " = 0\n");
            ++writeOnly;
        } else {
            // Comparing the dump texts covers every model with one check, without a read of its
            // own for each type.
            EXPECT_EQ(loaded, entry.second->getDumpValue(false));
            ++compared;
        }
    }
    // Both limits guard against a map or a filter that leaves the loop with next to nothing to
    // check.
    EXPECT_GT(compared, 10u);
    EXPECT_GT(writeOnly, 10u);
}

}  // namespace
