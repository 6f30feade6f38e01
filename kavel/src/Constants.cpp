// Texts of the memory transaction results.
#include "kavel/interfaces/memory/Constants.h"

namespace kavel {
namespace interfaces {
namespace memory {

// Maps a transaction result to a fixed text for error messages, as Block::setValue does. The texts
// are string literals, so callers must not free them, and an unlisted code still gives a usable
// string rather than null.
const char *resultText(uint32_t result) {
    switch (result) {
        case Success: return "Success";
        case TimeoutError: return "Timeout";
        case BusError: return "Bus error";
        case ReadOnlyError: return "Write to a read-only register";
        case AddressError: return "Address error";
        case SizeError: return "Size error";
        case ProtocolError: return "Protocol error";
        case StoppedError: return "Interface stopped";
        default: return "Unknown error";
    }
}

}  // namespace memory
}  // namespace interfaces
}  // namespace kavel
