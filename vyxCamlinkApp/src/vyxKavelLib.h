// Board library: one card's register window, its lanes' register channels and register map,
// the card bring-up, and typed register access by path (read, write with read-back, show, dump, load).
#ifndef VYX_KAVEL_LIB_H
#define VYX_KAVEL_LIB_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <kavel/hardware/axi/AxiMemMap.h>
#include <kavel/hardware/axi/AxiStreamDma.h>
#include <kavel/interfaces/memory/Master.h>
#include <kavel/interfaces/memory/Variable.h>
#include <kavel/protocols/wbx/WbxV3.h>

#include "LibraryBase.h"

// Shell variable "DEBUG_VYX_KAVEL", defined and exported with the board shell commands
// (kavelDev.cpp): above 2 and above 5 the register operations print trace lines.
extern int DEBUG_VYX_KAVEL;

// Process-wide bring-up switches; not shell variables, nothing in the module writes them.
extern int doFebFpgaReload;
extern bool bUseMiniTpg;
extern int doFebConfig;

class FebMemoryMaster;
class ClMemoryMaster;
class kavelAddrMap;
class vyxKavelLib;
typedef std::shared_ptr<FebMemoryMaster> FebMemoryMasterPtr;
typedef std::shared_ptr<ClMemoryMaster> ClMemoryMasterPtr;
typedef std::shared_ptr<kavelAddrMap> kavelAddrMapPtr;
typedef std::shared_ptr<vyxKavelLib> vyxKavelLibPtr;

// Memory master attached to the lanes' register-protocol engines.
class FebMemoryMaster : public kavel::interfaces::memory::Master {
  public:
    static FebMemoryMasterPtr create();
    FebMemoryMaster();
    virtual ~FebMemoryMaster();
};

// Memory master attached to the card's register window.
class ClMemoryMaster : public kavel::interfaces::memory::Master {
  public:
    static ClMemoryMasterPtr create();
    ClMemoryMaster();
    virtual ~ClMemoryMaster();

  private:
    uint32_t frameCount_;
    uint32_t byteCount_;
    uint32_t frameSize_;
};

// A bare register-map registry.
class kavelAddrMap : public kavel::LibraryBase {
  public:
    static kavelAddrMapPtr create();
    kavelAddrMap();
    ~kavelAddrMap();
};

class vyxKavelLib : public kavel::LibraryBase {
  public:
    // The board's library, built (and the card brought up) by the first call for that board.
    static vyxKavelLibPtr create(unsigned board);

    // The bring-up; only create calls it.
    explicit vyxKavelLib(unsigned board);
    virtual ~vyxKavelLib();

    void connect();
    void disconnect();

    const std::string& GetDrvVersion() const { return m_DrvVersion; }
    const std::string& GetLibVersion() const { return m_LibVersion; }

    // Steps of the bring-up.
    void FebFpgaReload();
    void WaitForRxLinkUp(const char* pszDiagLabel);
    void ConfigureQuorTimingV1();
    void ResetCounters();

    int setTriggerEnable(unsigned triggerNum, bool fEnable);
    bool getTriggerEnable(unsigned triggerNum);

    void GetEventBuilderBlowoffPath(unsigned triggerNum, std::string& retPath);
    void GetEventBuilderSoftRstPath(unsigned triggerNum, std::string& retPath);
    void GetTriggerMasterEnablePath(unsigned triggerNum, std::string& retPath);

    // Typed register access: 0 on success, -1 on an unknown path or a framework error,
    // -2 (writes) when the value read back differs. Instantiated in vyxKavelLib.cpp for
    // bool, double, int64_t, uint64_t and std::string (reads) and bool, double, int64_t,
    // uint64_t and float (writes).
    template <typename T>
    int readVarPath(const char* pszVarPath, T& valueRet);
    template <typename T>
    int writeVarPath(kavel::interfaces::memory::VariablePtr pVar, const T& value);
    template <typename T>
    int writeVarPath(const char* pszVarPath, const T& value);

    // Writes a double converted by the register's model; rootPath and pszVarPath are joined as is.
    void setVariable(const std::string& rootPath, const char* pszVarPath, double value);
    void setVariable(const char* pszVarPath, double value);

    void showVariable(const char* pszVarPath, bool verbose);
    void showVariableList(bool verbose);
    // 0, or -1 when the dump file cannot be opened or written.
    int dumpVariables(const char* pszFilePath, bool fWritableOnly, bool fForceRead, bool verbose);

    // True when the remote link of lane iFeb's front-end board reports ready.
    bool FebReady(uint64_t iFeb);

    // 0, or -1 when the settings file cannot be opened or read.
    int LoadConfigFile(const char* pszFilePath, double stepDelay);
    int FebPllConfig(unsigned iFeb, int pixelClk);

  protected:
    // Builds only the registry, with no card behind it: for subclasses that register their
    // own memory interfaces and map.
    vyxKavelLib();

  private:
    // The factory's bring-up: the library, or an empty handle after the failure's line.
    static vyxKavelLibPtr build(unsigned board);
    void bringUp();
    void releaseInterfaces();
    bool skipAbsentFeb(const std::string& path);

    int m_fd;
    uint32_t m_board;
    bool m_fConnected;
    std::string m_devName;
    std::string m_DrvVersion;
    std::string m_LibVersion;
    kavel::hardware::axi::AxiMemMapPtr m_pAxiMemMap;
    ClMemoryMasterPtr m_pClMemMaster;
    kavel::hardware::axi::AxiStreamDmaPtr m_pFebRegChan[4];
    FebMemoryMasterPtr m_pFebMemMaster[4];
    kavel::protocols::wbx::WbxV3Ptr m_pWbxFeb[4];
};

// Text of a framework model id ("UInt", "Int", "Bool", "String", ...; "Invalid" if unknown).
std::string modelId2String(uint32_t modelId);

#endif
