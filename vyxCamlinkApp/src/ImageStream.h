// ImageStream: the receiver on a lane's image channel that unpacks each batched super-frame
// into a time stamp and an image for its frame-grabber device; ClStreamSlave prints the layout.
#ifndef VYX_IMAGE_STREAM_H
#define VYX_IMAGE_STREAM_H

#include <cstddef>
#include <memory>

#include <epicsTime.h>

#include <kavel/interfaces/stream/Frame.h>
#include <kavel/interfaces/stream/FrameIterator.h>
#include <kavel/interfaces/stream/Slave.h>
#include <kavel/protocols/batcher/CoreV1.h>
#include <kavel/protocols/batcher/Data.h>

class vyxClDev;

// The image handed to image callbacks; valid only during the call.
struct ImageCbInfo
{
    epicsTimeStamp                          m_tsImage;
    kavel::protocols::batcher::DataPtr      m_ImageDataPtr;
};

// An image time stamp as text in pText (size bytes, pFormat of epicsTimeToStrftime); empty when
// the stamp cannot be formatted. Returns pText.
const char* imageTimeText(char* pText, size_t size, const char* pFormat, const epicsTimeStamp& ts);

class ImageStream;
typedef std::shared_ptr<ImageStream> ImageStreamPtr;

class ImageStream : public kavel::interfaces::stream::Slave
{
public:
    static ImageStreamPtr create(vyxClDev* pClDev);

    explicit ImageStream(vyxClDev* pClDev);
    virtual ~ImageStream();

    void acceptFrame(kavel::interfaces::stream::FramePtr frame) override;

private:
    vyxClDev*                           m_pClDev;
    ImageCbInfo                         m_ImageInfo;
    kavel::protocols::batcher::CoreV1   m_FrameCore;
};

// Debug level of ClStreamSlave; not offered to the IOC shell.
extern int DEBUG_CLSTREAM;

class ClStreamSlave;
typedef std::shared_ptr<ClStreamSlave> ClStreamSlavePtr;

class ClStreamSlave : public kavel::interfaces::stream::Slave
{
public:
    static ClStreamSlavePtr create();

    ClStreamSlave();
    virtual ~ClStreamSlave();

    void acceptFrame(kavel::interfaces::stream::FramePtr frame) override;

private:
    void showRecord(unsigned index, const kavel::protocols::batcher::DataPtr& record);

    kavel::protocols::batcher::CoreV1   m_FrameCore;
};

#endif
