// The serial octet port against the simulated card's serial camera, called as asyn's port
// thread calls it: read end results, the write path with its input flush, bit-7 masking,
// configuration refusals, a channel that fails to open, the report and the connect wait.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <epicsThread.h>
#include <errlog.h>

#include <kavel/sim/Card.h>

#include "AsynClient.h"
#include "PrintedText.h"
#include "asynVyxClSerial.h"
#include "serial_support.h"

namespace {

using kavel::sim::Card;
using Clock = std::chrono::steady_clock;

// 19 characters. The read cases below take their maxima from this size, for example 20 for one
// byte below the maximum.
const std::string idReply = "VYXSIM-CAM rev 1.0\r";
// Idle time-out of reads that wait for a reply: generous, and short enough that a wake-up
// lost between a reader's look at the queue and its wait costs little.
const double replyTimeout = 3.0;

struct ReadResult {
    asynStatus status;
    size_t nRead;
    int eomReason;
    std::string data;
    // The byte just behind the bytes read: '\0' when a NUL was written, 'U' when untouched.
    char behind;
};

// Calls the driver's report directly, without asyn in between, so that the text is the driver's
// alone.
std::string reportText(asynVyxClSerial& port, int details)
{
    return printedText([&](FILE* fp) { port.report(fp, details); });
}

class SerialPort : public ::testing::Test
{
protected:
    // These levels and the masking switch are process-wide; a value left by another test would
    // change the printed lines or the bytes read.
    void SetUp() override
    {
        DEBUG_VYXCL_SER = 0;
        DEBUG_VYXCL_MASKBIT7 = 0;
        clSerialSlaveDebug = 0;
    }

    void TearDown() override
    {
        DEBUG_VYXCL_SER = 0;
        Card::destroyAll();
    }

    // Looks the new port up by its board's node name, not by portName. The result is null when no
    // port is registered for the board, so callers assert on it. The configuration also returns 0
    // for a port whose channel did not open.
    static asynVyxClSerialPtr configure(const char* portName, int board, int lane)
    {
        EXPECT_EQ(vyxClSerialConfig(portName, board, lane, "simcam", "Base"), 0);
        return asynVyxClSerial::ClSerialFindByName(vyxClSerialDev::nodeName(unsigned(board)));
    }

    // The buffer has one byte more than the driver is told about and is filled with 'U', so a NUL
    // written behind the data, or a byte left alone there, can be seen.
    static ReadResult read(AsynClient& client, size_t maxChars, double timeout)
    {
        std::vector<char> buffer(maxChars + 1, 'U');
        client.setTimeout(timeout);
        // 99 and -1 are values that no case expects, so an output the driver failed to set shows
        // up in the comparison.
        ReadResult result{asynSuccess, 99, -1, "", 'U'};
        result.status = client.readOctet(buffer.data(), maxChars, &result.nRead, &result.eomReason);
        // Limits the copy to the buffer even when nRead still holds 99 or is too large. It also
        // keeps n at most maxChars, which is the last valid index.
        const size_t n = std::min(result.nRead, maxChars);
        result.data.assign(buffer.data(), n);
        result.behind = buffer[n];
        return result;
    }

    // An ASSERT in here leaves only this helper, and the calling test goes on. The read asks for
    // exactly the reply's length, so it ends on the count and need not wait for silence.
    static void exchange(AsynClient& client, const std::string& command, const std::string& reply)
    {
        client.setTimeout(1.0);
        size_t nWritten = 0;
        ASSERT_EQ(client.writeOctet(command, &nWritten), asynSuccess);
        ASSERT_EQ(nWritten, command.size());
        const ReadResult result = read(client, reply.size(), replyTimeout);
        EXPECT_EQ(result.status, asynSuccess);
        EXPECT_EQ(result.data, reply);
    }
};

// A read that reaches its maximum ends with ASYN_EOM_CNT and writes no NUL. One that ends in
// silence gives ASYN_EOM_EOS with a NUL behind the data. Silence without any data is asynTimeout
// for a positive time-out only, and asynSuccess for zero or a negative one.
TEST_F(SerialPort, ReadEndResults)
{
    struct Case {
        const char* name;
        const char* command;
        size_t maxChars;
        double timeout;
        asynStatus status;
        int eomReason;
        std::string data;
        char behind;
    };
    // The cases share one port, so each has to read its whole reply, or the rest would turn up in
    // the next one. Short time-outs stand where the read must run into silence, the long one where
    // the count ends it.
    const Case cases[] = {
        {"whole reply below the maximum", "ID\r", 30, 0.3, asynSuccess, ASYN_EOM_EOS, idReply, '\0'},
        {"one byte below the maximum", "ID\r", idReply.size() + 1, 0.3, asynSuccess, ASYN_EOM_EOS, idReply, '\0'},
        {"exactly the maximum", "ID\r", idReply.size(), replyTimeout, asynSuccess, ASYN_EOM_CNT, idReply, 'U'},
        {"short reply, then silence", "SH3\r", 10, 0.3, asynSuccess, ASYN_EOM_EOS, "OK\r", '\0'},
        {"silence with a time-out", nullptr, 10, 0.1, asynTimeout, ASYN_EOM_EOS, "", '\0'},
        {"silence with time-out 0", nullptr, 10, 0.0, asynSuccess, ASYN_EOM_EOS, "", '\0'},
        {"silence with a negative time-out", nullptr, 10, -1.0, asynSuccess, ASYN_EOM_EOS, "", '\0'},
    };
    ASSERT_TRUE(configure("SER0", 0, 0));
    AsynClient client("SER0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case without a command reads from a quiet line.
        if (c.command) {
            ASSERT_EQ(client.writeOctet(c.command), asynSuccess);
        }
        const ReadResult result = read(client, c.maxChars, c.timeout);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.nRead, c.data.size());
        EXPECT_EQ(result.eomReason, c.eomReason);
        EXPECT_EQ(result.data, c.data);
        EXPECT_EQ(result.behind, c.behind);
    }
}

// A time-out of 0 means 0.2 s of silence: such a read waits, and a reply that comes meanwhile is read.
TEST_F(SerialPort, TimeOutZeroWaitsTheDefault)
{
    ASSERT_TRUE(configure("SER0", 0, 0));
    AsynClient client("SER0");
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(read(client, 10, 0.0).status, asynSuccess);
    // A little below 0.2 s, which leaves room for the granularity of the timers.
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.19);

    // 0 means that the reader has not started; it stores its thread id just before it enters the
    // read.
    std::atomic<pid_t> readerId(0);
    ReadResult result{asynError, 0, -1, "", 'U'};
    std::thread reader([&] {
        readerId = currentThreadId();
        result = read(client, 10, 0.0);
    });
    while (readerId == 0)
        std::this_thread::yield();
    // The reply may come only once the reader is really waiting. If it were queued earlier, the
    // read would find it at once, and the wait would go untested.
    EXPECT_TRUE(waitBlocked(readerId));
    EXPECT_TRUE(Card::get(0)->injectSerial(0, "OK\r"));
    // The result is a plain variable written by the reader, so it may be looked at only after the
    // join.
    reader.join();
    EXPECT_EQ(result.status, asynSuccess);
    EXPECT_EQ(result.data, "OK\r");
}

// The refusal still sets nRead and eomReason, and it leaves the buffer alone: no NUL is written,
// since there is no room for one.
TEST_F(SerialPort, ReadOfMaximumZeroIsRefused)
{
    ASSERT_TRUE(configure("SER0", 0, 0));
    AsynClient client("SER0");
    const ReadResult result = read(client, 0, 1.0);
    EXPECT_EQ(result.status, asynError);
    EXPECT_EQ(result.nRead, 0u);
    EXPECT_EQ(result.eomReason, ASYN_EOM_EOS);
    EXPECT_EQ(result.behind, 'U');
    EXPECT_EQ(client.errorMessage(), "asynVyxClSerial::readOctet: SER0 nBytesReadMax is 0! Why?\n");

    // The text never runs past the caller's buffer.
    const int size = client.user()->errorMessageSize;
    // With a size of 8 the message is cut to seven characters and its NUL, "asynVyx". The true
    // size is put back before the text is fetched.
    client.user()->errorMessageSize = 8;
    EXPECT_EQ(read(client, 0, 1.0).status, asynError);
    client.user()->errorMessageSize = size;
    EXPECT_EQ(client.errorMessage(), "asynVyx");
}

TEST_F(SerialPort, ReplyLongerThanTwentyCharactersInSeveralFrames)
{
    ASSERT_TRUE(configure("SER2", 2, 3));
    AsynClient client("SER2");
    // These three commands set the values that the "?" reply repeats as sh=3, ga=200 and tm=1.
    exchange(client, "SH3\r", "OK\r");
    exchange(client, "GA200\r", "OK\r");
    exchange(client, "TM1\r", "OK\r");
    ASSERT_EQ(client.writeOctet("?\r"), asynSuccess);
    // The reply has 35 characters, more than the 20 that one frame can carry, so the read has to
    // join frames. As 35 is below the maximum of 100, it ends after 0.5 s of silence with
    // ASYN_EOM_EOS.
    const ReadResult result = read(client, 100, 0.5);
    EXPECT_EQ(result.status, asynSuccess);
    EXPECT_EQ(result.eomReason, ASYN_EOM_EOS);
    EXPECT_EQ(result.data, "VYXSIM-CAM lane 3 sh=3 ga=200 tm=1\r");
}

TEST_F(SerialPort, FirstWriteFlushesWhatArrivedUnasked)
{
    struct Case {
        const char* name;
        size_t nUnasked;
    };
    const Case cases[] = {{"nothing waiting", 0}, {"more than the flush buffer", 1500}};
    // Each case takes a new board and port name, because a board accepts one port and only the
    // first write on a port is expected to flush.
    int board = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string portName = "SERF" + std::to_string(board);
        ASSERT_TRUE(configure(portName.c_str(), board, 1));
        AsynClient client(portName.c_str());
        if (c.nUnasked) {
            ASSERT_TRUE(Card::get(unsigned(board))->injectSerial(1, std::string(c.nUnasked, 'z')));
            // Waits until all that was injected is queued; otherwise the flush could count too few
            // bytes, and the rest would land in front of the reply. The number passed is that of
            // the ports opened so far, 1 in the first turn and 2 in the second.
            ASSERT_TRUE(waitReceiveThreadsIdle(board + 1));
        }
        ConsoleCapture console;
        ASSERT_EQ(client.writeOctet("ID\r"), asynSuccess);
        // The second write must not flush, or it could throw away the reply to the first. The
        // single "Flushed" line and the two replies read together below show that it does not.
        ASSERT_EQ(client.writeOctet("ID\r"), asynSuccess);
        EXPECT_EQ(console.stdoutText(),
                  "asynVyxClSerial::writeOctet: Flushed " + std::to_string(c.nUnasked) + " bytes\n");
        const ReadResult result = read(client, 2 * idReply.size(), replyTimeout);
        EXPECT_EQ(result.data, idReply + idReply);
        ++board;
    }
}

TEST_F(SerialPort, WriteAfterAFailedWriteFlushesAgain)
{
    asynVyxClSerialPtr port = configure("SER0", 0, 0);
    ASSERT_TRUE(port);
    AsynClient client("SER0");
    // Uses up the flush of the port's first write, so that the flush seen later can only come from
    // the failed write.
    exchange(client, "ID\r", idReply);

    ConsoleCapture console;
    // An empty pool makes the frame request fail. The three characters take one 32-bit word each,
    // hence the 12 bytes in the printed line.
    Card::get(0)->setPoolDry(true);
    size_t nWritten = 99;
    EXPECT_EQ(client.writeOctet("ID\r", &nWritten), asynError);
    EXPECT_EQ(nWritten, 0u);
    EXPECT_EQ(client.errorMessage(), "\nasynVyxClSerial::writeOctet: SER0 write error\n");
    Card::get(0)->setPoolDry(false);

    // Five characters that belong to no command. The next write has to drop them, which gives
    // "Flushed 5 bytes", or the exchange would read them in front of its reply.
    ASSERT_TRUE(Card::get(0)->injectSerial(0, "stale"));
    ASSERT_TRUE(waitReceiveThreadsIdle(1));
    exchange(client, "ID\r", idReply);
    EXPECT_EQ(console.stdoutText(), "ClSerialMaster::sendBytes: reqFrame 12 bytes failed!\n"
                                    "asynVyxClSerial::writeOctet: Flushed 5 bytes\n");
}

// Even though it would be the first write on this port, an empty one prints no flush line, and the
// read that follows finds no reply.
TEST_F(SerialPort, WriteOfNothingSendsAndFlushesNothing)
{
    ASSERT_TRUE(configure("SER0", 0, 0));
    AsynClient client("SER0");
    ConsoleCapture console;
    size_t nWritten = 99;
    EXPECT_EQ(client.writeOctet("", &nWritten), asynSuccess);
    EXPECT_EQ(nWritten, 0u);
    EXPECT_EQ(read(client, 10, 0.1).status, asynTimeout);
    EXPECT_EQ(console.stdoutText(), "");
}

TEST_F(SerialPort, WriteOnADisconnectedPortIsRefused)
{
    asynVyxClSerialPtr port = configure("SER0", 0, 0);
    ASSERT_TRUE(port);
    AsynClient client("SER0");
    exchange(client, "ID\r", idReply);
    // Closes the serial stream behind asyn's back. The driver is then called directly, so that no
    // layer above it can reconnect the port before the calls reach it.
    port->DisconnectCamSerial();

    // As asyn's port thread calls the driver: under the port lock.
    port->lock();
    size_t nWritten = 99;
    const asynStatus writeStatus = port->writeOctet(client.user(), "ID\r", 3, &nWritten);
    char buffer[8];
    size_t nRead = 99;
    int eomReason = 0;
    client.user()->timeout = 5.0;
    const asynStatus readStatus = port->readOctet(client.user(), buffer, sizeof buffer, &nRead, &eomReason);
    port->unlock();

    EXPECT_EQ(writeStatus, asynError);
    EXPECT_EQ(nWritten, 0u);
    EXPECT_EQ(client.errorMessage(), "\nasynVyxClSerial::writeOctet Error: SER0 disconnected:");
    // Reading from the closed stream looks like silence, a time-out with 0 bytes, while writing to
    // it is an error with a message.
    EXPECT_EQ(readStatus, asynTimeout);
    EXPECT_EQ(nRead, 0u);

    ASSERT_EQ(port->ConnectCamSerial(), asynSuccess);
    ConsoleCapture console;
    exchange(client, "ID\r", idReply);
    // The port had already flushed at its very first write; after the reconnect the next write
    // flushes again, here with nothing waiting.
    EXPECT_EQ(console.stdoutText(), "asynVyxClSerial::writeOctet: Flushed 0 bytes\n");
}

TEST_F(SerialPort, AsynConnectAndDisconnectRequests)
{
    ASSERT_TRUE(configure("SER0", 0, 0));
    AsynClient client("SER0");
    // These requests run the driver in the calling thread, so its name is the one expected in the
    // printed lines.
    const std::string thread = epicsThreadGetNameSelf();
    // Raised after the configuration, whose own lines are therefore not part of the expected text.
    DEBUG_VYXCL_SER = 1;
    const std::string opened = "vyxClSerialDev::connect: board 0 lane 0\n"
                               "vyxClSerialDev::connect: Created lane 0 ClSerialTx data channel\n"
                               "vyxClSerialDev::connect: Created lane 0 ClSerialRx data channel\n"
                               "vyxClSerialDev::connect: Connected lane 0 serial data channels\n"
                               "asynVyxClSerial::ConnectCamSerial: connected in thread " + thread + " ...\n";
    const std::string connecting = "asynVyxClSerial::connect: port SER0\n"
                                   "asynVyxClSerial::ConnectCamSerial: in thread " + thread + " ...\n";
    ConsoleCapture console;
    EXPECT_EQ(client.disconnect(), asynSuccess);
    EXPECT_EQ(client.errorMessage(), "asynVyxClSerial::disconnect:\n");
    // The port auto-connects: asyn connects it again right after, through the driver's connect.
    EXPECT_TRUE(client.isConnected());
    // The order matters: the stream is closed completely before the automatic connect opens it
    // again.
    EXPECT_EQ(console.stdoutText(), "asynVyxClSerial::disconnect: SER0\n"
                                    "vyxClSerialDev::disconnect: board 0 lane 0\n" + connecting + opened);

    // A new capture, so that the lines of the first disconnect and connect are not compared again.
    ConsoleCapture reconnect;
    EXPECT_EQ(client.connect(), asynSuccess);
    EXPECT_EQ(client.errorMessage(), "asynVyxClSerial::connect:\n");
    EXPECT_TRUE(client.isConnected());
    // A connect request on the connected port opens the serial stream anew.
    EXPECT_EQ(reconnect.stdoutText(), connecting +
                                      "asynVyxClSerial::ConnectCamSerial: DisconnectCamSerial is being called\n"
                                      "vyxClSerialDev::disconnect: board 0 lane 0\n" + opened);
    DEBUG_VYXCL_SER = 0;
    exchange(client, "ID\r", idReply);
}

TEST_F(SerialPort, MaskingClearsBitSevenInsideTheRead)
{
    // The switch is set before the port exists, and the first exchange shows that plain ASCII
    // replies come through unchanged.
    DEBUG_VYXCL_MASKBIT7 = 1;
    ASSERT_TRUE(configure("SER0", 0, 0));
    AsynClient client("SER0");
    ConsoleCapture console;
    exchange(client, "ID\r", idReply);
    struct Case {
        std::string reply;
        std::string masked;
    };
    // The first three and the last two bytes keep bit 7, those between lose it. Of ten bytes,
    // indexes 3 to 7 change; of six, only index 3; of five, none. In the seven-byte case 0x83
    // becomes 0x03 and 0x84 becomes 0x04.
    const Case cases[] = {
        {std::string(10, '\xff'), "\xff\xff\xff\x7f\x7f\x7f\x7f\x7f\xff\xff"},
        {std::string(6, '\xff'), "\xff\xff\xff\x7f\xff\xff"},
        {std::string(5, '\xff'), std::string(5, '\xff')},
        {"\x80\x81\x82\x83\x84\x85\x86", "\x80\x81\x82\x03\x04\x85\x86"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Card::get(0)->injectSerial(0, c.reply));
        const ReadResult result = read(client, c.reply.size(), replyTimeout);
        EXPECT_EQ(result.status, asynSuccess);
        EXPECT_EQ(result.data, c.masked);
    }
    const std::string out = console.stdoutText();
    // There are five reads but only two such lines, so each is printed once and not at every read.
    // The numbers are captured because they move with edits to the driver; just their order is
    // checked below.
    const std::regex expected("asynVyxClSerial::writeOctet: Flushed 0 bytes\n"
                              "asynVyxClSerial::readOctet: Revisit line ([0-9]+) hack to mask off bit 7\n"
                              "asynVyxClSerial::readOctet: Revisit line ([0-9]+) hack to mask off bit 7\n");
    std::smatch lines;
    ASSERT_TRUE(std::regex_match(out, lines, expected)) << out;
    EXPECT_LT(std::stoi(lines[1]), std::stoi(lines[2]));
}

TEST_F(SerialPort, SecondPortForOneBoardIsRefused)
{
    asynVyxClSerialPtr first = configure("SER0", 0, 0);
    ASSERT_TRUE(first);
    struct Case {
        const char* portName;
        int lane;
    };
    // Another name on another lane, the same name and lane again, and another name on the same
    // lane: all three are refused, because the board and not the lane decides.
    const Case cases[] = {{"SER1", 2}, {"SER0", 0}, {"SER2", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.portName);
        EXPECT_EQ(vyxClSerialConfig(c.portName, 0, c.lane, "simcam", "Base"), -1);
        // The refusal must leave the registered port in place and not swap it for a new one.
        EXPECT_EQ(asynVyxClSerial::ClSerialFindByName("/dev/tarvik_0"), first);
    }
    // The refused names must not be left behind in asyn either, where they would block a later
    // configuration.
    EXPECT_EQ(findAsynPortDriver("SER1"), nullptr);
    EXPECT_EQ(findAsynPortDriver("SER2"), nullptr);
    EXPECT_TRUE(asynVyxClSerial::IsClSerialLaneUsed(0, 0));
    EXPECT_FALSE(asynVyxClSerial::IsClSerialLaneUsed(0, 2));
    EXPECT_FALSE(asynVyxClSerial::ClSerialFindByName("/dev/tarvik_1"));
}

TEST_F(SerialPort, PortNameThatAsynAlreadyHasIsRefused)
{
    ASSERT_TRUE(configure("SER0", 0, 0));
    ConsoleCapture console;
    // Board 1 is still free, so the refusal comes from the port name alone and not from the rule
    // of one port per board.
    EXPECT_EQ(vyxClSerialConfig("SER0", 1, 0, "simcam", "Base"), -1);
    // asyn names the clash on standard output; the command's own line follows on standard error.
    EXPECT_EQ(console.stdoutText(), "asynCommon:registerDriver SER0 already registered\n"
                                    "asynPortDriver:asynPortDriver ERROR: Can't register port: SER0\n");
    // Checks that the text starts this way; the reason after the colon is left open.
    EXPECT_EQ(console.stderrText().find("vyxClSerialConfig: cannot create port SER0: "), 0u)
        << console.stderrText();
    // A port that could not be created must not occupy its board in the registry.
    EXPECT_FALSE(asynVyxClSerial::ClSerialFindByName("/dev/tarvik_1"));
}

TEST_F(SerialPort, RegistryKeepsOnePortPerBoard)
{
    asynVyxClSerialPtr first = configure("SER0", 0, 0);
    ASSERT_TRUE(first);
    // Creating the port directly avoids the refusal in vyxClSerialConfig, so that ClSerialAdd has
    // to refuse the second port itself. Its lane differs from the first one's, which shows that
    // the entry is kept by board.
    asynVyxClSerialPtr other = asynVyxClSerial::create("SERB", 0, 1);
    EXPECT_FALSE(asynVyxClSerial::ClSerialAdd(other));
    EXPECT_EQ(asynVyxClSerial::ClSerialFindByName("/dev/tarvik_0"), first);

    // Removal takes the port out of the lookup only. The pointer held here keeps the object alive,
    // so the same port can be added again.
    asynVyxClSerial::ClSerialRemove(first);
    EXPECT_FALSE(asynVyxClSerial::ClSerialFindByName("/dev/tarvik_0"));
    EXPECT_FALSE(asynVyxClSerial::IsClSerialLaneUsed(0, 0));
    EXPECT_TRUE(asynVyxClSerial::ClSerialAdd(first));
    EXPECT_EQ(asynVyxClSerial::ClSerialFindByName("/dev/tarvik_0"), first);
}

TEST_F(SerialPort, MissingArgumentsAreRefusedWithUsage)
{
    struct Case {
        const char* portName;
        const char* modelName;
        const char* clMode;
        const char* message;
    };
    // A null and an empty argument give the same message, and each case leaves one argument
    // missing. Both kinds have to be covered, since a null pointer must be caught before its text
    // is looked at.
    const Case cases[] = {
        {nullptr, "m", "Base",
         "NULL or zero length asyn portName.\nUsage: vyxClSerialConfig(portName,unit,lane,config)\n"},
        {"", "m", "Base", "NULL or zero length asyn portName.\nUsage: vyxClSerialConfig(portName,unit,lane,config)\n"},
        {"SERA", nullptr, "Base",
         "NULL or zero length config name.\nUsage: vyxClSerialConfig(portName,unit,lane,config)\n"},
        {"SERA", "", "Base", "NULL or zero length config name.\nUsage: vyxClSerialConfig(portName,unit,lane,config)\n"},
        {"SERA", "m", nullptr,
         "NULL or zero length camlink mode.\nUsage: vyxClSerialConfig(portName,unit,lane,config,mode)\n"},
        {"SERA", "m", "", "NULL or zero length camlink mode.\nUsage: vyxClSerialConfig(portName,unit,lane,config,mode)\n"},
    };
    for (const Case& c : cases) {
        ConsoleCapture console;
        EXPECT_EQ(vyxClSerialConfig(c.portName, 0, 0, c.modelName, c.clMode), -1);
        EXPECT_EQ(console.stderrText(), c.message);
    }
    // A refused command creates nothing: neither a registry entry for board 0 nor an asyn port
    // SERA.
    EXPECT_FALSE(asynVyxClSerial::ClSerialFindByName("/dev/tarvik_0"));
    EXPECT_EQ(findAsynPortDriver("SERA"), nullptr);
}

TEST_F(SerialPort, ChannelThatFailsToOpenIsNotConnectedUntilItOpens)
{
    // Lane 0 of board 1 uses destination 0 * 256 + 2 = 0x002.
    Card::get(1)->setChannelOpenFails(0x002, true);
    std::string out, err;
    asynVyxClSerialPtr port;
    {
        ConsoleCapture console;
        // The configuration still returns 0 and registers the port, so that it can connect later;
        // the failure shows in the output and in the connection state.
        port = configure("SERX", 1, 0);
        // errlog prints from a thread of its own, so its messages have to be flushed before the
        // captured text is fetched.
        errlogFlush();
        out = console.stdoutText();
        err = console.stderrText();
    }
    ASSERT_TRUE(port);
    // The device's own line must come first on standard output; what the card adds as a reason is
    // not compared.
    const std::string opened = "vyxClSerialDev::connect Error: Unable to create /dev/tarvik_1 serial data channel!  ";
    EXPECT_EQ(out.compare(0, opened.size(), opened), 0) << out;
    EXPECT_NE(err.find("asynVyxClSerial::ConnectCamSerial port SERX: serial channel of board 1 lane 0 did not open\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("vyxClSerialConfig failed for unit 1 lane 0!\n"), std::string::npos) << err;
    AsynClient client("SERX");
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(reportText(*port, 0), "vyxClSerial port SERX: Disconnected\n");

    // Each request tries the connection again, and fails while the channel will not open.
    {
        // Each attempt to connect prints again; the capture keeps those lines out of the test's
        // output.
        ConsoleCapture console;
        EXPECT_NE(client.writeOctet("ID\r"), asynSuccess);
        EXPECT_NE(read(client, 10, 0.1).status, asynSuccess);
    }
    EXPECT_FALSE(client.isConnected());

    // asyn's auto-connect tries again at most once in two seconds.
    Card::get(1)->setChannelOpenFails(0x002, false);
    {
        ConsoleCapture console;
        // Long enough for several attempts two seconds apart, and it ends the loop if the port
        // does not come back.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!client.isConnected() && std::chrono::steady_clock::now() < deadline) {
            // A request is what makes asyn try the connection again, so the loop keeps sending
            // cheap ones instead of just waiting.
            client.flushOctet();
            epicsThreadSleep(0.05);
        }
    }
    ASSERT_TRUE(client.isConnected());
    ConsoleCapture console;
    exchange(client, "ID\r", idReply);
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(reportText(*port, 0), "vyxClSerial port SERX: Connected\n");
}

TEST_F(SerialPort, ReportByDetail)
{
    asynVyxClSerialPtr port = configure("SER0", 0, 0);
    ASSERT_TRUE(port);
    const std::string first = "vyxClSerial port SER0: Connected\n";
    // "(nil)" is how glibc prints a null pointer with %p: no end-of-string handling is installed
    // on the port.
    const std::string eos = "InputEosOctet  0x(nil), len 0\nOutputEosOctet 0x(nil), len 0\n";
    EXPECT_EQ(reportText(*port, 0), first);
    const std::string one = reportText(*port, 1);
    EXPECT_EQ(one.compare(0, first.size() + eos.size(), first + eos), 0) << one;
    // The search starts behind the part already checked, so the name has to occur again in the
    // text that follows it.
    EXPECT_NE(one.find("SER0", first.size() + eos.size()), std::string::npos) << one;
    EXPECT_EQ(reportText(*port, 2).find("Warning"), std::string::npos);

    AsynClient client("SER0");
    // Tells asynManager alone that the port is disconnected. The serial stream stays open, and
    // this disagreement is what the warning is about.
    ASSERT_EQ(pasynManager->exceptionDisconnect(client.user()), asynSuccess);
    const std::string warned = reportText(*port, 2);
    const std::string warning = "Warning, vyxClSerial port SER0 thinks it's Connected, but asynManager says Disconnected\n";
    // The warning stands between the state line and the end-of-string lines.
    EXPECT_EQ(warned.compare(0, first.size() + warning.size() + eos.size(), first + warning + eos), 0) << warned;
    // The disagreement still exists, but detail 1 is too low to mention it.
    EXPECT_EQ(reportText(*port, 1).find("Warning"), std::string::npos);

    // The state line follows the driver's own stream and not what asynManager believes.
    port->DisconnectCamSerial();
    EXPECT_EQ(reportText(*port, 0), "vyxClSerial port SER0: Disconnected\n");
}

TEST_F(SerialPort, ConfigurationAtDefaultLevelsWaitsTwoSeconds)
{
    DEBUG_VYXCL_SER = 2;
    clSerialSlaveDebug = 2;
    ConsoleCapture console;
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(configure("SERW", 3, 2));
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 2.0);
    const std::string thread = epicsThreadGetNameSelf();
    // The text fixes the order of the steps: the port enters the registry before it tries to
    // connect, which is why a port whose channel fails to open can still be found by its node.
    EXPECT_EQ(console.stdoutText(),
              "vyxClSerialDev::vyxClSerialDev constructor: board 3 lane 2\n"
              "vyxClSerialDev::vyxClSerialDev constructor: devName /dev/tarvik_3\n"
              "asynVyxClSerial driver asynVyxClSerial::asynVyxClSerial constructor: port SERW\n"
              "ClSerialAdd: /dev/tarvik_3\n"
              "asynVyxClSerial::ConnectCamSerial: in thread " + thread + " ...\n"
              "vyxClSerialDev::connect: board 3 lane 2\n"
              "vyxClSerialDev::connect: Created lane 2 ClSerialTx data channel\n"
              "Creating ClSerialSlave\n"
              "vyxClSerialDev::connect: Created lane 2 ClSerialRx data channel\n"
              "vyxClSerialDev::connect: Connected lane 2 serial data channels\n"
              "asynVyxClSerial::ConnectCamSerial: connected in thread " + thread + " ...\n");
    EXPECT_EQ(console.stderrText(), "");
}

TEST_F(SerialPort, TransferLinesByLevel)
{
    asynVyxClSerialPtr port = configure("SER0", 0, 0);
    ASSERT_TRUE(port);
    AsynClient client("SER0");
    // Uses up the flush of the first write, whose line would otherwise appear in the write cases.
    exchange(client, "ID\r", idReply);
    struct Case {
        const char* name;
        int level;
        std::string reply;
        const char* written;
        std::string lines;
    };
    // The clock time differs at every run, so the expected lines are regular expressions, and
    // literal dots in them are escaped.
    const std::string timeStamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} ";
    const Case cases[] = {
        {"ASCII read, every step", 4, "OK\r", nullptr,
         "asynVyxClSerial::readOctet: SER0 Have serial lock, nBytesReadMax 3, sReadBuffer 3, timeout 3\\.000 \\.\\.\\.\n" +
             timeStamp + "asynVyxClSerial::readOctet: nAvailToRead 3\n"
             "asynVyxClSerial::readOctet: SER0 Have serial lock, reading 3 \\.\\.\\.\n"
             "vyxClSerialDev::readBytes: board 0 lane 0\n"
             "asynVyxClSerial::readOctet: SER0 Released serial lock, read 3 \\.\\.\\.\n"
             "asynVyxClSerial::readOctet: SER0 Released serial lock, Read 3, nBytesReadMax 3 \\.\\.\\.\n"
             "asynVyxClSerial::readOctet: SER0 Read 3: OK\r\n"
             "asynVyxClSerial::readOctet: returning status 0, pBuffer 'OK\r', pnRead 3, eomReason 1\n"},
        {"binary read", 3, "\x81\x82", nullptr,
         "asynVyxClSerial::readOctet: SER0 Read 2\n"
         "asynVyxClSerial::readOctet: 81 82 \n"},
        {"binary write", 3, "", "\x81\x01",
         "vyxClSerialDev::sendBytes: board 0 lane 0, sent 2 bytes\n"
         "asynVyxClSerial::writeOctet: 81 01 \n"},
        {"write entry", 4, "", "x",
         "asynVyxClSerial::writeOctet:\n"
         "vyxClSerialDev::sendBytes: board 0 lane 0, sent 1 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is completely queued before the level is raised. That makes the printed
        // nAvailToRead the full 3 and keeps the read from depending on when the frame arrives.
        if (!c.reply.empty()) {
            ASSERT_TRUE(Card::get(0)->injectSerial(0, c.reply));
            ASSERT_TRUE(waitReceiveThreadsIdle(1));
        }
        client.setTimeout(replyTimeout);
        ConsoleCapture console;
        DEBUG_VYXCL_SER = c.level;
        if (c.written) {
            EXPECT_EQ(client.writeOctet(c.written), asynSuccess);
        } else {
            // Exactly the size of the reply, so the read ends on the count: "nBytesReadMax 3" and
            // eomReason 1, which is ASYN_EOM_CNT. No room is left for a NUL, and none is written
            // in that case.
            std::vector<char> buffer(c.reply.size());
            size_t nRead = 0;
            int eomReason = 0;
            EXPECT_EQ(client.readOctet(buffer.data(), buffer.size(), &nRead, &eomReason), asynSuccess);
        }
        // Lowered again before the next turn injects its reply and waits, so that each capture
        // holds the lines of one transfer.
        DEBUG_VYXCL_SER = 0;
        const std::string out = console.stdoutText();
        // The match covers the whole output, so an additional line fails the case as well as a
        // missing one.
        EXPECT_TRUE(std::regex_match(out, std::regex(c.lines))) << out;
    }
}

TEST(SerialText, MaskBit7AndIsAscii)
{
    DEBUG_VYXCL_SER = 0;
    struct MaskCase {
        std::string in;
        std::string out;
    };
    // The same rule as in the port's read, here on the function itself: of n bytes, indexes 3 to n
    // - 3 lose bit 7. For n = 6 that is index 3 alone, and for n = 5 the range is empty.
    const MaskCase masks[] = {
        {"", ""},
        {std::string(5, '\xff'), std::string(5, '\xff')},
        {std::string(6, '\xff'), "\xff\xff\xff\x7f\xff\xff"},
        {std::string(10, '\xff'), "\xff\xff\xff\x7f\x7f\x7f\x7f\x7f\xff\xff"},
    };
    for (const MaskCase& c : masks) {
        std::string buffer = c.in;
        // For the empty string this points at the terminator, which has to stay untouched with a
        // length of 0.
        maskBit7(&buffer[0], int(buffer.size()));
        EXPECT_EQ(buffer, c.out);
    }
    // A null buffer has to be ignored even when a length comes with it; the check is that the call
    // returns.
    maskBit7(nullptr, 8);

    struct AsciiCase {
        std::string bytes;
        bool ascii;
    };
    // NUL and carriage return count as ASCII, while 0x7f, any byte with bit 7 set and an empty
    // text do not. The string with NULs is given its length of 3, since the literal would
    // otherwise end at its first byte.
    const AsciiCase texts[] = {
        {"OK\r", true}, {std::string("\0\r\0", 3), true}, {"a\x7f", false}, {"ab\x80", false}, {"", false},
    };
    for (const AsciiCase& c : texts)
        EXPECT_EQ(isAscii(c.bytes.data(), int(c.bytes.size())), c.ascii) << c.bytes;

    ConsoleCapture console;
    // Three calls give two lines: at level 1 the null pointer is reported but the non-ASCII byte
    // is not, and that one is reported at level 5.
    DEBUG_VYXCL_SER = 1;
    EXPECT_FALSE(isAscii(nullptr, 4));
    EXPECT_FALSE(isAscii("ab\x80", 3));
    DEBUG_VYXCL_SER = 5;
    EXPECT_FALSE(isAscii("ab\x80", 3));
    DEBUG_VYXCL_SER = 0;
    // The byte 0x80 is negative as a signed char and is widened with its sign before it is printed
    // in hex, hence ffffff80. Its offset counts from 0, behind "ab".
    EXPECT_EQ(console.stdoutText(), "*** isAscii: pBuf (nil), sBuf 4\n"
                                    "*** isAscii: Non ASCII character: ffffff80 at offset 2\n");
}

} // namespace
