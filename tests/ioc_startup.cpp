// The stand-alone IOC runs iocBoot/iocSim/st.cmd to its end against the simulated card: bring-up,
// camera and serial ports, registers from the shell, the camera asked over its serial line.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"

namespace {

const char *const dumpFile = "KAVEL0-writable.txt";

std::string readFile(const char *path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first line that reads as a failure, or an empty text ("Feb[n] not ready." belongs to the
// FPGA reload and is not one, nor asynReport's "Timestamp: <undefined>" of a port never stamped).
std::string firstErrorLine(const std::string &out)
{
    static const char *const markers[] = {"error", "fail", "not found", "timeout", "invalid",
                                          "unknown", "undefined", "cannot", "ERR\\r"};
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "  Timestamp: <undefined>")
            continue;
        std::string lower;
        for (char c : line)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const char *marker : markers)
            if (lower.find(marker) != std::string::npos || line.find(marker) != std::string::npos)
                return line;
    }
    return "";
}

}  // namespace

TEST(IocStartup, RunsTheSimulatedStartupScriptToItsEndWithoutAnErrorLine)
{
    std::remove(dumpFile);
    ChildResult result = runChild({VYX_IOC_EXE, VYX_IOC_SCRIPT});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(0, result.termSignal);
    EXPECT_EQ("", result.err);
    EXPECT_EQ("", firstErrorLine(result.out));

    // Each line as the IOC prints it; they appear in this order.
    const char *const expected[] = {
        "vyxCamlink simulated IOC\n",
        "KAVEL_ADDR_MAP parsed successfully\n",
        "Configured for QUOR-I timing\n",
        "vyxKavelLib::LoadConfigFile: Read 52 values from db/defaults_QUOR-I.txt\n",
        "VyxCamlink vyxCamlink::ConnectCamera: VYX Framegrabber CAM0 connected!\n",
        "asynVyxClSerial::ConnectCamSerial: connected in thread _main_ ...\n",
        "UInt32: ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad: 0\n",
        "\nClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad: 305419896\n",
        "VYXSIM-CAM rev 1.0\\r\n",
        "OK\\r\n",
        "VYXSIM-CAM lane 0 sh=0 ga=0 tm=1\\r\n",
        "\tKavel KAVEL0 is installed on board 0 Lane 0\n",
        "\tCamera CAM0 is installed on board 0 Lane 0\n",
        "VYX Framegrabber port CAM0: Connected\n",
        "vyxClSerial port SER0: Connected\n",
        "kavelDev::ExitHook\n",
    };
    size_t from = 0;
    for (const char *line : expected) {
        size_t at = result.out.find(line, from);
        EXPECT_NE(std::string::npos, at) << "missing after offset " << from << ": " << line;
        if (at != std::string::npos)
            from = at + std::string(line).size();
    }

    // The writable-only dump holds the value just set and leaves the read-only registers out.
    std::string dump = readFile(dumpFile);
    EXPECT_NE(std::string::npos,
              dump.find("ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad = 305419896\n"));
    EXPECT_EQ(std::string::npos, dump.find("ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.FpgaVersion"));
    std::remove(dumpFile);
}
