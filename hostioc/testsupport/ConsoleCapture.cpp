// Descriptor-level capture of standard output and standard error into memory files.
#include "ConsoleCapture.h"

#include <unistd.h>

#include <stdexcept>

#define epicsStdioStdStreams
#define epicsStdioStdPrintfEtc
#include "epicsStdio.h"
#include "errlog.h"

ConsoleCapture::ConsoleCapture(Mode mode)
    : m_stdout((flushAll(), STDOUT_FILENO), "ConsoleCapture.stdout"), m_stderr(STDERR_FILENO, "ConsoleCapture.stderr")
{
    // Unbuffered, so that stdio and plain writes to the descriptor keep the order written.
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (mode != SplitThreadStdout)
        return;
    m_pThreadFile.reset(new MemoryFile("ConsoleCapture.thread"));
    m_pThreadStdout = fdopen(dup(m_pThreadFile->fd()), "w");
    if (!m_pThreadStdout)
        throw std::runtime_error("ConsoleCapture: fdopen failed");
    setvbuf(m_pThreadStdout, nullptr, _IONBF, 0);
    epicsSetThreadStdout(m_pThreadStdout);
}

ConsoleCapture::~ConsoleCapture()
{
    stop();
}

void ConsoleCapture::stop()
{
    if (!m_fRunning)
        return;
    m_fRunning = false;
    errlogFlush();
    flushAll();
    if (m_pThreadStdout) {
        epicsSetThreadStdout(nullptr);
        fclose(m_pThreadStdout);
        m_threadText = m_pThreadFile->text();
    }
    m_stdout.restore();
    m_stderr.restore();
    // Back to the buffering stdio gives a terminal or a file.
    setvbuf(stdout, nullptr, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
}

const std::string &ConsoleCapture::stdoutText()
{
    stop();
    return m_stdout.text();
}

const std::string &ConsoleCapture::stderrText()
{
    stop();
    return m_stderr.text();
}

const std::string &ConsoleCapture::threadStdoutText()
{
    stop();
    return m_threadText;
}

// Whatever stdio still buffers belongs to the side of the switch it was written on.
void ConsoleCapture::flushAll()
{
    fflush(epicsGetStdout());
    fflush(stdout);
    fflush(stderr);
}

ConsoleCapture::Redirect::Redirect(int fd, const char *name) : m_fd(fd), m_file(name), m_savedFd(dup(fd))
{
    if (m_savedFd < 0 || dup2(m_file.fd(), fd) < 0)
        throw std::runtime_error("ConsoleCapture: cannot redirect a standard descriptor");
}

void ConsoleCapture::Redirect::restore()
{
    dup2(m_savedFd, m_fd);
    close(m_savedFd);
    m_text = m_file.text();
}
