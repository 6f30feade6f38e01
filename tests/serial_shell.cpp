// The serial port from the IOC shell: vyxClSerialConfig and its variables, then a camera
// dialogue through asyn's asynOctet commands.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include <iocsh.h>
#include <libComRegister.h>

#include <kavel/sim/Card.h>

#include "asynVyxClSerial.h"
#include "serial_support.h"

// Drives the serial port only through shell command lines and compares the exact console text they
// produce. Commands are registered once for the suite, run executes one line and returns what it
// printed, and the cards are destroyed after each test. The DEBUG variables are process-wide and
// are not put back between tests, so a test that counts on their starting values needs a process
// where nothing has changed them yet.
extern "C" void serialShellRegister(void);

namespace {

using kavel::sim::Card;

class SerialShell : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        libComRegister();
        serialShellRegister();
    }
    void SetUp() override { clSerialSlaveDebug = 0; }
    void TearDown() override { Card::destroyAll(); }

    static std::string run(const std::string& command, std::string* pErrors = nullptr)
    {
        // The capture has to exist before the command runs, and both texts are taken while it is
        // still alive.
        ConsoleCapture console;
        iocshCmd(command.c_str());
        if (pErrors)
            *pErrors = console.stderrText();
        return console.stdoutText();
    }
};

TEST_F(SerialShell, VariablesStartAtTheirDefaults)
{
    EXPECT_EQ(run("var DEBUG_VYXCL_SER"), "DEBUG_VYXCL_SER = 2\n");
    EXPECT_EQ(run("var DEBUG_VYXCL_MASKBIT7"), "DEBUG_VYXCL_MASKBIT7 = 1\n");
    // The assignment goes through the shell and is checked on the C++ variable, which shows that
    // both names reach the same storage.
    run("var DEBUG_VYXCL_SER 0");
    EXPECT_EQ(DEBUG_VYXCL_SER, 0);
}

TEST_F(SerialShell, DialogueThroughAsynOctetCommands)
{
    run("var DEBUG_VYXCL_SER 0");
    run("var DEBUG_VYXCL_MASKBIT7 0");
    EXPECT_EQ(run("vyxClSerialConfig SHL0 0 2 simcam Base"), "");
    ASSERT_TRUE(asynVyxClSerial::ClSerialFindByName("/dev/tarvik_0"));
    EXPECT_EQ(run("asynOctetConnect CAM SHL0 0 1 100"), "");

    struct Step {
        const char* command;
        const char* output;
    };
    // Each read asks for the exact reply length, carriage return included, so it ends by count
    // (reason 0x1) and not by time-out: "VYXSIM-CAM rev 1.0" is 18 characters plus one makes 19.
    // Only the first write reports a flush, even at debug level 0.
    const Step steps[] = {
        {"asynOctetWrite CAM 'ID\\r'", "asynVyxClSerial::writeOctet: Flushed 0 bytes\n"},
        {"asynOctetRead CAM 19", "eomReason 0x1\nVYXSIM-CAM rev 1.0\\r\n"},
        {"asynOctetWrite CAM 'GA17\\r'", ""},
        {"asynOctetRead CAM 3", "eomReason 0x1\nOK\\r\n"},
        {"asynOctetWrite CAM 'TM1\\r'", ""},
        {"asynOctetRead CAM 3", "eomReason 0x1\nOK\\r\n"},
        {"asynOctetWrite CAM '?\\r'", ""},
        {"asynOctetRead CAM 34", "eomReason 0x1\nVYXSIM-CAM lane 2 sh=0 ga=17 tm=1\\r\n"},
    };
    for (const Step& step : steps)
        EXPECT_EQ(run(step.command), step.output) << step.command;

    std::string errors;
    // The dialogue has consumed every reply, so this read finds nothing; the failure shows on
    // stderr while stdout stays empty.
    EXPECT_EQ(run("asynOctetRead CAM 10", &errors), "");
    EXPECT_NE(errors.find("Error reading"), std::string::npos) << errors;
}

TEST_F(SerialShell, UnaskedBytesAndMaskingThroughAsynOctetCommands)
{
    run("var DEBUG_VYXCL_SER 0");
    EXPECT_EQ(run("vyxClSerialConfig SHL1 0 1 simcam Base"), "");
    EXPECT_EQ(run("asynOctetConnect CAM SHL1 0 2 100"), "");
    ASSERT_TRUE(Card::get(0)->injectSerial(1, std::string(1500, 'z')));
    // All 1500 characters must be queued before the write, or its flush would count fewer and the
    // rest would mix with the reply.
    ASSERT_TRUE(waitReceiveThreadsIdle(1));
    EXPECT_EQ(run("asynOctetWrite CAM 'ID\\r'"), "asynVyxClSerial::writeOctet: Flushed 1500 bytes\n");

    // The reminders come with the first read only; the later read expects none. Their line numbers
    // are matched as a pattern because edits to the driver move them.
    const std::regex reminders("asynVyxClSerial::readOctet: Revisit line [0-9]+ hack to mask off bit 7\n"
                               "asynVyxClSerial::readOctet: Revisit line [0-9]+ hack to mask off bit 7\n"
                               "eomReason 0x1\nVYXSIM-CAM rev 1.0\\\\r\n");
    const std::string first = run("asynOctetRead CAM 19");
    EXPECT_TRUE(std::regex_match(first, reminders)) << first;

    ASSERT_TRUE(Card::get(0)->injectSerial(1, std::string(10, '\xff')));
    ASSERT_TRUE(waitReceiveThreadsIdle(1));
    // Octal 377 is 0xff and 177 is 0x7f, so bit 7 is cleared in the bytes at index 3 to 7 and kept
    // in the other five.
    EXPECT_EQ(run("asynOctetRead CAM 10"),
              "eomReason 0x1\n\\377\\377\\377\\177\\177\\177\\177\\177\\377\\377\n");
}

} // namespace
