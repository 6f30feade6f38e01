// Helpers of the serial tests: feeding frames to a receive endpoint as a channel does, and
// waiting for a reader or a receive thread to block.
#include "serial_support.h"

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <kavel/interfaces/stream/Helpers.h>

namespace stream = kavel::interfaces::stream;

// Gives the tests control over when characters arrive and a way to know that a thread has gone to
// sleep. The feeder copies a payload into a pool frame and sends it through a master with one
// slave attached. The wait functions poll the kernel's per-thread files under /proc/self/task
// every millisecond, for at most 30 seconds, so they work on Linux only and need no hook in the
// code under test.
FrameFeeder::FrameFeeder(stream::SlavePtr slave, uint32_t bufferSize)
    : m_pMaster(stream::Master::create())
    , m_pPool(stream::Pool::create(bufferSize, 4096))
{
    m_pMaster->addSlave(slave);
}

void FrameFeeder::send(const std::vector<uint8_t>& payload)
{
    const uint32_t size = uint32_t(payload.size());
    stream::FramePtr frame = m_pPool->acceptReq(size, true);
    // Throwing makes the test fail here rather than later on characters that were never sent.
    if (!frame)
        throw std::runtime_error("FrameFeeder: pool has no frame");
    frame->setPayload(size);
    stream::FrameIterator it = frame->begin();
    stream::toFrame(it, size, payload.data());
    m_pMaster->sendFrame(frame);
}

void FrameFeeder::sendChars(const std::string& chars)
{
    std::vector<uint8_t> payload;
    // Taken as unsigned so that 0xff stays 255. "ab" becomes the bytes 61 00 00 00 62 00 00 00 in
    // hexadecimal.
    for (unsigned char c : chars)
        payload.insert(payload.end(), {c, 0, 0, 0});
    send(payload);
}

pid_t currentThreadId()
{
    // The kernel's id is needed because it names the thread's directory under /proc; a std::thread
    // id does not.
    return pid_t(syscall(SYS_gettid));
}

namespace {

// Must equal the name the receive threads carry, or none is counted and the wait runs to its
// deadline.
const char* const receiveThreadName = "kavelRx";

std::string taskFile(const std::string& task, const char* file)
{
    // A thread that has ended leaves no file, which yields an empty string here and '?' as its
    // state.
    std::ifstream in("/proc/self/task/" + task + "/" + file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

char threadState(const std::string& task)
{
    const std::string text = taskFile(task, "stat");
    // The state follows the command name, which is in parentheses and may hold blanks.
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Receive threads that have named themselves, and whether all of them sleep.
bool receiveThreadsAsleep(int nChannels)
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    int nThreads = 0;
    bool fAsleep = true;
    while (const dirent* entry = readdir(tasks)) {
        const std::string task = entry->d_name;
        if (task[0] == '.' || taskFile(task, "comm") != std::string(receiveThreadName) + "\n")
            continue;
        ++nThreads;
        if (threadState(task) != 'S')
            fAsleep = false;
    }
    closedir(tasks);
    // The count must match exactly: a thread that has not yet named itself keeps the wait going
    // instead of passing unnoticed.
    return fAsleep && nThreads == nChannels;
}

template <class Condition>
bool waitFor(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

bool waitBlocked(pid_t threadId)
{
    const std::string task = std::to_string(threadId);
    return waitFor([&task] { return threadState(task) == 'S'; });
}

bool waitReceiveThreadsIdle(int nChannels)
{
    return waitFor([nChannels] { return receiveThreadsAsleep(nChannels); });
}
