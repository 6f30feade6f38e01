// In-memory files (memfd): unique per test without any name on disk.
#include "MemoryFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

// Owns one memfd descriptor from construction to destruction and reads the contents back through
// it.
MemoryFile::MemoryFile(const char *name) : m_fd(memfd_create(name, MFD_CLOEXEC))
{
    if (m_fd < 0)
        throw std::runtime_error(std::string("memfd_create failed for ") + name);
}

MemoryFile::~MemoryFile()
{
    close(m_fd);
}

std::string MemoryFile::text() const
{
    std::string text;
    char buf[4096];
    off_t offset = 0;
    // pread takes its own offset, so the file position shared with duplicated descriptors, where
    // writers continue, does not move.
    for (ssize_t n; (n = pread(m_fd, buf, sizeof buf, offset)) > 0; offset += n)
        text.append(buf, static_cast<size_t>(n));
    return text;
}
