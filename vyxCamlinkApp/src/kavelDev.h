// Board device: the IOC's handle on one card, its registry, its connection life cycle and the
// operations behind the board shell commands.
#ifndef KAVEL_DEV_H
#define KAVEL_DEV_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <epicsMutex.h>

#include "vyxKavelLib.h"

class kavelDev
{
public:
    kavelDev(const char* kavelName, int board, int lane, const char* modelName, const char* clMode);
    virtual ~kavelDev();

    static int CreateKavel(const char* kavelName, int board, int lane, const char* modelName,
                           const char* clMode, size_t sizeX, size_t sizeY, int maxBuffers,
                           size_t maxMemory, int priority, int stackSize);
    static kavelDev* KavelFindByName(const std::string& name);
    static kavelDev* KavelFindByBoard(unsigned board);
    static bool IsKavelLaneUsed(unsigned board, unsigned lane);
    static void KavelAdd(kavelDev* pKavel);
    static void KavelRemove(kavelDev* pKavel);
    static int ShowAllKavel(int level);
    static void ExitHook(void* arg);

    int ConnectKavel();
    int Reopen();
    int Reconfigure();
    void Shutdown();
    int DisconnectKavel();
    int UpdateStatus(int newStatus);
    unsigned GetTraceLevel();
    void report(FILE* fp, int details);
    int ShowReport(int level);

    int DumpVyxVars(const char* pszFilePath, bool fWriteOnly, bool fForceRead);
    int SetVyxVariable(const char* pszVarPath, double value);
    int ShowVyxVariable(const char* pszVarPath, int level);
    int vyxLoadConfig(const char* pszFilename, double stepDelay);

    // Record threads copy the pointer while Shutdown may empty it: every access is atomic.
    vyxKavelLibPtr GetKavelLib() const { return std::atomic_load(&m_pKavelLib); }

private:
    int _Reopen();
    int _Reconfigure();
    void SetKavelLib(vyxKavelLibPtr pKavelLib) { std::atomic_store(&m_pKavelLib, pKavelLib); }
    void CopyVersions(const vyxKavelLibPtr& pKavelLib);
    // The library; without one, prints the "not configured" line of the operation functionName.
    vyxKavelLibPtr ConfiguredLib(const char* functionName);

    bool m_fReconfig;
    bool m_fReopen;
    vyxKavelLibPtr m_pKavelLib;
    uint32_t m_board;
    uint32_t m_lane;
    std::string m_KavelClass;
    std::string m_KavelModel;
    std::string m_KavelName;
    std::string m_ConfigFile;
    std::string m_DrvVersion;
    std::string m_LibVersion;
    std::string m_ModelName;
    uint32_t m_ReCfgCnt;
    epicsMutexId m_reconfigLock;

    // Never destroyed: devices live until the process ends, and exit hooks run after static
    // destruction has begun. Written on the shell thread, read by record threads too.
    static std::map<std::string, kavelDev*>& ms_kavelDevMap;
    static std::mutex ms_kavelDevMapLock;
};

extern "C" {
int kavelDevConfig(const char* kavelName, int board);
int vyxLoadConfig(uint32_t iBoard, const char* pszFilename, double stepDelay);
int ShowVyxVariable(const char* pszCamName, const char* pszVarPath, int level);
int SetVyxVariable(const char* pszCamName, const char* pszVarPath, double value);
int DumpVyxVars(const char* pszCamName, const char* pszFilePath, int fWriteOnly, int fForceRead);
int ShowAllKavel(int level);
}

#endif
