// vyxClDev: the frame-grabber device of one lane of one card, one per (board, lane) for the
// life of the process.
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

#include <TarvikDriver.h>
#include <kavel/Version.h>

#include "vyxClDev.h"

namespace {

// Keeps one device per (board, lane) in a process-wide map and passes its images to one registered
// callback. create() builds the device on the first request for a key and tries the image channel
// again on later requests as long as it is closed. The map holds a shared pointer, so a device
// outlives the callers that drop theirs. Frames arrive on the DMA channel, go to the attached
// image stream and reach the callback through ProcessImage.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::pair<uint32_t, uint32_t>, vyxClDevPtr>& registry()
{
    static std::map<std::pair<uint32_t, uint32_t>, vyxClDevPtr> devices;
    return devices;
}

}

vyxClDevPtr vyxClDev::create(uint32_t board, uint32_t lane)
{
    // Held while a device is built, so that a second caller for the same key gets the finished one.
    std::lock_guard<std::mutex> guard(registryMutex());
    vyxClDevPtr& pDev = registry()[std::make_pair(board, lane)];
    if (!pDev)
        pDev = vyxClDevPtr(new vyxClDev(board, lane));
    else if (!pDev->m_fConnected)
        pDev->OpenImageChannel();
    return pDev;
}

vyxClDev::vyxClDev(uint32_t board, uint32_t lane)
    : m_fd(static_cast<uint32_t>(-1)),
      m_board(board),
      m_lane(lane),
      m_fConnected(false),
      m_pCallbackClient(nullptr),
      m_CallbackClientFunc(nullptr)
{
    char devName[60];
    std::snprintf(devName, sizeof(devName), "/dev/tarvik_%u", m_board);
    m_devName = devName;
    m_LibVersion = kavel::Version::current();
    ReadVersion();
    OpenImageChannel();
}

vyxClDev::~vyxClDev()
{
    // The channel goes first: its receive thread calls the stream, which points back here.
    m_pFebFrameChan.reset();
    m_pImageStream.reset();
    if (static_cast<int>(m_fd) >= 0)
        tarvikClose(static_cast<int>(m_fd));
}

void vyxClDev::ReadVersion()
{
    m_fd = static_cast<uint32_t>(tarvikOpen(m_devName.c_str()));
    AxiVersion version;
    std::memset(&version, 0, sizeof(version));
    // On failure m_DrvVersion stays empty and the constructor still goes on to open the image
    // channel.
    if (axiVersionGet(static_cast<int>(m_fd), &version) < 0)
        return;
    // One byte more than the field, so that the text ends in a null even when the firmware fills
    // the whole array.
    char buildString[sizeof(version.buildString) + 1];
    std::memcpy(buildString, version.buildString, sizeof(version.buildString));
    buildString[sizeof(version.buildString)] = '\0';
    std::printf("vyxClDev: -- Core Axi Version --\n");
    std::printf("firmwareVersion : %x\n", version.firmwareVersion);
    std::printf("buildString     : %s\n", buildString);
    char drvVersion[16];
    std::snprintf(drvVersion, sizeof(drvVersion), "%x", version.firmwareVersion);
    m_DrvVersion = drvVersion;
}

void vyxClDev::OpenImageChannel()
{
    // Lane number in the upper bits, channel 1 in the low byte: lane 2 gives 0x201. The serial
    // device uses channel 2 and the register access channel 0 of the same lane.
    const uint32_t dest = (m_lane << 8) + 1;
    try {
        m_pFebFrameChan = kavel::hardware::axi::AxiStreamDma::create(m_devName, dest, true);
    } catch (const std::exception&) {
        m_pFebFrameChan.reset();
    }
    // m_fConnected stays false here, which is what makes the next create() for this key try again.
    if (!m_pFebFrameChan) {
        std::printf("vyxClDev: Error from AxiStreamDma::create( %s, 0x%X, true )\n", m_devName.c_str(), dest);
        return;
    }
    std::printf("vyxClDev: AxiStreamDma::create( %s, 0x%X, true ) succeeded!\n", m_devName.c_str(), dest);
    m_pImageStream = ImageStream::create(this);
    m_pFebFrameChan->addSlave(m_pImageStream);
    m_fConnected = true;
}

void vyxClDev::requestImageCallbacks(void* pClient, ImageCallback callback)
{
    // The client goes in before the callback, because ProcessImage loads them the other way round:
    // on a first registration, whoever sees the callback also finds its client.
    m_pCallbackClient.store(pClient);
    m_CallbackClientFunc.store(callback);
}

void vyxClDev::cancelImageCallbacks()
{
    m_pCallbackClient.store(nullptr);
    m_CallbackClientFunc.store(nullptr);
}

void vyxClDev::ProcessImage(ImageCbInfo* pInfo)
{
    if (DEBUG_VYX_CAMLINK > 4)
        std::printf("vyxClDev::ProcessImage\n");
    // Loaded once, so the pointer that is tested is also the one that is called, even if a cancel
    // comes in between.
    ImageCallback callback = m_CallbackClientFunc.load();
    if (callback)
        callback(m_pCallbackClient.load(), pInfo);
}

int vyxClDev::setTriggerEnable(uint32_t, bool)
{
    return 0;
}
