// The registration generator: what the generated code registers from tests/hostioc/sample.dbd,
// and the generator's refusal of malformed lines.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "ConsoleCapture.h"
#include "hostDevSup.h"
#include "hostioc/sampleSupport.h"
#include "iocsh.h"
#include "link.h"
#include "registryFunction.h"
#include "subRecord.h"

// A pointer to the device table rather than the table itself, so its value can be compared
// directly with the pdset that a lookup returns.
extern "C" dset *pvar_dset_devSampleAi;
extern "C" long sampleSubroutine(subRecord *prec);

TEST(HostiocRegistration, RunsEachRegistrarOnceAndWarnsOnASecondCall)
{
    // An earlier test may have registered already. The counters read 1 either way, because a
    // repeated call does not run the registrars again.
    hostiocSampleRegister();
    EXPECT_EQ(1, sampleRegistrarCalls);
    EXPECT_EQ(1, sampleIncludedRegistrarCalls);
    // Capture starts only now, so a warning from the call above cannot mix with the one expected
    // here.
    ConsoleCapture cap;
    hostiocSampleRegister();
    EXPECT_EQ("Warning: Registration already done.\n", cap.stderrText());
    EXPECT_EQ(1, sampleRegistrarCalls);
}

TEST(HostiocRegistration, RegistersVariablesWithTheShell)
{
    registerSampleOnce();
    struct Case {
        const char *name;
        iocshArgType type;
        void *pval;
    };
    // Comparing addresses proves that the shell works on the program's own variables and not on
    // copies.
    const Case cases[] = {
        {"sampleIntVar", iocshArgInt, &sampleIntVar},
        {"sampleDoubleVar", iocshArgDouble, &sampleDoubleVar},
        {"sampleIncludedVar", iocshArgInt, &sampleIncludedVar},
    };
    for (const Case &c : cases) {
        const iocshVarDef *pdef = iocshFindVariable(c.name);
        ASSERT_NE(nullptr, pdef) << c.name;
        EXPECT_EQ(c.type, pdef->type);
        EXPECT_EQ(c.pval, pdef->pval);
    }
    EXPECT_EQ(0, iocshCmd("var sampleIntVar 12"));
    EXPECT_EQ(12, sampleIntVar);
}

TEST(HostiocRegistration, MakesDeviceTablesFindableByRecordTypeAndDtyp)
{
    registerSampleOnce();
    const char *const recordTypes[] = {"ai", "ao", "bi", "bo", "longin", "longout", "mbbi", "mbbo"};
    for (const char *recordType : recordTypes) {
        const hostDevSup *pdevSup = hostDevSupFind(recordType, "sample");
        ASSERT_NE(nullptr, pdevSup) << recordType;
        // The link type comes from the device line of the .dbd file, so it must survive into the
        // generated table.
        EXPECT_EQ(INST_IO, pdevSup->linkType);
    }
    EXPECT_EQ(pvar_dset_devSampleAi, hostDevSupFind("ai", "sample")->pdset);
    // One DTYP name can serve several record types, each with its own table, so the lookup needs
    // both parts.
    EXPECT_NE(hostDevSupFind("ai", "sample")->pdset, hostDevSupFind("ao", "sample")->pdset);
    // That DTYP exists for longin but not for ai, so a match on the name alone would be wrong.
    EXPECT_EQ(nullptr, hostDevSupFind("ai", "sample short table"));
    EXPECT_EQ(nullptr, hostDevSupFind("calc", "sample"));
}

TEST(HostiocRegistration, RegistersFunctionsThroughTheirRegistrars)
{
    registerSampleOnce();
    // Function pointers are compared in the registry's general type, the form in which they are
    // stored.
    EXPECT_EQ(reinterpret_cast<REGISTRYFUNCTION>(sampleSubroutine), registryFunctionFind("sampleSubroutine"));
}

namespace {

// A scratch directory of .dbd files for one generator run.
class GeneratorRun {
public:
    GeneratorRun()
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/hostioc_regen_XXXXXX";
        m_dir = mkdtemp(pattern);
    }
    ~GeneratorRun() { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = m_dir + "/" + name;
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the generator is started.
        std::ofstream(path) << text;
        return path;
    }
    ChildResult run(const std::string &dbd)
    {
        // The scratch directory is also the include path, so an include statement can find files
        // written by this object.
        return runChild({HOSTIOC_REGEN, "-o", m_dir + "/out.cpp", "-f", "reg", "-I", m_dir, dbd});
    }
    bool outputExists() const { return access((m_dir + "/out.cpp").c_str(), F_OK) == 0; }

private:
    std::string m_dir;
};

} // namespace

TEST(HostiocRegistration, GeneratorRefusesMalformedLinesNamingFileAndLine)
{
    struct Case {
        const char *text;
        int line;
        const char *reason;
    };
    // Lines count from 1, comments and blank lines included. A repeated device is reported at the
    // second declaration, while a block still open at the end of the file is reported at the line
    // that opened it.
    const Case cases[] = {
        {"registrar(a)\nregistrar(a b)\n", 2, "registrar needs one C identifier"},
        {"registrar(a\n", 1, "expected ')'"},
        {"# comment\n\nregistrar(a) extra\n", 3, "unexpected text after registrar"},
        {"frobnicate(x)\n", 1, "unknown statement 'frobnicate'"},
        {"variable(x, float)\n", 1, "variable type must be int or double"},
        {"device(ai, INST_IO, devX)\n", 1, "device needs four arguments"},
        {"device(ai, NO_SUCH_IO, devX, \"x\")\n", 1, "unknown link type 'NO_SUCH_IO'"},
        {"device(ai, INST_IO, devX, x)\n", 1, "device choice must be a quoted string"},
        {"device(ai, INST_IO, devX, \"x\")\ndevice(ai, INST_IO, devY, \"x\")\n", 2, "already declared at"},
        {"include \"missing.dbd\"\n", 1, "cannot find include file \"missing.dbd\""},
        {"include \"self.dbd\"\n", 1, "\"self.dbd\" includes itself"},
        {"registrar(a)\n}\n", 2, "'}' without an open block"},
        {"{\n", 1, "'{' without a menu"},
        {"menu(m) {\n  choice(a, \"A\")\n", 1, "block not closed at end of file"},
        {"\"text\"\n", 1, "expected a statement"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A new directory for each case means an output file can only come from this run.
        GeneratorRun run;
        // The name matters: one of the cases includes "self.dbd" to make the file include itself.
        std::string path = run.write("self.dbd", c.text);
        ChildResult result = run.run(path);
        EXPECT_EQ(1, result.exitCode);
        std::string where = path + ":" + std::to_string(c.line) + ": error: ";
        // Position 0 requires the located message to be the first thing on stderr, with nothing
        // printed before it.
        EXPECT_EQ(0u, result.err.find(where)) << result.err;
        EXPECT_NE(std::string::npos, result.err.find(c.reason)) << result.err;
        // A refused input must leave no output file, so a build cannot pick up a partial one.
        EXPECT_FALSE(run.outputExists());
    }
}

TEST(HostiocRegistration, GeneratorAcceptsTheSkippedStatements)
{
    GeneratorRun run;
    // Braces and # inside a quoted string, and the brace on the % line, must not count as block
    // ends or comments; otherwise the blocks would close at the wrong place and the statements
    // after them would be refused.
    std::string path = run.write("ok.dbd", "menu(m)\n{\n  choice(a, \"{ # }\")\n}\n"
                                           "recordtype(r) {\n%int x = '}';\n field(VAL, DBF_LONG) { }\n}\n"
                                           "driver(d)\nlink(l, lif)\npath \".\"\naddpath \"..\"\n");
    ChildResult result = run.run(path);
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_TRUE(run.outputExists());
}
