// Fuzz entry points of the framework's parsers of received frames: the batcher super-frame
// reader and the register protocol engine's response side. The suites below drive them with
// seeds and pseudo-random inputs; built with VYX_FUZZ_ENTRY set, one of them is a libFuzzer target.
#include <cstdint>
#include <cstring>
#include <vector>

#include "kavel/interfaces/memory/Constants.h"
#include "kavel/interfaces/memory/Transaction.h"
#include "kavel/interfaces/stream/Helpers.h"
#include "kavel/interfaces/stream/Pool.h"
#include "kavel/interfaces/stream/Slave.h"
#include "kavel/protocols/batcher/CoreV1.h"
#include "kavel/protocols/wbx/WbxV3.h"
#include "kavel_batcher_model.h"

namespace stream = kavel::interfaces::stream;
namespace memory = kavel::interfaces::memory;
using batcherModel::require;
using kavel::protocols::batcher::CoreV1;
using kavel::protocols::batcher::DataPtr;
using kavel::protocols::wbx::WbxV3;

int kavelFuzzBatcher(const uint8_t *data, size_t size);
int kavelFuzzWbx(const uint8_t *data, size_t size);

namespace {

// How the inputs went, so that the suites can tell that they reach both outcomes.
struct Outcomes {
    uint64_t accepted = 0;
    uint64_t refused = 0;
};
Outcomes batcherOutcomes;
Outcomes wbxOutcomes;

// Super-frames beyond this measure the pool, not the reader.
const size_t maxFrameBytes = 0x10000;

// Small buffers, not a multiple of 8, so that records and tails straddle buffers.
stream::PoolPtr smallBufferPool() {
    static stream::PoolPtr pool = stream::Pool::create(40, 2048);
    return pool;
}

std::vector<uint8_t> recordBytes(const DataPtr &record) {
    std::vector<uint8_t> bytes(record->size());
    stream::FrameIterator it = record->begin();
    require(stream::fromFrame(it, record->size(), bytes.data()) == record->size(),
            "record bytes lie inside the frame");
    return bytes;
}

// A record a receiver still holds from an earlier frame, with the bytes it must keep showing.
struct HeldRecord {
    DataPtr record;
    std::vector<uint8_t> bytes;
};

void checkRecords(const CoreV1 &core, const stream::FramePtr &frame, const uint8_t *data,
                  const batcherModel::Parsed &model) {
    require(core.count() == model.records.size(), "record count");
    require(!core.record(core.count()), "no record past the count");
    for (uint32_t i = 0; i < core.count(); ++i) {
        const DataPtr record = core.record(i);
        const batcherModel::Record &want = model.records[i];
        require(record && record->frame() == frame, "record holds its frame");
        require(record->size() == want.size && record->dest() == want.dest &&
                    record->fUser() == want.fUser && record->lUser() == want.lUser,
                "record tail fields");
        require(uint64_t(record->begin() - frame->begin()) == want.offset, "record offset");
        require(uint32_t(record->end() - record->begin()) == want.size, "record extent");
        const std::vector<uint8_t> bytes = recordBytes(record);
        require(want.size == 0 || std::memcmp(bytes.data(), data + want.offset, want.size) == 0,
                "record bytes");
    }
}

}  // namespace

// Any bytes as one super-frame, parsed by a reader that is reused from frame to frame while
// a receiver keeps a record of the frame before.
int kavelFuzzBatcher(const uint8_t *data, size_t size) {
    static CoreV1 core;
    static HeldRecord held;
    if (size > maxFrameBytes) return 0;
    stream::FramePtr frame = batcherModel::frameOf(smallBufferPool(), data, size);
    require(frame != nullptr, "pool holds a frame of every input");
    const batcherModel::Parsed model = batcherModel::parse(data, size);
    const uint64_t errorsBefore = core.errorCount();
    require(core.processFrame(frame) == model.ok, "frame parses as the framing says");
    require(core.errorCount() == errorsBefore + (model.ok ? 0 : 1), "unparsed frames counted");
    if (model.ok) require(core.sequence() == model.sequence, "sequence number");
    checkRecords(core, frame, data, model);
    ++(model.ok ? batcherOutcomes.accepted : batcherOutcomes.refused);
    if (held.record)
        require(recordBytes(held.record) == held.bytes, "a held record keeps its bytes");
    held = HeldRecord();
    if (core.count() > 0) {
        held.record = core.record(core.count() / 2);
        held.bytes = recordBytes(held.record);
    }
    return 0;
}

namespace {

struct WbxControl {
    uint32_t type;
    bool patchId;
    bool patchRequest;
    bool patchVersion;
    bool frameError;
    bool success;
};

// The first input byte: the pending transaction's type and which header fields of the
// response are made to match it (ids are unique per process and cannot be guessed).
WbxControl wbxControlOf(uint8_t c) {
    return WbxControl{1u + (c & 3u), (c & 0x04) != 0, (c & 0x08) != 0,
                      (c & 0x10) != 0, (c & 0x20) != 0, (c & 0x40) != 0};
}

void putLe(std::vector<uint8_t> &bytes, size_t at, uint64_t value, size_t n) {
    for (size_t i = 0; i < n; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

void patchResponse(std::vector<uint8_t> &bytes, const WbxControl &control,
                   const memory::Transaction &tran) {
    if (bytes.size() < WbxV3::HeaderSize) return;
    if (control.patchId) putLe(bytes, 0, tran.id(), 4);
    if (control.patchRequest) {
        bytes[4] = uint8_t(tran.type());
        putLe(bytes, 8, tran.address(), 8);
        putLe(bytes, 16, tran.size(), 4);
    }
    if (control.patchVersion) bytes[5] = WbxV3::ProtocolVersion;
    if (control.success) bytes[6] = memory::Success;
}

bool isRead(uint32_t type) { return type == memory::Read || type == memory::Verify; }

// Whether the response completes tran, as the frame format says.
bool completes(const std::vector<uint8_t> &bytes, bool frameError, const memory::Transaction &tran) {
    if (frameError || bytes.size() < WbxV3::HeaderSize) return false;
    const uint8_t *h = bytes.data();
    const uint64_t address = uint64_t(batcherModel::le32(h + 8)) |
                             uint64_t(batcherModel::le32(h + 12)) << 32;
    const bool withData = isRead(tran.type()) && h[6] == memory::Success;
    return batcherModel::le32(h) == tran.id() && h[4] == tran.type() &&
           h[5] == WbxV3::ProtocolVersion && address == tran.address() &&
           batcherModel::le32(h + 16) == tran.size() &&
           bytes.size() == WbxV3::HeaderSize + (withData ? tran.size() : 0);
}

}  // namespace

// One transaction pending, then any bytes as its response: it completes only on a response
// that fits it exactly, and any other frame is dropped and counted.
int kavelFuzzWbx(const uint8_t *data, size_t size) {
    static const std::shared_ptr<WbxV3> engine = [] {
        std::shared_ptr<WbxV3> wbx = WbxV3::create();
        wbx->addSlave(stream::Slave::create());
        wbx->setTimeout(60.0);
        return wbx;
    }();
    if (size == 0 || size > maxFrameBytes) return 0;
    const WbxControl control = wbxControlOf(data[0]);
    std::vector<uint8_t> bytes(data + 1, data + size);
    const uint32_t tranSize = bytes.size() > WbxV3::HeaderSize
                                  ? uint32_t(bytes.size() - WbxV3::HeaderSize) % 65
                                  : 4;
    std::vector<uint8_t> buffer(tranSize, 0x5A);
    memory::TransactionPtr tran =
        memory::Transaction::create(0x40 + tranSize, tranSize, buffer.data(), control.type);
    engine->doTransaction(tran);
    require(!tran->isDone() && engine->pendingCount() == 1, "transaction pending");

    patchResponse(bytes, control, *tran);
    stream::FramePtr frame = batcherModel::frameOf(smallBufferPool(), bytes.data(), bytes.size());
    require(frame != nullptr, "pool holds a frame of every input");
    if (control.frameError) frame->setError(1);
    const bool fits = completes(bytes, control.frameError, *tran);
    const uint64_t droppedBefore = engine->droppedCount();
    engine->acceptFrame(frame);

    require(tran->isDone() == fits, "only a fitting response completes the transaction");
    require(engine->droppedCount() == droppedBefore + (fits ? 0 : 1), "other frames dropped");
    if (fits) {
        require(tran->result() == bytes[6], "result byte");
        if (isRead(tran->type()) && bytes[6] == memory::Success && tranSize > 0)
            require(std::memcmp(buffer.data(), bytes.data() + WbxV3::HeaderSize, tranSize) == 0,
                    "read data");
    } else {
        engine->cancelTransaction(tran);
        tran->finish(memory::StoppedError);
    }
    require(engine->pendingCount() == 0, "nothing left pending");
    ++(fits ? wbxOutcomes.accepted : wbxOutcomes.refused);
    return 0;
}

#ifdef VYX_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return VYX_FUZZ_ENTRY(data, size);
}
#else

#include <gtest/gtest.h>

#include "FuzzInputs.h"

using fuzzInputs::Bytes;

namespace {

std::vector<Bytes> batcherSeeds() {
    using batcherModel::numberedRecord;
    using batcherModel::superFrameBytes;
    return {superFrameBytes(7, {}),
            superFrameBytes(0xBEEF, {numberedRecord(0, 16), numberedRecord(2, 301, 5)}),
            superFrameBytes(1, {numberedRecord(1, 0), numberedRecord(3, 5), numberedRecord(2, 64),
                                numberedRecord(0, 16), numberedRecord(9, 1)}),
            superFrameBytes(2, {numberedRecord(2, 0xFFF)})};
}

// A control byte (type 1 + bits 0-1; bits 2-6 make id, request fields, version, frame error,
// result) and a response of header plus data bytes.
Bytes wbxSeed(uint8_t control, uint8_t result, uint32_t dataBytes) {
    Bytes bytes(1 + WbxV3::HeaderSize + dataBytes, 0);
    bytes[0] = control;
    bytes[1 + 5] = WbxV3::ProtocolVersion;
    bytes[1 + 6] = result;
    for (uint32_t i = 0; i < dataBytes; ++i) bytes[1 + WbxV3::HeaderSize + i] = uint8_t(i * 7);
    return bytes;
}

std::vector<Bytes> wbxSeeds() {
    return {wbxSeed(0x4D, 0, 0), wbxSeed(0x4C, 0, 8), wbxSeed(0x0F, 3, 0), wbxSeed(0x5E, 0, 0),
            wbxSeed(0x4C, 0, 65), wbxSeed(0x2C, 0, 0), wbxSeed(0x08, 0, 4), wbxSeed(0x4F, 0, 12),
            wbxSeed(0x4D, 0, 4)};
}

}  // namespace

TEST(KavelFuzz, BatcherReaderOnSeedsAndMutations) {
    fuzzInputs::drive(kavelFuzzBatcher, batcherSeeds(), 3000);
    EXPECT_GT(batcherOutcomes.accepted, 300u);
    EXPECT_GT(batcherOutcomes.refused, 300u);
}

TEST(KavelFuzz, WbxResponsesOnSeedsAndMutations) {
    fuzzInputs::drive(kavelFuzzWbx, wbxSeeds(), 3000);
    EXPECT_GT(wbxOutcomes.accepted, 300u);
    EXPECT_GT(wbxOutcomes.refused, 300u);
}

#endif
