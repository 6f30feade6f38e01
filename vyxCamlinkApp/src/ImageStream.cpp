// ImageStream: turns the batched super-frames of a lane's image channel into images for the
// frame-grabber device; ClStreamSlave prints the layout of super-frames for diagnosis.
#include <cstdint>

#include <epicsStdio.h>
#include <epicsTime.h>

#include <kavel/interfaces/stream/FrameLock.h>
#include <kavel/interfaces/stream/Helpers.h>

#include "ImageStream.h"
#include "vyxClDev.h"

namespace stream = kavel::interfaces::stream;
namespace batcher = kavel::protocols::batcher;

// 0 or less turns the diagnosis off, 1 prints the first bytes and the frame totals, and anything
// above 1 adds a line per record.
int DEBUG_CLSTREAM = 2;

namespace {

// The values are compared with a record's dest(), so they are fixed by the data and cannot be
// renumbered.
enum RecordDest : uint8_t { DEST_TIMING = 0, DEST_EVENT1 = 1, DEST_IMAGE = 2, DEST_EVENT3 = 3 };

// The stamp is two 32-bit words after 8 skipped bytes, so a record needs 8 + 4 + 4 = 16 bytes to
// hold it.
const uint32_t timingSkipBytes = 8;
const uint32_t timingRecordBytes = 16;

// Builds the word byte by byte, so the result does not depend on the host's byte order: 78 56 34
// 12 gives 0x12345678. The iterator is taken by reference and moves on 4 bytes, so calls in a row
// read consecutive words.
uint32_t readLe32(stream::FrameIterator& iter)
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    stream::fromFrame(iter, sizeof(bytes), bytes);
    // Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80 or
    // more would not fit when shifted by 24.
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// An all-zero stamp means "not set yet" throughout ImageStream.
bool isZero(const epicsTimeStamp& ts)
{
    return ts.secPastEpoch == 0 && ts.nsec == 0;
}

}

// Returns its own buffer so that the call can stand directly among printf arguments. On failure
// the text is empty instead of uninitialised.
const char* imageTimeText(char* pText, size_t size, const char* pFormat, const epicsTimeStamp& ts)
{
    // libCom writes nothing and returns 0 for a stamp it cannot format (nsec of 1e9 or more).
    if (epicsTimeToStrftime(pText, size, pFormat, &ts) == 0 && size > 0)
        pText[0] = '\0';
    return pText;
}

// A null device is accepted: frames are then still parsed, but no image is delivered.
ImageStreamPtr ImageStream::create(vyxClDev* pClDev)
{
    return std::make_shared<ImageStream>(pClDev);
}

ImageStream::ImageStream(vyxClDev* pClDev)
    : m_pClDev(pClDev)
{
    // acceptFrame tests the stamp for zero before anything else sets it, so it has to start as
    // zero.
    m_ImageInfo.m_tsImage.secPastEpoch = 0;
    m_ImageInfo.m_tsImage.nsec = 0;
}

ImageStream::~ImageStream()
{
}

// Takes one super-frame: drops it if it carries an error, splits it into records, collects the
// time stamp and image, and hands both to the device after the last record. The stamp and image
// live in m_ImageInfo, so what one call leaves there is seen by the next.
void ImageStream::acceptFrame(stream::FramePtr frame)
{
    static const char* functionName = "ImageStream::acceptFrame";
    if (!frame) {
        if (DEBUG_VYX_CAMLINK > 1)
            epicsStdoutPrintf("%s: No frame!\n", functionName);
        return;
    }
    // Just the low byte decides. 0x80 is printed at debug level 3 or above and other codes at any
    // level, but the frame is dropped in either case.
    const uint32_t error = frame->getError() & 0xFF;
    if (error != 0) {
        if (error != 0x80 || DEBUG_VYX_CAMLINK > 2)
            epicsStdoutPrintf("%s: frame error 0x%X!\n", functionName, error);
        return;
    }
    // Held through delivery: the camera copies the pixels straight from the frame's buffers.
    stream::FrameLockPtr frameLock = frame->lock();
    // A reference to the member, not a copy: a stamp from a frame without an image stays and goes
    // with the image of a later frame.
    epicsTimeStamp& ts = m_ImageInfo.m_tsImage;
    // Arrival time is the fallback for an image without a timing record. A full timing record in
    // the loop below overwrites it.
    if (isZero(ts))
        epicsTimeGetCurrent(&ts);

    m_FrameCore.processFrame(frame);
    const uint32_t count = m_FrameCore.count();
    for (uint32_t i = 0; i < count; ++i) {
        batcher::DataPtr record = m_FrameCore.record(i);
        if (DEBUG_VYX_CAMLINK > 4)
            epicsStdoutPrintf("ImageStream::acceptFrame SubFrame %u of %u, dest=%u, size=%u, fUser=0x%02x, lUser=0x%02x\n",
                              i, count, record->dest(), record->size(), record->fUser(), record->lUser());
        switch (record->dest()) {
        case DEST_TIMING: {
            // A shorter record holds no stamp: its bytes 8 to 15 would be the frame's next bytes.
            if (record->size() < timingRecordBytes)
                break;
            stream::FrameIterator iter = record->begin();
            iter += timingSkipBytes;
            // The nanoseconds come first in the record, and each read moves the iterator, so these
            // two lines cannot be swapped.
            ts.nsec = readLe32(iter);
            ts.secPastEpoch = readLe32(iter);
            if (DEBUG_VYX_CAMLINK > 3) {
                char timeText[40];
                epicsStdoutPrintf("%s TDEST 0 subFrame %u of %u, ts %s, pulseID %d\n", functionName, i, count,
                                  imageTimeText(timeText, sizeof(timeText), "%H:%M:%S.%04f", ts),
                                  static_cast<int>(ts.nsec & 0x1ffff));
            }
            break;
        }
        case DEST_EVENT1:
            if (DEBUG_VYX_CAMLINK > 3)
                epicsStdoutPrintf("ImageStream::acceptFrame TDEST 1 SubFrame %d, Event: \n", static_cast<int>(i));
            break;
        case DEST_IMAGE:
            // The record is only remembered here. Delivery waits for the end of the loop, so a
            // timing record that follows the image still sets its stamp. With several image
            // records in one frame, the last one is delivered.
            m_ImageInfo.m_ImageDataPtr = record;
            if (DEBUG_VYX_CAMLINK > 3)
                epicsStdoutPrintf("ImageStream::acceptFrame TDEST 2 SubFrame %u of %u, size %u\n",
                                  i, count, static_cast<uint32_t>(record->end() - record->begin()));
            break;
        case DEST_EVENT3:
            if (DEBUG_VYX_CAMLINK > 3)
                epicsStdoutPrintf("ImageStream::acceptFrame TDEST 3 SubFrame %d, Event: \n", static_cast<int>(i));
            break;
        default:
            break;
        }
    }

    if (m_pClDev && m_ImageInfo.m_ImageDataPtr) {
        m_pClDev->ProcessImage(&m_ImageInfo);
        // Without this, the next frame that has no image would deliver this one again. Clearing
        // the stamp below likewise keeps it from being reused for the next image.
        m_ImageInfo.m_ImageDataPtr.reset();
        ts.secPastEpoch = 0;
        ts.nsec = 0;
    }
}

ClStreamSlavePtr ClStreamSlave::create()
{
    return std::make_shared<ClStreamSlave>();
}

ClStreamSlave::ClStreamSlave()
{
}

ClStreamSlave::~ClStreamSlave()
{
}

void ClStreamSlave::acceptFrame(stream::FramePtr frame)
{
    if (!frame || DEBUG_CLSTREAM <= 0)
        return;
    stream::FrameLockPtr frameLock = frame->lock();
    const uint32_t payload = frame->getPayload();
    uint8_t head[20];
    // Limits the dump to what the frame holds: a payload of 12 bytes prints 12, and one of 500
    // prints 20.
    const uint32_t nHead = payload < sizeof(head) ? payload : static_cast<uint32_t>(sizeof(head));
    stream::FrameIterator iter = frame->begin();
    stream::fromFrame(iter, nHead, head);
    epicsStdoutPrintf("ClStreamSlave::acceptFrame: payload %u bytes:", payload);
    for (uint32_t i = 0; i < nHead; ++i)
        epicsStdoutPrintf(" %02x", head[i]);
    epicsStdoutPrintf("\n");

    // The record count and the sizes printed below come from this split, so it has to run before
    // them.
    m_FrameCore.processFrame(frame);
    const uint32_t count = m_FrameCore.count();
    epicsStdoutPrintf("ClStreamSlave::acceptFrame: %u records, sequence %u, header %u bytes, tail %u bytes\n",
                      count, m_FrameCore.sequence(), m_FrameCore.headerSize(), m_FrameCore.tailSize());
    if (DEBUG_CLSTREAM > 1) {
        for (uint32_t i = 0; i < count; ++i)
            showRecord(i, m_FrameCore.record(i));
    }
}

// Prints one line for each record and, for timing records, a second line with the stamp.
void ClStreamSlave::showRecord(unsigned index, const batcher::DataPtr& record)
{
    epicsStdoutPrintf("ClStreamSlave::acceptFrame: record %u dest %u, size %u, fUser 0x%02x, lUser 0x%02x\n",
                      index, record->dest(), record->size(), record->fUser(), record->lUser());
    if (record->dest() != DEST_TIMING)
        return;
    epicsTimeStamp ts;
    stream::FrameIterator iter = record->begin();
    ts.nsec = readLe32(iter);
    ts.secPastEpoch = readLe32(iter);
    char timeText[40];
    epicsStdoutPrintf("ClStreamSlave::acceptFrame: record %u time stamp %s, pulseID %u\n", index,
                      imageTimeText(timeText, sizeof(timeText), "%H:%M:%S.%09f", ts), ts.nsec & 0x1ffff);
}
