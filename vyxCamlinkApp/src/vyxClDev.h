// vyxClDev: the frame-grabber device of one lane of one card: opens the lane's image channel,
// attaches its image stream and forwards each image to the registered image callback.
#ifndef VYX_CL_DEV_H
#define VYX_CL_DEV_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <kavel/hardware/axi/AxiStreamDma.h>

#include "ImageStream.h"

// Debug level of the camera port, its device, stream and shutter routines ("var" sets it).
extern int DEBUG_VYX_CAMLINK;

typedef int (*ImageCallback)(void* pClient, ImageCbInfo* pInfo);

class vyxClDev;
typedef std::shared_ptr<vyxClDev> vyxClDevPtr;

class vyxClDev
{
public:
    // The device of (board, lane), made by the first call; a later call finds the same device and,
    // when its image channel did not open, tries to open it again.
    static vyxClDevPtr create(uint32_t board, uint32_t lane);

    virtual ~vyxClDev();
    vyxClDev(const vyxClDev&) = delete;
    vyxClDev& operator=(const vyxClDev&) = delete;

    const std::string& GetDrvVersion() const { return m_DrvVersion; }
    const std::string& GetLibVersion() const { return m_LibVersion; }
    const std::string& GetDevName() const { return m_devName; }
    uint32_t GetBoard() const { return m_board; }
    uint32_t GetLane() const { return m_lane; }
    bool IsConnected() const { return m_fConnected; }

    void requestImageCallbacks(void* pClient, ImageCallback callback);
    void cancelImageCallbacks();
    void ProcessImage(ImageCbInfo* pInfo);

    int setTriggerEnable(uint32_t trigger, bool enable);
    void connect() {}
    void disconnect() {}

private:
    // Only create() builds a device: one per (board, lane).
    vyxClDev(uint32_t board, uint32_t lane);

    void ReadVersion();
    void OpenImageChannel();

    uint32_t                                    m_fd;
    uint32_t                                    m_board;
    uint32_t                                    m_lane;
    std::atomic<bool>                           m_fConnected;
    std::string                                 m_devName;
    std::string                                 m_DrvVersion;
    std::string                                 m_LibVersion;
    kavel::hardware::axi::AxiStreamDmaPtr       m_pFebFrameChan;
    ImageStreamPtr                              m_pImageStream;
    std::atomic<void*>                          m_pCallbackClient;
    std::atomic<ImageCallback>                  m_CallbackClientFunc;
};

#endif
