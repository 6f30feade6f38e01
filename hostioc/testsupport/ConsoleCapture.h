// Captures what is written to descriptors 1 and 2 while it lives, each as one text in order:
//     ConsoleCapture cap;  ...;  std::string out = cap.stdoutText(), err = cap.stderrText();
// The first read (or stop()) ends it on the capturing thread, after errlogFlush(). With
// SplitThreadStdout, that thread's epicsGetStdout() goes to threadStdoutText() instead.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "MemoryFile.h"

class ConsoleCapture {
public:
    enum Mode { Descriptors, SplitThreadStdout };

    explicit ConsoleCapture(Mode mode = Descriptors);
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    void stop();
    const std::string &stdoutText();
    const std::string &stderrText();
    const std::string &threadStdoutText();

private:
    // One standard descriptor switched to a memory file, and back.
    class Redirect {
    public:
        Redirect(int fd, const char *name);
        void restore();
        const std::string &text() const { return m_text; }

    private:
        int m_fd;
        MemoryFile m_file;
        int m_savedFd;
        std::string m_text;
    };

    static void flushAll();

    Redirect m_stdout;
    Redirect m_stderr;
    std::unique_ptr<MemoryFile> m_pThreadFile;
    FILE *m_pThreadStdout = nullptr;
    std::string m_threadText;
    bool m_fRunning = true;
};
