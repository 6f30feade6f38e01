// Memory transaction types, transaction results and variable value models.
#ifndef KAVEL_INTERFACES_MEMORY_CONSTANTS_H
#define KAVEL_INTERFACES_MEMORY_CONSTANTS_H

#include <cstdint>

namespace kavel {
namespace interfaces {
namespace memory {

// Transaction types.
const uint32_t Read = 0x1;
const uint32_t Write = 0x2;
const uint32_t Post = 0x3;
const uint32_t Verify = 0x4;

// Transaction results.
const uint32_t Success = 0;
const uint32_t TimeoutError = 1;
const uint32_t BusError = 2;
const uint32_t ReadOnlyError = 3;
const uint32_t AddressError = 4;
const uint32_t SizeError = 5;
const uint32_t ProtocolError = 6;
const uint32_t StoppedError = 7;

// Text of a transaction result ("Unknown error" for codes not listed).
const char *resultText(uint32_t result);

// Value models of a variable.
const uint32_t PyFunc = 0;
const uint32_t Bytes = 1;
const uint32_t UInt = 2;
const uint32_t Int = 3;
const uint32_t Bool = 4;
const uint32_t String = 5;
const uint32_t Float = 6;
const uint32_t Double = 7;
const uint32_t Fixed = 8;
const uint32_t Custom = 128;

}  // namespace memory
}  // namespace interfaces
}  // namespace kavel

#endif
