// The sample module's exports, declared to the registration by sample.dbd.
#include "sampleSupport.h"

#include <map>

#include "devSup.h"
#include "epicsExport.h"
#include "registryFunction.h"
#include "subRecord.h"

// Lets tests decide at run time what the sample device support does. At initialisation a record is
// tied to the map entry for its name, and the shared read or write routine then runs the function
// stored in that entry. Initialisation must come first, because the routine finds the entry
// through dpvt. The exports at the end are what the generated registration links against.
int sampleRegistrarCalls = 0;
int sampleIncludedRegistrarCalls = 0;
int sampleIntVar = 1;
double sampleDoubleVar = 1.5;
int sampleIncludedVar = 3;

SampleBehaviour &sampleBehaviour(const std::string &recordName)
{
    // A std::map keeps its elements in place as others are added, which dpvt relies on: it holds
    // their addresses. Entries last as long as the process, so counts carry on for a reused record
    // name.
    static std::map<std::string, SampleBehaviour> behaviours;
    return behaviours[recordName];
}

void registerSampleOnce()
{
    // The static's initialiser runs once, even with several threads calling; the comma gives it a
    // value, since the registration function returns none.
    static bool done = (hostiocSampleRegister(), true);
    (void)done;
}

namespace {

long sampleInitRecord(void *precord)
{
    dbCommon *prec = static_cast<dbCommon *>(precord);
    SampleBehaviour &behaviour = sampleBehaviour(prec->name);
    behaviour.nInit++;
    // Set before the result is returned, so the entry is attached even when a test asks for a
    // failing initialisation.
    prec->dpvt = &behaviour;
    return behaviour.initResult;
}

long sampleIo(void *precord)
{
    dbCommon *prec = static_cast<dbCommon *>(precord);
    SampleBehaviour &behaviour = *static_cast<SampleBehaviour *>(prec->dpvt);
    behaviour.nIo++;
    return behaviour.io ? behaviour.io(prec) : 0;
}

// Layout of the ai and ao tables; the others end before special_linconv.
struct SampleDset {
    // How many routine pointers the table declares: 6 up to special_linconv, 5 up to io.
    long number;
    DEVSUPFUN report;
    DEVSUPFUN init;
    DEVSUPFUN init_record;
    DEVSUPFUN get_ioint_info;
    DEVSUPFUN io;
    DEVSUPFUN special_linconv;
};

void sampleRegistrar(void)
{
    sampleRegistrarCalls++;
}

void sampleIncludedRegistrar(void)
{
    sampleIncludedRegistrarCalls++;
}

} // namespace

// A sub record routine: VAL = A + B; a negative A is a failure.
extern "C" long sampleSubroutine(subRecord *prec)
{
    // Returns before VAL is written, so a failure keeps the old value. A = 2 and B = 3 give 5; A =
    // 0 is accepted.
    if (prec->a < 0)
        return -1;
    prec->val = prec->a + prec->b;
    return 0;
}

extern "C" {
SampleDset devSampleAi = {6, nullptr, nullptr, sampleInitRecord, nullptr, sampleIo, nullptr};
SampleDset devSampleAo = {6, nullptr, nullptr, sampleInitRecord, nullptr, sampleIo, nullptr};
SampleDset devSampleBi = {5, nullptr, nullptr, sampleInitRecord, nullptr, sampleIo, nullptr};
SampleDset devSampleBo = {5, nullptr, nullptr, sampleInitRecord, nullptr, sampleIo, nullptr};
SampleDset devSampleLongin = {5, nullptr, nullptr, sampleInitRecord, nullptr, sampleIo, nullptr};
SampleDset devSampleLongout = {5, nullptr, nullptr, sampleInitRecord, nullptr, sampleIo, nullptr};
SampleDset devSampleMbbi = {5, nullptr, nullptr, sampleInitRecord, nullptr, sampleIo, nullptr};
SampleDset devSampleMbbo = {5, nullptr, nullptr, sampleInitRecord, nullptr, sampleIo, nullptr};
// Declares four routines, one short of the read or write routine, whose slot is null.
SampleDset devSampleShort = {4, nullptr, nullptr, sampleInitRecord, nullptr, nullptr, nullptr};
epicsExportAddress(dset, devSampleAi);
epicsExportAddress(dset, devSampleAo);
epicsExportAddress(dset, devSampleBi);
epicsExportAddress(dset, devSampleBo);
epicsExportAddress(dset, devSampleLongin);
epicsExportAddress(dset, devSampleLongout);
epicsExportAddress(dset, devSampleMbbi);
epicsExportAddress(dset, devSampleMbbo);
epicsExportAddress(dset, devSampleShort);
epicsExportRegistrar(sampleRegistrar);
epicsExportRegistrar(sampleIncludedRegistrar);
epicsRegisterFunction(sampleSubroutine);
epicsExportAddress(int, sampleIntVar);
epicsExportAddress(double, sampleDoubleVar);
epicsExportAddress(int, sampleIncludedVar);
}
