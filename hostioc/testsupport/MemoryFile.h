// An anonymous in-memory file that a test's output is captured into.
#pragma once

#include <string>

class MemoryFile {
public:
    explicit MemoryFile(const char *name);
    ~MemoryFile();
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    int fd() const { return m_fd; }
    // Everything written to it so far.
    std::string text() const;

private:
    int m_fd;
};
