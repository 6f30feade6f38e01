// The layer's internal card interface: what stands behind a device-node path. A card (the
// simulated one, or a test's own) implements CardBackend; AxiStreamDma, AxiMemMap and the
// driver calls of TarvikDriver.h reach it through CardRegistry.
#ifndef KAVEL_HARDWARE_AXI_CARD_BACKEND_H
#define KAVEL_HARDWARE_AXI_CARD_BACKEND_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "TarvikDriver.h"
#include "kavel/interfaces/stream/Frame.h"
#include "kavel/interfaces/stream/Pool.h"

namespace kavel {
namespace hardware {
namespace axi {

// Where a card hands the frames it receives on one opened destination: the queue of that
// channel's receive thread. Made by the layer, held by the card.
class ChannelSink {
  public:
    virtual ~ChannelSink();
    // Queues frame without blocking; any thread may call it. False when the channel is closed
    // or its queue is full: the frame is dropped and the card counts it.
    virtual bool pushFrame(interfaces::stream::FramePtr frame) = 0;
};
using ChannelSinkPtr = std::shared_ptr<ChannelSink>;

// One opened destination of a card, made by the card; destroying it closes the destination.
class CardChannel {
  public:
    virtual ~CardChannel();
    // Writes frame to the destination (the layer's channel got it from a stream master).
    // May answer at once, through the sink, on the calling thread; must not wait for the
    // channel's receive thread. Throws GeneralError when the card refuses the frame.
    virtual void writeFrame(interfaces::stream::FramePtr frame) = 0;
};
using CardChannelPtr = std::shared_ptr<CardChannel>;

// A card behind one device-node path. Every call may come from any thread.
class CardBackend {
  public:
    virtual ~CardBackend();

    // The card's DMA buffer pool: the card makes every frame it delivers from it (an empty
    // pool means the frame is dropped and counted), and frames requested of a channel for
    // sending come from it too.
    virtual interfaces::stream::PoolPtr pool() = 0;

    // Opens destination dest (lane << 8 | channel). From now on the frames the card has for
    // dest go to sink, replacing the sink of an earlier channel of dest that is still open:
    // the newest channel receives. Throws GeneralError when the destination cannot open.
    virtual CardChannelPtr openChannel(uint32_t dest, ChannelSinkPtr sink) = 0;

    // One transaction of the register window, done before it returns: size bytes at
    // address, type interfaces::memory::Read or Write (Post and Verify as Write and Read),
    // data read into or written from data. Returns an interfaces::memory result code
    // (Success, TimeoutError, BusError, ReadOnlyError, AddressError, ...).
    virtual uint32_t regTransaction(uint64_t address, uint32_t size, uint32_t type,
                                    uint8_t *data) = 0;

    // Serves tarvikOpen on the card's node: false when the node will not open. Channels and
    // the register window do not depend on it. Every open is allowed unless overridden.
    virtual bool openNode();

    // Serves axiVersionGet on the card's node: fills version, false on failure.
    virtual bool readVersion(AxiVersion &version) = 0;

    // The process is ending: end the card's own threads. Called once, after every channel's
    // receive thread has ended; the card may still be called afterwards and must not hang.
    virtual void stop();
};
using CardBackendPtr = std::shared_ptr<CardBackend>;

// Makes the card behind path, or gives null when it has none for that path.
using CardProvider = std::function<CardBackendPtr(const std::string &path)>;

// Which card stands behind which path. A card attached to a path wins; otherwise the
// providers are asked in the order they were added and the first card given is kept for the
// path. A library that offers cards adds its provider from a static initialiser, so that
// linking it is enough (the library must then be linked whole, e.g. as an object library).
class CardRegistry {
  public:
    static void addProvider(CardProvider provider);
    // Puts card behind path, replacing the one there; channels already open keep theirs.
    static void attach(const std::string &path, CardBackendPtr card);
    // Takes away the card behind path (the next find asks the providers again).
    static void detach(const std::string &path);
    // The card behind path, or null.
    static CardBackendPtr find(const std::string &path);
};

}  // namespace axi
}  // namespace hardware
}  // namespace kavel

#endif
