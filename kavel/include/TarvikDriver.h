// User interface of the tarvik DMA driver: the device node and its version record.
#ifndef TARVIK_DRIVER_H
#define TARVIK_DRIVER_H

#include <cstddef>
#include <cstdint>

// The version record that the driver fills for the version request (little-endian, no padding).
struct AxiVersion {
    uint32_t firmwareVersion;
    uint32_t scratchPad;
    uint32_t upTimeCount;
    uint8_t fdValue[8];
    uint32_t userValues[64];
    uint32_t deviceId;
    uint8_t gitHash[160];
    uint8_t dnaValue[16];
    char buildString[256];
};

static_assert(sizeof(AxiVersion) == 712, "AxiVersion is 712 bytes");
static_assert(offsetof(AxiVersion, firmwareVersion) == 0, "AxiVersion layout");
static_assert(offsetof(AxiVersion, scratchPad) == 4, "AxiVersion layout");
static_assert(offsetof(AxiVersion, upTimeCount) == 8, "AxiVersion layout");
static_assert(offsetof(AxiVersion, fdValue) == 12, "AxiVersion layout");
static_assert(offsetof(AxiVersion, userValues) == 20, "AxiVersion layout");
static_assert(offsetof(AxiVersion, deviceId) == 276, "AxiVersion layout");
static_assert(offsetof(AxiVersion, gitHash) == 280, "AxiVersion layout");
static_assert(offsetof(AxiVersion, dnaValue) == 440, "AxiVersion layout");
static_assert(offsetof(AxiVersion, buildString) == 456, "AxiVersion layout");

// The ioctl request number of the version request.
constexpr unsigned long AXI_VERSION_GET = 0x1200;

// Opens the device node read/write; a node served by a simulated card gets a real descriptor
// too. Negative on failure.
int tarvikOpen(const char *path);

// The version request: fills *version; negative on failure.
int axiVersionGet(int fd, AxiVersion *version);

// Closes a descriptor from tarvikOpen.
int tarvikClose(int fd);

#endif
