/* asynReport's text for the host build: per port its connection, queue, lock, exception and
 * trace lines, per address of a multi-device port its own, then the driver's report. This
 * stand-in has no request queue, lock-port blocking or exception callbacks: those lines show
 * what asyn shows for an idle port. A negative level leaves the addresses out. */
#include <mutex>

#include "asynCommon.h"
#include "asynManagerPrivate.h"

namespace {

// Prints what asynManager knows of one port, or of each registered port when no name is given, and
// then lets the port's driver add its own report. asynManagerReport picks the ports and reportPort
// writes one of them, with reportPortState for the port itself and reportDevice for its addresses.
// The level sets how much appears, and its sign decides whether addresses are listed. The
// manager's text is written under asynManagerLock, while the driver is called after that lock is
// released.
const char *yesNo(bool value)
{
    return value ? "Yes" : "No";
}

void reportTrace(FILE *fp, const char *indent, const asynTraceState &trace)
{
    fprintf(fp, "%straceMask:0x%x traceIOMask:0x%x traceInfoMask:0x%x\n", indent, trace.mask.load(),
            trace.ioMask.load(), trace.infoMask.load());
}

// The caller holds asynManagerLock, which guards the device and interface lists read here.
void reportPortState(FILE *fp, int details, asynPortState *pport)
{
    const asynDpc &dpc = pport->dpc;
    fprintf(fp, "    enabled:Yes connected:%s numberConnects %lu\n", yesNo(dpc.connected),
            dpc.numberConnects);
    fprintf(fp, "    nDevices %d nQueued 0 blocked:No\n", static_cast<int>(pport->devices.size()));
    fprintf(fp, "    asynManagerLock:No synchronousLock:No\n");
    fprintf(fp, "    exceptionActive:No exceptionUsers 0 exceptionNotifys 0\n");
    reportTrace(fp, "    ", dpc.trace);
    if (details < 2)
        return;
    fprintf(fp, "    interfaceList\n");
    for (const asynInterface &pif : pport->interfaces)
        fprintf(fp, "        %s pinterface %p drvPvt %p\n", pif.interfaceType, pif.pinterface, pif.drvPvt);
}

void reportDevice(FILE *fp, int details, const asynDevice &device)
{
    const asynDpc &dpc = device.dpc;
    // At level 0 an address gets a line only when it is disconnected; from level 1 on, connected
    // ones get it too.
    if (!dpc.connected || details >= 1)
        fprintf(fp, "    addr %d autoConnect %s enabled Yes connected %s exceptionActive No\n", device.addr,
                yesNo(dpc.autoConnect), yesNo(dpc.connected));
    if (details < 1)
        return;
    fprintf(fp, "        exceptionActive No exceptionUsers 0 exceptionNotifys 0\n");
    fprintf(fp, "        blocked No\n");
    reportTrace(fp, "        ", dpc.trace);
}

void reportPort(FILE *fp, int details, asynPortState *pport)
{
    // The sign is read before it is dropped: -2 prints with the detail of level 2 but without
    // addresses.
    bool showDevices = details >= 0;
    if (details < 0)
        details = -details;
    // This copy outlives the guard below, so the driver runs without asynManagerLock.
    // exceptionConnect takes that lock while the port lock is held, so entering the driver with it
    // held could deadlock.
    asynInterface common = {nullptr, nullptr, nullptr};
    {
        std::lock_guard<std::mutex> guard(asynManagerLock());
        fprintf(fp, "%s multiDevice:%s canBlock:%s autoConnect:%s\n", pport->name.c_str(),
                yesNo(pport->attributes & ASYN_MULTIDEVICE), yesNo(pport->attributes & ASYN_CANBLOCK),
                yesNo(pport->dpc.autoConnect));
        if (details >= 1)
            reportPortState(fp, details, pport);
        if (showDevices)
            for (const asynDevice &device : pport->devices)
                reportDevice(fp, details, device);
        for (const asynInterface &pif : pport->interfaces)
            if (std::string(pif.interfaceType) == asynCommonType)
                common = pif;
    }
    // Null for a port without asynCommon, such as one whose driver was destroyed.
    if (common.pinterface)
        static_cast<asynCommon *>(common.pinterface)->report(common.drvPvt, fp, details);
}

} // namespace

void asynManagerReport(FILE *fp, int details, const char *portName)
{
    if (!portName) {
        for (asynPortState *pport : asynManagerPorts())
            reportPort(fp, details, pport);
        return;
    }
    asynPortState *pport = asynManagerFindPort(portName);
    if (!pport) {
        fprintf(fp, "asynManager:report port %s not found\n", portName);
        return;
    }
    reportPort(fp, details, pport);
}
