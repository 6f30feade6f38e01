// The stand-alone IOC executable: runs a startup script with libCom's commands and a module's
// command and variable, then ends through epicsExit with its exit hooks.
#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"

TEST(HostiocIoc, RunsTheStartupScriptAndExitsThroughTheExitHooks)
{
    ChildResult result = runChild({HOSTIOC_TEST_IOC, HOSTIOC_TEST_DIR "/testIoc.cmd"});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(0, result.termSignal);
    EXPECT_EQ("", result.err);
    // iocsh echoes each script line before running it; the interactive shell's prompt follows.
    EXPECT_EQ("echo \"hostioc test IOC\"\n"
              "hostioc test IOC\n"
              "epicsEnvSet(\"HOSTIOC_LABEL\", \"from env\")\n"
              "hostiocIocShow 3 1.5 \"from env\"\n"
              "hostiocIocShow count=3 gain=1.5 label=from env level=1\n"
              "var hostiocIocLevel 4\n"
              "hostiocIocShow 5\n"
              "hostiocIocShow count=5 gain=0 label=(null) level=4\n"
              "hostiocIocAtExit first\n"
              "hostiocIocAtExit second\n"
              "epics> exit hook second\n"
              "exit hook first\n",
              result.out);
}
