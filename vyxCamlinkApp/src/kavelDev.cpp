// Board device: registry, connection life cycle, exit hook, the device operations and listings
// behind the board shell commands, and the board shell commands themselves.
#include "kavelDev.h"

#include <cmath>
#include <iostream>
#include <vector>

#include <epicsAssert.h>
#include <epicsExit.h>
#include <epicsExport.h>
#include <epicsStdio.h>
#include <epicsThread.h>
#include <errlog.h>
#include <iocsh.h>

#include "MutexGuard.h"

namespace {

const char* const className = "kavelDev";

// The null test must come first, since the second test reads through the pointer. Callers use this
// before a C string becomes a std::string, which may not be built from null.
bool isEmpty(const char* text) { return text == nullptr || *text == '\0'; }

// A command's usage and example lines, both led by the name of the command's function.
void printUsage(const char* functionName, const char* usage, const char* example)
{
    epicsStdoutPrintf("Usage: %s %s\n", functionName, usage);
    epicsStdoutPrintf("Example: %s %s\n", functionName, example);
}

// The device registered under pszCamName; null after the command's not-found line.
kavelDev* findDevice(const char* functionName, const char* pszCamName)
{
    // pszCamName must not be null, because it is converted to a std::string for the lookup; each
    // command tests its arguments before calling here.
    kavelDev* pKavel = kavelDev::KavelFindByName(pszCamName);
    if (pKavel == nullptr) epicsStdoutPrintf("%s error: Kavel %s not found!\n", functionName, pszCamName);
    return pKavel;
}

}  // namespace

std::map<std::string, kavelDev*>& kavelDev::ms_kavelDevMap = *new std::map<std::string, kavelDev*>;
// Not recursive, so a registry method must not call another one while holding it. CreateKavel
// therefore runs its checks as separate calls that each take and release the lock.
std::mutex kavelDev::ms_kavelDevMapLock;

// Only stores the identity of the device and creates its lock; the board is opened later by
// ConnectKavel. Both kavelName and modelName are copied into std::string members and must not be
// null, which CreateKavel checks beforehand.
kavelDev::kavelDev(const char* kavelName, int board, int lane, const char* modelName, const char* /*clMode*/)
    : m_fReconfig(false),
      m_fReopen(false),
      m_pKavelLib(),
      m_board(board),
      m_lane(lane),
      m_KavelName(kavelName),
      m_ModelName(modelName),
      m_ReCfgCnt(0),
      m_reconfigLock(epicsMutexMustCreate())
{
    // Each device registers its own hook with its own address as the argument, so the object has
    // to stay alive until the exit handlers have run. The string is only a label for the handler.
    epicsAtExit3(ExitHook, this, "(EPICSTHREADFUNC)kavelDev::ExitHook");
}

// Shutdown takes m_reconfigLock, so the mutex can be destroyed only after it has returned.
kavelDev::~kavelDev()
{
    Shutdown();
    epicsMutexDestroy(m_reconfigLock);
}

// Checks the parameters, then builds, connects and registers a device. All refusals come before
// the allocation, so a refused call leaves nothing behind. The size, buffer, priority and stack
// parameters are accepted but have no effect. A result of 0 means that the device is registered,
// not that its board was opened.
int kavelDev::CreateKavel(const char* kavelName, int board, int lane, const char* modelName,
                          const char* clMode, size_t /*sizeX*/, size_t /*sizeY*/, int /*maxBuffers*/,
                          size_t /*maxMemory*/, int /*priority*/, int /*stackSize*/)
{
    static const char* functionName = "kavelDev::CreateKavel";
    // Has to precede the lookup, which turns the name into a std::string.
    if (isEmpty(kavelName)) {
        errlogPrintf("%s %s: ERROR, NULL or zero length camera name. Check parameters to kavelDevConfig()!\n",
                     className, functionName);
        return -1;
    }
    if (KavelFindByName(kavelName) != nullptr) {
        errlogPrintf("%s %s: ERROR, Kavel name %s already in use!\n", className, functionName, kavelName);
        return -1;
    }
    // The pair has to be unique, not the board alone: with board 0 lane 0 taken, board 0 lane 1
    // would still pass. A negative number is compared in its unsigned form, the same form in which
    // the device stores it.
    if (IsKavelLaneUsed(board, lane)) {
        errlogPrintf("%s %s: ERROR, board %d lane %d already in use!\n", className, functionName, board, lane);
        return -1;
    }
    if (isEmpty(modelName)) {
        errlogPrintf("%s %s: ERROR, NULL or zero length camera configuration.\n", className, functionName);
        return -1;
    }
    if (DEBUG_VYX_KAVEL > 0) std::cout << "Creating kavelDev: " << kavelName << std::endl;

    kavelDev* pKavel = new kavelDev(kavelName, board, lane, modelName, clMode);
    // A failed connection is reported but does not stop the registration. The device then keeps
    // its name and lane, can be found by the shell commands, and has its reopen flag set for a
    // later Reconfigure. Connecting before KavelAdd means that a lookup finds the device only once
    // this first attempt is over.
    if (pKavel->ConnectKavel() != 0) errlogPrintf("kavelDevConfig failed for camera %s!\n", kavelName);
    KavelAdd(pKavel);
    return 0;
}

// Gives null for an unknown name. The lock covers the lookup only; the returned pointer is used
// after it is released, which relies on devices staying allocated.
kavelDev* kavelDev::KavelFindByName(const std::string& name)
{
    std::lock_guard<std::mutex> guard(ms_kavelDevMapLock);
    auto it = ms_kavelDevMap.find(name);
    return it == ms_kavelDevMap.end() ? nullptr : it->second;
}

// Walks the map in name order and returns the first device on the board, whatever its lane. If
// "CAM1" were on board 0 lane 1 and "CAM2" on board 0 lane 0, board 0 would give "CAM1".
kavelDev* kavelDev::KavelFindByBoard(unsigned board)
{
    std::lock_guard<std::mutex> guard(ms_kavelDevMapLock);
    for (const auto& entry : ms_kavelDevMap) {
        if (entry.second->m_board == board) return entry.second;
    }
    return nullptr;
}

bool kavelDev::IsKavelLaneUsed(unsigned board, unsigned lane)
{
    std::lock_guard<std::mutex> guard(ms_kavelDevMapLock);
    for (const auto& entry : ms_kavelDevMap) {
        if (entry.second->m_board == board && entry.second->m_lane == lane) return true;
    }
    return false;
}

// Tests and inserts under one hold of the lock, so two threads adding the same name cannot both
// succeed. A duplicate leaves the existing entry untouched and then fails the assertion.
void kavelDev::KavelAdd(kavelDev* pKavel)
{
    bool fInUse;
    {
        std::lock_guard<std::mutex> guard(ms_kavelDevMapLock);
        fInUse = ms_kavelDevMap.count(pKavel->m_KavelName) != 0;
        if (!fInUse) {
            if (DEBUG_VYX_KAVEL > 2) std::cout << "KavelAdd: " << pKavel->m_KavelName << std::endl;
            ms_kavelDevMap[pKavel->m_KavelName] = pKavel;
        }
    }
    // Outside the registry lock: a failed assertion suspends this thread.
    assert(!fInUse);
}

// Erases by name and does nothing if the name is absent. The device is neither disconnected nor
// deleted; that stays with the caller.
void kavelDev::KavelRemove(kavelDev* pKavel)
{
    std::lock_guard<std::mutex> guard(ms_kavelDevMapLock);
    ms_kavelDevMap.erase(pKavel->m_KavelName);
}

// Copies the pointers under the lock and prints after releasing it. The copies stay usable because
// registered devices are not deleted. A negative level prints nothing.
int kavelDev::ShowAllKavel(int level)
{
    if (level < 0) return 0;
    // Listed outside the registry lock, so that a long listing holds up no record thread.
    std::vector<kavelDev*> devices;
    {
        std::lock_guard<std::mutex> guard(ms_kavelDevMapLock);
        for (const auto& entry : ms_kavelDevMap) devices.push_back(entry.second);
    }
    for (kavelDev* pKavel : devices) pKavel->ShowReport(level);
    return 0;
}

// Static so that it fits the exit handler's plain function signature; arg is the device given at
// registration.
void kavelDev::ExitHook(void* arg)
{
    epicsStdoutPrintf("kavelDev::ExitHook\n");
    if (arg != nullptr) static_cast<kavelDev*>(arg)->Shutdown();
}

// Success is judged by whether a library is held afterwards, not by the result of Reopen. Reopen
// can report a failed first open and still end with a library, because Reconfigure tries once
// more.
int kavelDev::ConnectKavel()
{
    static const char* functionName = "kavelDev::ConnectKavel";
    if (DEBUG_VYX_KAVEL > 0)
        epicsStdoutPrintf("%s: %s in thread %s ...\n", functionName, m_KavelName.c_str(), epicsThreadGetNameSelf());
    Reopen();
    if (GetKavelLib()) {
        if (DEBUG_VYX_KAVEL > 0) {
            epicsStdoutPrintf("%s %s: VYX Framegrabber %s 0 connected!\n", className, functionName, m_KavelName.c_str());
            epicsStdoutPrintf("%s: connected in thread %s ...\n", functionName, epicsThreadGetNameSelf());
        }
        return 0;
    }
    epicsStdoutPrintf("%s: %s failed to initialize camera!\n", functionName, m_KavelName.c_str());
    return -1;
}

// Opens the board anew and then configures it. A failed open sets m_fReopen, which makes the
// Reconfigure call at the end try a second time at once: if that open succeeds, the result is 0
// even though the error line was printed. The lock is released between the two stages, so another
// thread may step in there.
int kavelDev::Reopen()
{
    static const char* functionName = "kavelDev::Reopen";
    if (DEBUG_VYX_KAVEL > 0)
        epicsStdoutPrintf("%s: %s in thread %s ...\n", functionName, m_KavelName.c_str(), epicsThreadGetNameSelf());
    int status;
    {
        MutexGuard guard(m_reconfigLock);
        // Cleared before the attempt, so that a request raised while it runs remains set and is
        // noticed afterwards.
        m_fReopen = false;
        status = _Reopen();
        if (status != 0) {
            if (DEBUG_VYX_KAVEL > 0) epicsStdoutPrintf("%s: _Reopen error %d\n", functionName, status);
            m_fReopen = true;
        }
    }
    if (status != 0)
        epicsStdoutPrintf("%s %s: Reopen error!\n", className, functionName);
    else if (m_fReopen)
        epicsStdoutPrintf("%s %s: Reopen succeeded, but Reopen flag has already been set again!\n", className,
                          functionName);
    return Reconfigure();
}

// Carries out a pending reopen first, then configures, both under one hold of m_reconfigLock. On
// failure m_fReconfig stays set and the status is returned; m_ReCfgCnt counts successful passes
// only.
int kavelDev::Reconfigure()
{
    static const char* functionName = "kavelDev::Reconfigure";
    if (DEBUG_VYX_KAVEL > 0)
        epicsStdoutPrintf("%s: %s in thread %s ...\n", functionName, m_KavelName.c_str(), epicsThreadGetNameSelf());
    int status;
    {
        MutexGuard guard(m_reconfigLock);
        // The result of this _Reopen is not needed: if it fails, no library is held, and
        // _Reconfigure detects that, sets the flag again and returns -1.
        if (m_fReopen) {
            m_fReopen = false;
            _Reopen();
        }
        m_fReconfig = false;
        status = _Reconfigure();
        if (status != 0) m_fReconfig = true;
        if (DEBUG_VYX_KAVEL > 0)
            epicsStdoutPrintf("%s: %s done in thread %s\n", functionName, m_KavelName.c_str(), epicsThreadGetNameSelf());
    }
    if (status != 0) {
        epicsStdoutPrintf("%s %s: Reconfigure error!\n", className, functionName);
        return status;
    }
    ++m_ReCfgCnt;
    if (m_fReconfig)
        epicsStdoutPrintf("%s %s: Reconfigure succeeded, but Reconfig flag has already been set again!\n", className,
                          functionName);
    return 0;
}

// Can be called repeatedly: the second call finds no library and only prints its first line. Bound
// records hold shared copies of the library, so emptying the pointer need not destroy the object;
// that is why disconnect is called explicitly first. The lock keeps this from running in the
// middle of a reopen or a reconfiguration.
void kavelDev::Shutdown()
{
    epicsStdoutPrintf("kavelDev::Shutdown\n");
    MutexGuard guard(m_reconfigLock);
    vyxKavelLibPtr pKavelLib = GetKavelLib();
    if (pKavelLib) {
        pKavelLib->disconnect();
        SetKavelLib(nullptr);
        epicsStdoutPrintf("kavelLib disconnected\n");
    }
}

// Unlike Shutdown, keeps the library pointer after disconnecting, so GetKavelLib stays non-null
// and ConfiguredLib still lets operations through. Returns 0 with or without a library.
int kavelDev::DisconnectKavel()
{
    static const char* functionName = "kavelDev::DisconnectKavel";
    if (DEBUG_VYX_KAVEL > 0)
        epicsStdoutPrintf("%s %s: disconnecting camera %s\n", className, functionName, m_KavelName.c_str());
    MutexGuard guard(m_reconfigLock);
    vyxKavelLibPtr pKavelLib = GetKavelLib();
    if (pKavelLib) pKavelLib->disconnect();
    return 0;
}

// Changes no state: it only traces the call, at debug levels above 3, and returns 0.
int kavelDev::UpdateStatus(int /*newStatus*/)
{
    static const char* functionName = "kavelDev::UpdateStatus";
    if (DEBUG_VYX_KAVEL > 3)
        epicsStdoutPrintf("%s: %s in thread %s ...\n", functionName, m_KavelName.c_str(), epicsThreadGetNameSelf());
    return 0;
}

unsigned kavelDev::GetTraceLevel() { return static_cast<unsigned>(DEBUG_VYX_KAVEL); }

// "Connected" here means that a library object is held; the link itself is not queried. With
// details of 0 or less only that first line is printed.
void kavelDev::report(FILE* fp, int details)
{
    fprintf(fp, "VYX Framegrabber port ?: %s\n", GetKavelLib() ? "Connected" : "Disconnected");
    if (details <= 0) return;
    fprintf(fp, "  Kavel name:       %s\n", m_KavelName.c_str());
    fprintf(fp, "  Kavel model:      %s\n", m_KavelModel.c_str());
    fprintf(fp, "  Config model:      %s\n", m_ModelName.c_str());
    fprintf(fp, "  Config file:       %s\n", m_ConfigFile.c_str());
    fprintf(fp, "  Drv Version:       %s\n", m_DrvVersion.c_str());
    fprintf(fp, "  Lib Version:       %s\n", m_LibVersion.c_str());
    fprintf(fp, "  board:              %u\n", m_board);
    fprintf(fp, "  Lane:              %u\n", m_lane);
    fprintf(fp, "  TraceLevel:  \t %u\n", GetTraceLevel());
    fprintf(fp, "\n");
}

// Levels add up: 0 prints the location, 1 adds type and configuration, 3 adds the variable list,
// and 4 passes true to that listing. Level 2 prints the same as 1. Without a library the variable
// list is left out silently.
int kavelDev::ShowReport(int level)
{
    if (level < 0) return 0;
    std::cout << "\tKavel " << m_KavelName << " is installed on board " << m_board << " Lane " << m_lane
              << std::endl;
    if (level >= 1)
        std::cout << "\t\tType: " << m_KavelClass << " " << m_KavelModel << ", configuration: " << m_ConfigFile
                  << std::endl;
    if (level >= 3) {
        vyxKavelLibPtr pKavelLib = GetKavelLib();
        if (pKavelLib) pKavelLib->showVariableList(level >= 4);
    }
    return 0;
}

// Returns a shared copy, so the library object outlives the caller's operation even if Shutdown
// empties the member meanwhile. It does not take m_reconfigLock, so operations do not wait for a
// reopen, nor are they excluded during one.
vyxKavelLibPtr kavelDev::ConfiguredLib(const char* functionName)
{
    vyxKavelLibPtr pKavelLib = GetKavelLib();
    if (!pKavelLib) epicsStdoutPrintf("%s error: %s VYX Dev not configured!\n", functionName, m_KavelName.c_str());
    return pKavelLib;
}

int kavelDev::DumpVyxVars(const char* pszFilePath, bool fWriteOnly, bool fForceRead)
{
    vyxKavelLibPtr pKavelLib = ConfiguredLib("kavelDev::DumpVyxVars");
    if (!pKavelLib) return -1;
    return pKavelLib->dumpVariables(pszFilePath, fWriteOnly, fForceRead, false);
}

// A result of 0 means that a library was there and the call was made; -1 means that there was
// none.
int kavelDev::SetVyxVariable(const char* pszVarPath, double value)
{
    vyxKavelLibPtr pKavelLib = ConfiguredLib("kavelDev::SetVyxVariable");
    if (!pKavelLib) return -1;
    pKavelLib->setVariable(pszVarPath, value);
    return 0;
}

int kavelDev::ShowVyxVariable(const char* pszVarPath, int level)
{
    vyxKavelLibPtr pKavelLib = ConfiguredLib("kavelDev::ShowVyxVariable");
    if (!pKavelLib) return -1;
    pKavelLib->showVariable(pszVarPath, level != 0);
    return 0;
}

int kavelDev::vyxLoadConfig(const char* pszFilename, double stepDelay)
{
    vyxKavelLibPtr pKavelLib = ConfiguredLib("vyxKavelDev::vyxLoadConfig");
    if (!pKavelLib) return -1;
    return pKavelLib->LoadConfigFile(pszFilename, stepDelay);
}

// The caller must hold m_reconfigLock, as Reopen and Reconfigure do. The old library is
// disconnected and dropped before the new one is created, so a failed open leaves the device with
// no library rather than the previous one.
int kavelDev::_Reopen()
{
    static const char* functionName = "kavelDev::_Reopen";
    vyxKavelLibPtr pOldLib = GetKavelLib();
    if (pOldLib) {
        pOldLib->disconnect();
        SetKavelLib(nullptr);
        if (DEBUG_VYX_KAVEL > 0) epicsStdoutPrintf("%s: %s old Dev closed.\n", functionName, m_KavelName.c_str());
    }
    if (DEBUG_VYX_KAVEL > 0) epicsStdoutPrintf("%s: %s Reopening Dev ...\n", functionName, m_KavelName.c_str());

    vyxKavelLibPtr pKavelLib = vyxKavelLib::create(m_board);
    SetKavelLib(pKavelLib);
    if (!pKavelLib) {
        epicsStdoutPrintf("%s %s: ERROR, Unable to open camera for kavelDev card %u, lane %u\n", className,
                          functionName, m_board, m_lane);
        return -1;
    }
    CopyVersions(pKavelLib);
    if (DEBUG_VYX_KAVEL > 0)
        epicsStdoutPrintf("%s %s: %s framegrabber opened on card %u, ch %u\n", className, functionName,
                          m_KavelName.c_str(), m_board, m_lane);
    return 0;
}

// The caller must hold m_reconfigLock. Without a library, or with a reopen pending, it sets
// m_fReopen and gives up, so that the next Reconfigure starts by opening the board.
int kavelDev::_Reconfigure()
{
    static const char* functionName = "kavelDev::_Reconfigure";
    vyxKavelLibPtr pKavelLib = GetKavelLib();
    if (!pKavelLib || m_fReopen) {
        m_fReopen = true;
        return -1;
    }
    if (DEBUG_VYX_KAVEL > 0)
        epicsStdoutPrintf("%s: %s in thread %s ...\n", functionName, m_KavelName.c_str(), epicsThreadGetNameSelf());
    // Every successful configuration passes through here, so a reopened board gets this trigger
    // setting again too.
    pKavelLib->setTriggerEnable(0, false);
    CopyVersions(pKavelLib);
    return 0;
}

// Runs after an open and again in each configuration, so one successful connection prints the
// version lines twice.
void kavelDev::CopyVersions(const vyxKavelLibPtr& pKavelLib)
{
    m_DrvVersion = pKavelLib->GetDrvVersion();
    m_LibVersion = pKavelLib->GetLibVersion();
    epicsStdoutPrintf("kavelDev Driver  version: %s\n", m_DrvVersion.c_str());
    epicsStdoutPrintf("kavelDev Library version: %s\n", m_LibVersion.c_str());
}

// ---------------------------------------------------------------------------------------------
// Board shell commands
// ---------------------------------------------------------------------------------------------

int DEBUG_VYX_KAVEL = 0;
extern "C" {
// Exported so that the IOC shell can change the level at run time. Above 0 traces the life cycle,
// above 2 also registry additions, and above 3 also UpdateStatus calls.
epicsExportAddress(int, DEBUG_VYX_KAVEL);
}

// Uses lane 0 for each device, so through this command a board can carry just one: a second name
// on board 0 is refused by the lane check. The remaining values are fixed placeholders for
// CreateKavel. As there, 0 can be returned for a device whose board did not open.
int kavelDevConfig(const char* kavelName, int board)
{
    if (isEmpty(kavelName)) {
        errlogPrintf("NULL or zero length camera name.\nUsage: kavelDevConfig(name,board,chan,config)\n");
        return -1;
    }
    if (kavelDev::CreateKavel(kavelName, board, 0, "noModel", "Base", 10, 10, 0, 0, 0, 0) == 0) return 0;
    errlogPrintf("kavelDevConfig failed for camera %s!\n", kavelName);
    return -1;
}

// Selects the device by board number, while the variable commands select it by name. An omitted
// file name arrives as null and prints the usage; an omitted delay arrives as 0, which is finite
// and accepted.
int vyxLoadConfig(uint32_t iBoard, const char* pszFilename, double stepDelay)
{
    static const char* functionName = "vyxLoadConfig";
    if (pszFilename == nullptr) {
        printUsage(functionName, "boardNum Filename", "0 db/adcDelay.cfg");
        return -1;
    }
    // NaN would pass as no pause, and an infinite delay would hold the shell for good.
    if (!std::isfinite(stepDelay)) {
        epicsStdoutPrintf("%s error: stepDelay %g is not a finite number!\n", functionName, stepDelay);
        return -1;
    }
    kavelDev* pKavel = kavelDev::KavelFindByBoard(iBoard);
    if (pKavel == nullptr) {
        epicsStdoutPrintf("%s error: Kavel board %u not found!\n", functionName, iBoard);
        return -1;
    }
    return pKavel->vyxLoadConfig(pszFilename, stepDelay);
}

// Returns -1 for missing arguments, an unknown device or a device without a library.
int ShowVyxVariable(const char* pszCamName, const char* pszVarPath, int level)
{
    static const char* functionName = "ShowVyxVariable";
    if (pszCamName == nullptr || pszVarPath == nullptr) {
        printUsage(functionName, "camPortName varPath", "CAM ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.BuildStamp");
        return -1;
    }
    kavelDev* pKavel = findDevice(functionName, pszCamName);
    return pKavel ? pKavel->ShowVyxVariable(pszVarPath, level) : -1;
}

// The value travels as a double, which holds whole numbers exactly up to 2^53: 9007199254740993
// would arrive as 9007199254740992.
int SetVyxVariable(const char* pszCamName, const char* pszVarPath, double value)
{
    static const char* functionName = "SetVyxVariable";
    if (pszCamName == nullptr || pszVarPath == nullptr) {
        printUsage(functionName, "camPortName varPath value",
                   "CAM ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad 123");
        return 0;
    }
    // Unlike the other commands, a refusal here gives 0.
    kavelDev* pKavel = findDevice(functionName, pszCamName);
    // The 0 covers an unknown device only; a known device without a library still gives -1.
    return pKavel ? pKavel->SetVyxVariable(pszVarPath, value) : 0;
}

// Any non-zero flag counts as true, so 2 acts like 1. Flags left out on the command line arrive as
// 0, that is false.
int DumpVyxVars(const char* pszCamName, const char* pszFilePath, int fWriteOnly, int fForceRead)
{
    static const char* functionName = "DumpVyxVars";
    if (pszCamName == nullptr || pszFilePath == nullptr) {
        printUsage(functionName, "camPortName dumpPath fWriteOnly fForceRead", "CAM dumpConfig.yml 1 1");
        return -1;
    }
    kavelDev* pKavel = findDevice(functionName, pszCamName);
    return pKavel ? pKavel->DumpVyxVars(pszFilePath, fWriteOnly != 0, fForceRead != 0) : -1;
}

int ShowAllKavel(int level)
{
    kavelDev::ShowAllKavel(level);
    return 0;
}

static const iocshArg kavelDevConfigArg0 = {"name", iocshArgString};
static const iocshArg kavelDevConfigArg1 = {"board", iocshArgInt};
static const iocshArg* const kavelDevConfigArgs[] = {&kavelDevConfigArg0, &kavelDevConfigArg1};
// The count must equal the length of the argument array, because the shell reads that many
// descriptors. The definitions are static since the shell keeps pointers to them after
// registration.
static const iocshFuncDef kavelDevConfigFuncDef = {"kavelDevConfig", 2, kavelDevConfigArgs};
// Each member read from args must match the type declared for that position, as the values share a
// union. The command's result is dropped, so a script sees failures only as printed text.
static void kavelDevConfigCallFunc(const iocshArgBuf* args) { kavelDevConfig(args[0].sval, args[1].ival); }
static void kavelDevConfigRegister(void) { iocshRegister(&kavelDevConfigFuncDef, kavelDevConfigCallFunc); }

static const iocshArg vyxLoadConfigArg0 = {"boardNum", iocshArgInt};
static const iocshArg vyxLoadConfigArg1 = {"fileName", iocshArgString};
static const iocshArg vyxLoadConfigArg2 = {"stepDelay", iocshArgDouble};
static const iocshArg* const vyxLoadConfigArgs[] = {&vyxLoadConfigArg0, &vyxLoadConfigArg1, &vyxLoadConfigArg2};
static const iocshFuncDef vyxLoadConfigFuncDef = {"vyxLoadConfig", 3, vyxLoadConfigArgs};
static void vyxLoadConfigCallFunc(const iocshArgBuf* args)
{
    // The shell parses a signed int and the call converts it to unsigned: -1 becomes 4294967295,
    // and the lookup then searches for that board.
    vyxLoadConfig(args[0].ival, args[1].sval, args[2].dval);
}
static void vyxLoadConfigRegister(void) { iocshRegister(&vyxLoadConfigFuncDef, vyxLoadConfigCallFunc); }

static const iocshArg ShowVyxVarArg0 = {"camName", iocshArgString};
static const iocshArg ShowVyxVarArg1 = {"varName", iocshArgString};
static const iocshArg ShowVyxVarArg2 = {"level", iocshArgInt};
static const iocshArg* const ShowVyxVarArgs[] = {&ShowVyxVarArg0, &ShowVyxVarArg1, &ShowVyxVarArg2};
// The shell command is ShowVyxVar, while the C function behind it is ShowVyxVariable.
static const iocshFuncDef ShowVyxVarFuncDef = {"ShowVyxVar", 3, ShowVyxVarArgs};
static void ShowVyxVarCallFunc(const iocshArgBuf* args) { ShowVyxVariable(args[0].sval, args[1].sval, args[2].ival); }
static void ShowVyxVarRegister(void) { iocshRegister(&ShowVyxVarFuncDef, ShowVyxVarCallFunc); }

static const iocshArg SetVyxVarArg0 = {"camName", iocshArgString};
static const iocshArg SetVyxVarArg1 = {"varName", iocshArgString};
static const iocshArg SetVyxVarArg2 = {"value", iocshArgDouble};
static const iocshArg* const SetVyxVarArgs[] = {&SetVyxVarArg0, &SetVyxVarArg1, &SetVyxVarArg2};
// Here too the shell name, SetVyxVar, is shorter than that of the function, SetVyxVariable.
static const iocshFuncDef SetVyxVarFuncDef = {"SetVyxVar", 3, SetVyxVarArgs};
static void SetVyxVarCallFunc(const iocshArgBuf* args) { SetVyxVariable(args[0].sval, args[1].sval, args[2].dval); }
static void SetVyxVarRegister(void) { iocshRegister(&SetVyxVarFuncDef, SetVyxVarCallFunc); }

static const iocshArg DumpVyxVarsArg0 = {"camName", iocshArgString};
static const iocshArg DumpVyxVarsArg1 = {"dumpFile", iocshArgString};
static const iocshArg DumpVyxVarsArg2 = {"fWriteOnly", iocshArgInt};
static const iocshArg DumpVyxVarsArg3 = {"fForceRead", iocshArgInt};
static const iocshArg* const DumpVyxVarsArgs[] = {&DumpVyxVarsArg0, &DumpVyxVarsArg1, &DumpVyxVarsArg2,
                                                  &DumpVyxVarsArg3};
static const iocshFuncDef DumpVyxVarsFuncDef = {"DumpVyxVars", 4, DumpVyxVarsArgs};
static void DumpVyxVarsCallFunc(const iocshArgBuf* args)
{
    // Both flags are passed on as plain ints; DumpVyxVars turns them into bools.
    DumpVyxVars(args[0].sval, args[1].sval, args[2].ival, args[3].ival);
}
static void DumpVyxVarsRegister(void) { iocshRegister(&DumpVyxVarsFuncDef, DumpVyxVarsCallFunc); }

static const iocshArg ShowAllKavelArg0 = {"level", iocshArgInt};
static const iocshArg* const ShowAllKavelArgs[] = {&ShowAllKavelArg0};
static const iocshFuncDef ShowAllKavelFuncDef = {"ShowAllKavel", 1, ShowAllKavelArgs};
// With the level left out the shell passes 0, which prints one location line per device.
static void ShowAllKavelCallFunc(const iocshArgBuf* args) { ShowAllKavel(args[0].ival); }
static void ShowAllKavelRegister(void) { iocshRegister(&ShowAllKavelFuncDef, ShowAllKavelCallFunc); }

extern "C" {
// The exported names are the ones that registrar entries in a database definition refer to, so
// renaming a function here means changing its entry as well. A command becomes available once its
// registrar has run at IOC start.
epicsExportRegistrar(kavelDevConfigRegister);
epicsExportRegistrar(vyxLoadConfigRegister);
epicsExportRegistrar(ShowVyxVarRegister);
epicsExportRegistrar(SetVyxVarRegister);
epicsExportRegistrar(DumpVyxVarsRegister);
epicsExportRegistrar(ShowAllKavelRegister);
}
