// The register protocol engine of one lane: memory transactions carried as request frames
// and completed by response frames, matched by transaction id.
//
// Frame format, version 3, little-endian; one transaction per frame, request and response
// alike begin with the same 20-byte header:
//
//   bytes  0-3   transaction id (never 0)
//   byte   4     type: 1 read, 2 write, 3 post (a write), 4 verify (a read)
//   byte   5     protocol version, 3
//   byte   6     request: 0; response: result (interfaces::memory Success, TimeoutError,
//                BusError, ReadOnlyError, AddressError, SizeError, ...)
//   byte   7     0
//   bytes  8-15  address
//   bytes 16-19  size in bytes
//   bytes 20-    request of a write or post: the size bytes to write;
//                response of a read or verify with result 0: the size bytes read;
//                nothing otherwise.
//
// A transaction of more than MaxSize bytes fails with SizeError without a request.
// A response completes the pending transaction of its id when its type, address and size
// are those of the request and its length is exactly what the table above says; any other
// frame, or one for an id not pending (a late answer after a time-out), is dropped and counted.
#ifndef KAVEL_PROTOCOLS_WBX_WBXV3_H
#define KAVEL_PROTOCOLS_WBX_WBXV3_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "kavel/interfaces/memory/Slave.h"
#include "kavel/interfaces/stream/Master.h"
#include "kavel/interfaces/stream/Slave.h"

namespace kavel {
namespace protocols {
namespace wbx {

class WbxV3;
using WbxV3Ptr = std::shared_ptr<WbxV3>;

// The header of a request or response frame.
struct WbxV3Header {
    uint32_t id = 0;
    uint8_t type = 0;
    uint8_t version = 0;
    uint8_t result = 0;
    uint64_t address = 0;
    uint32_t size = 0;
};

// A memory slave for register blocks, a stream master for its requests and a stream slave
// for the responses.
class WbxV3 : public interfaces::memory::Slave,
              public interfaces::stream::Master,
              public interfaces::stream::Slave {
  public:
    static constexpr uint32_t HeaderSize = 20;
    static constexpr uint8_t ProtocolVersion = 3;
    static constexpr uint32_t MaxSize = 0x10000;

    static WbxV3Ptr create();
    WbxV3();
    ~WbxV3() override;

    // Time a transaction waits for its response (0.5 s at start).
    void setTimeout(double seconds);
    double getTimeout() const;

    // Sends the request frame; the transaction completes on the receive thread when its
    // response arrives, or fails at its deadline.
    void doTransaction(interfaces::memory::TransactionPtr tran) override;
    void cancelTransaction(const interfaces::memory::TransactionPtr &tran) override;

    // A response frame.
    void acceptFrame(interfaces::stream::FramePtr frame) override;

    // Fails every pending and later transaction and lets the attached slaves go.
    void stop() override;

    // Response frames dropped as malformed or unmatched.
    uint64_t droppedCount() const;
    uint32_t pendingCount() const;

    // Reads the header at the start of frame's payload; false when the payload is shorter.
    static bool readHeader(const interfaces::stream::FramePtr &frame, WbxV3Header &header);
    // Writes header at the start of frame's payload, which must hold HeaderSize bytes.
    static void writeHeader(const interfaces::stream::FramePtr &frame, const WbxV3Header &header);

  private:
    void fail(const interfaces::memory::TransactionPtr &tran, uint32_t result);
    void drop();

    mutable std::mutex mtx_;
    std::map<uint32_t, interfaces::memory::TransactionPtr> pending_;
    std::atomic<int64_t> timeoutUs_;
    std::atomic<uint64_t> dropped_;
    bool stopped_;
};

}  // namespace wbx
}  // namespace protocols
}  // namespace kavel

#endif
