// The driver calls: the operating system's open, ioctl and close, except on the nodes that a
// card of the layer serves, where that card answers the open and the version request.
#include "TarvikDriver.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "kavel/hardware/axi/CardBackend.h"

namespace {

using kavel::hardware::axi::CardBackendPtr;

struct Nodes {
    std::mutex mtx;
    std::map<int, CardBackendPtr> cards;
};

Nodes &nodes() {
    static Nodes *shared = new Nodes;  // descriptors may be closed during static destruction
    return *shared;
}

CardBackendPtr cardOf(int fd) {
    std::lock_guard<std::mutex> guard(nodes().mtx);
    auto it = nodes().cards.find(fd);
    return it == nodes().cards.end() ? nullptr : it->second;
}

}  // namespace

int tarvikOpen(const char *path) {
    if (!path) return -1;
    CardBackendPtr card = kavel::hardware::axi::CardRegistry::find(path);
    if (!card) return ::open(path, O_RDWR | O_CLOEXEC);
    if (!card->openNode()) {
        errno = ENXIO;
        return -1;
    }
    // A real descriptor number for the served node, so that closing it is ordinary.
    int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    std::lock_guard<std::mutex> guard(nodes().mtx);
    nodes().cards[fd] = card;
    return fd;
}

int axiVersionGet(int fd, AxiVersion *version) {
    if (!version || fd < 0) return -1;
    if (CardBackendPtr card = cardOf(fd)) {
        AxiVersion filled{};
        if (!card->readVersion(filled)) return -1;
        filled.buildString[sizeof filled.buildString - 1] = '\0';
        *version = filled;
        return 0;
    }
    return ::ioctl(fd, AXI_VERSION_GET, version);
}

int tarvikClose(int fd) {
    {
        std::lock_guard<std::mutex> guard(nodes().mtx);
        nodes().cards.erase(fd);
    }
    return ::close(fd);
}
