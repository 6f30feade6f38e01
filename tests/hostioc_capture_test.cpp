// Console capture: descriptors 1 and 2 in the order written, errlog's queued copy flushed,
// and the capturing thread's redirectable stdout told apart on request.
#include <unistd.h>

#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "ConsoleCapture.h"
#include "epicsStdio.h"
#include "epicsThread.h"
#include "errlog.h"

// Checks that a capture takes in stdio, iostream, raw descriptor writes and EPICS output alike.
// Each test opens a capture, writes by several routes and compares the texts; reading the first
// text ends the capture.
TEST(HostiocCapture, CapturesBothDescriptorsInTheOrderWritten)
{
    ConsoleCapture cap;
    fprintf(stdout, "one ");
    // Bypasses the stdio buffer, so the order holds only if "one " has already left it.
    ASSERT_EQ(4, write(STDOUT_FILENO, "two ", 4));
    std::cout << "three" << std::endl;
    fprintf(stderr, "e1 ");
    ASSERT_EQ(3, write(STDERR_FILENO, "e2\n", 3));
    epicsStdoutPrintf("four\n");
    EXPECT_EQ("one two three\nfour\n", cap.stdoutText());
    EXPECT_EQ("e1 e2\n", cap.stderrText());
}

TEST(HostiocCapture, ErrlogFromAThreadThatMayNotBlockIsFlushedIntoStderr)
{
    ConsoleCapture cap;
    errlogPrintf("from the shell thread\n");
    std::thread([] {
        // Makes errlog leave the console copy to its own thread, so the text may still be queued
        // when the join returns; reading the capture has to flush it.
        epicsThreadSetOkToBlock(0);
        errlogPrintf("from a record thread\n");
    }).join();
    EXPECT_EQ("from the shell thread\nfrom a record thread\n", cap.stderrText());
    EXPECT_EQ("", cap.stdoutText());
}

TEST(HostiocCapture, SplitsTheCapturingThreadsRedirectableStdout)
{
    ConsoleCapture cap(ConsoleCapture::SplitThreadStdout);
    epicsStdoutPrintf("redirectable\n");
    fprintf(epicsGetStdout(), "also redirectable\n");
    // The redirection belongs to the capturing thread alone, so this line counts as process
    // output.
    std::thread([] { epicsStdoutPrintf("other thread\n"); }).join();
    ASSERT_EQ(8, write(STDOUT_FILENO, "process\n", 8));
    EXPECT_EQ("redirectable\nalso redirectable\n", cap.threadStdoutText());
    EXPECT_EQ("other thread\nprocess\n", cap.stdoutText());
}

TEST(HostiocCapture, EndsAtTheFirstReadAndRestoresTheDescriptors)
{
    ConsoleCapture cap;
    printf("inside\n");
    EXPECT_EQ("inside\n", cap.stdoutText());
    // Opened while the first capture still exists; that one must already have given the
    // descriptors back.
    ConsoleCapture after;
    printf("after\n");
    EXPECT_EQ("after\n", after.stdoutText());
    EXPECT_EQ("inside\n", cap.stdoutText());
}
