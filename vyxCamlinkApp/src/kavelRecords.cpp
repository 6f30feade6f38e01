// Device support binding ai, ao, bi, bo, longin, longout, mbbi and mbbo records to board registers
// by INST_IO link ("B<board> L<lane> <register path>"), and the sub-record routine "FebPllConfig".
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include <aiRecord.h>
#include <alarm.h>
#include <aoRecord.h>
#include <biRecord.h>
#include <boRecord.h>
#include <devSup.h>
#include <link.h>
#include <longinRecord.h>
#include <longoutRecord.h>
#include <mbbiRecord.h>
#include <mbboRecord.h>
#include <recGbl.h>
#include <registryFunction.h>
#include <subRecord.h>
#include <epicsExport.h>

#include "kavelDev.h"

int DEBUG_KAVEL_DEV = 2;
extern "C" {
epicsExportAddress(int, DEBUG_KAVEL_DEV);
}

namespace {

// Framework model id of a signed integer register.
const uint32_t kModelIdInt = 3;

// Record initialisation's result for a refused link.
const int kBadField = 15;

}  // namespace

// Private data of one bound record, kept in its DPVT field for the life of the process.
typedef struct _kavel_info_t {
    std::string m_varPath;
    vyxKavelLibPtr m_pKavelLib;
    bool m_fSignedValue;
    uint32_t m_nBits;  // the register's width; 0 when the map lacks the path
} kavel_info_t;

// The message is a format whose one placeholder takes fieldname.
static int kavel_bad_field(void* /*record*/, const char* message, const char* fieldname)
{
    fputs("kavel_init_record: ", stderr);
    fprintf(stderr, message, fieldname);
    return kBadField;
}

template <class R>
static int kavel_init_record(R* record, DBLINK link)
{
    static const char* functionName = "template kavel_init_record";
    if (link.type != INST_IO) return kavel_bad_field(record, "wrong link type %s\n", "");
    const char* text = link.value.instio.string;
    if (text == nullptr) return kavel_bad_field(record, "invalid link %s\n", "");

    unsigned board = 0;
    unsigned lane = 0;
    char varPath[512];
    if (sscanf(text, "B%u L%u %511s", &board, &lane, varPath) != 3)
        return kavel_bad_field(record, "cannot parse INP or OUT field!\n%s\n", text);

    kavelDev* pKavel = kavelDev::KavelFindByBoard(board);
    if (pKavel == nullptr)
        return kavel_bad_field(record, "cannot find kavel device for INP or OUT field!\n%s\n", text);
    vyxKavelLibPtr pKavelLib = pKavel->GetKavelLib();
    if (!pKavelLib)
        return kavel_bad_field(record, "kavel device has no board library for INP or OUT field!\n%s\n", text);

    if (DEBUG_KAVEL_DEV > 3)
        printf("%s Parse succeeded: Board %u, Lane %u, VarPath %s\n", functionName, board, lane, varPath);

    kavel_info_t* pInfo = new kavel_info_t{varPath, pKavelLib, false, 0};
    kavel::interfaces::memory::VariablePtr pVar = pKavelLib->getVariable(pInfo->m_varPath);
    if (!pVar) {
        printf("%s error: %s not found!\n", functionName, varPath);
    } else {
        pInfo->m_fSignedValue = pVar->modelId() == kModelIdInt;
        pInfo->m_nBits = pVar->bitTotal();
    }
    record->dpvt = pInfo;
    return 2;
}

// A record whose initialisation was refused has no private data and reaches no register.
template <class R>
static const kavel_info_t* kavel_info(R* record)
{
    return static_cast<const kavel_info_t*>(record->dpvt);
}

template <class R, class T>
static int kavel_read_record(R* record, T& valueRet)
{
    const kavel_info_t* pInfo = kavel_info(record);
    const int status = pInfo ? pInfo->m_pKavelLib->readVarPath(pInfo->m_varPath.c_str(), valueRet) : -1;
    if (status == 0) {
        record->udf = 0;
        return 0;
    }
    record->nsta = UDF_ALARM;
    record->nsev = INVALID_ALARM;
    return -1;
}

template <class R, class T>
static int kavel_write_record(R* record, const T& value)
{
    const kavel_info_t* pInfo = kavel_info(record);
    if (!pInfo) {
        recGblSetSevr(record, WRITE_ALARM, INVALID_ALARM);
        return -1;
    }
    return pInfo->m_pKavelLib->writeVarPath(pInfo->m_varPath.c_str(), value);
}

// The init_record routines of the input types bind by INP, those of the output types by OUT.
template <class R>
static long kavel_init_input(void* pCommon)
{
    R* record = static_cast<R*>(pCommon);
    return kavel_init_record(record, record->inp);
}

template <class R>
static long kavel_init_output(void* pCommon)
{
    R* record = static_cast<R*>(pCommon);
    return kavel_init_record(record, record->out);
}

// The bi and mbbi reads: RVAL = the low 16 bits of the register, 0 after a failed read; the
// record then converts RVAL, and the trace shows VAL from before that conversion.
template <class R, class T>
static long kavel_read_rval(R* record, const char* functionName, const char* valueName)
{
    T value = T();
    kavel_read_record(record, value);
    record->rval = static_cast<epicsUInt32>(static_cast<uint64_t>(value) & 0xFFFF);
    if (DEBUG_KAVEL_DEV > 3) printf("%s: %s status %ld, %s %d\n", functionName, record->name, 0L, valueName, record->val);
    return 0;
}

// The bo and mbbo writes of a value taken from VAL, traced with the write's status and VAL.
template <class R, class T>
static long kavel_write_state(R* record, const char* functionName, const T& value)
{
    const int status = kavel_write_record(record, value);
    if (DEBUG_KAVEL_DEV > 2)
        printf("%s: %s status %d, value %u\n", functionName, record->name, status, static_cast<unsigned>(record->val));
    return status;
}

static bool kavel_signed(const kavel_info_t* pInfo) { return pInfo != nullptr && pInfo->m_fSignedValue; }

// The value a longout's VAL writes to an unsigned register. In a register of up to 32 bits a
// negative VAL is its two's complement there, so that VAL reaches every pattern of the
// register; in a wider one VAL is sign-extended. A VAL beyond the register stays beyond it, for
// the write to refuse.
static uint64_t kavel_unsigned_pattern(const kavel_info_t* pInfo, epicsInt32 val)
{
    const uint64_t extended = static_cast<uint64_t>(static_cast<int64_t>(val));
    const uint32_t nBits = pInfo ? pInfo->m_nBits : 0;
    if (val >= 0 || nBits == 0 || nBits > 32 || val < -(int64_t(1) << (nBits - 1))) return extended;
    return extended & ((uint64_t(1) << nBits) - 1);
}

static long init_ai(void* pCommon) { return kavel_init_input<aiRecord>(pCommon); }

static long read_ai(void* record)
{
    static const char* functionName = "read_ai";
    aiRecord* pai = static_cast<aiRecord*>(record);
    kavel_read_record(pai, pai->val);
    if (DEBUG_KAVEL_DEV > 3) printf("%s: %s status %ld, aiValue %f\n", functionName, pai->name, 0L, pai->val);
    // The value is in VAL already: no conversion of RVAL.
    return 2;
}

static long init_ao(void* pCommon) { return kavel_init_output<aoRecord>(pCommon); }

static long write_ao(void* record)
{
    static const char* functionName = "write_ao";
    aoRecord* pao = static_cast<aoRecord*>(record);
    const double value = pao->val;
    const int status = kavel_write_record(pao, value);
    if (DEBUG_KAVEL_DEV > 2) printf("%s: %s status %d, value %f\n", functionName, pao->name, status, value);
    return status;
}

static long init_bi(void* pCommon) { return kavel_init_input<biRecord>(pCommon); }

static long read_bi(void* record)
{
    return kavel_read_rval<biRecord, bool>(static_cast<biRecord*>(record), "read_bi", "biValue");
}

static long init_bo(void* pCommon) { return kavel_init_output<boRecord>(pCommon); }

static long write_bo(void* record)
{
    boRecord* pbo = static_cast<boRecord*>(record);
    return kavel_write_state(pbo, "write_bo", pbo->val != 0);
}

static long init_li(void* pCommon) { return kavel_init_input<longinRecord>(pCommon); }

static long read_li(void* record)
{
    static const char* functionName = "read_li";
    longinRecord* pli = static_cast<longinRecord*>(record);
    long status;
    if (kavel_signed(kavel_info(pli))) {
        int64_t value = -1;
        status = kavel_read_record(pli, value);
        pli->val = static_cast<epicsInt32>(value);
        if (DEBUG_KAVEL_DEV > 3)
            printf("%s: %s status %ld, intValue %d\n", functionName, pli->name, status, pli->val);
    } else {
        uint64_t value = 0;
        status = kavel_read_record(pli, value);
        pli->val = static_cast<epicsInt32>(static_cast<uint32_t>(value));
        if (DEBUG_KAVEL_DEV > 3)
            printf("%s: %s status %ld, uintValue %u\n", functionName, pli->name, status,
                   static_cast<unsigned>(pli->val));
    }
    return status;
}

static long init_lo(void* pCommon) { return kavel_init_output<longoutRecord>(pCommon); }

static long write_lo(void* record)
{
    static const char* functionName = "write_lo";
    longoutRecord* plo = static_cast<longoutRecord*>(record);
    if (kavel_signed(kavel_info(plo))) {
        if (DEBUG_KAVEL_DEV > 2) printf("%s: %s status %ld, intValue %d\n", functionName, plo->name, 0L, plo->val);
        return kavel_write_record(plo, static_cast<int64_t>(plo->val));
    }
    if (DEBUG_KAVEL_DEV > 2)
        printf("%s: %s status %ld, uintValue %u\n", functionName, plo->name, 0L, static_cast<unsigned>(plo->val));
    return kavel_write_record(plo, kavel_unsigned_pattern(kavel_info(plo), plo->val));
}

static long init_mbbi(void* pCommon) { return kavel_init_input<mbbiRecord>(pCommon); }

static long read_mbbi(void* record)
{
    return kavel_read_rval<mbbiRecord, uint64_t>(static_cast<mbbiRecord*>(record), "read_mbbi", "mbbiValue");
}

static long init_mbbo(void* pCommon) { return kavel_init_output<mbboRecord>(pCommon); }

static long write_mbbo(void* record)
{
    mbboRecord* pmbbo = static_cast<mbboRecord*>(record);
    return kavel_write_state(pmbbo, "write_mbbo", static_cast<uint64_t>(pmbbo->val));
}

// Device-support tables: count, report, init, init_record, get_ioint_info, the read or write
// routine and, for ai and ao, the linear conversion.
struct kavelDsetLinconv {
    long number;
    DEVSUPFUN report;
    DEVSUPFUN init;
    DEVSUPFUN init_record;
    DEVSUPFUN get_ioint_info;
    DEVSUPFUN read_write;
    DEVSUPFUN special_linconv;
};

struct kavelDset {
    long number;
    DEVSUPFUN report;
    DEVSUPFUN init;
    DEVSUPFUN init_record;
    DEVSUPFUN get_ioint_info;
    DEVSUPFUN read_write;
};

static kavelDsetLinconv dsetKavelAI = {6, nullptr, nullptr, init_ai, nullptr, read_ai, nullptr};
static kavelDsetLinconv dsetKavelAO = {6, nullptr, nullptr, init_ao, nullptr, write_ao, nullptr};
static kavelDset dsetKavelBI = {5, nullptr, nullptr, init_bi, nullptr, read_bi};
static kavelDset dsetKavelBO = {5, nullptr, nullptr, init_bo, nullptr, write_bo};
static kavelDset dsetKavelLI = {5, nullptr, nullptr, init_li, nullptr, read_li};
static kavelDset dsetKavelLO = {5, nullptr, nullptr, init_lo, nullptr, write_lo};
static kavelDset dsetKavelMBBI = {5, nullptr, nullptr, init_mbbi, nullptr, read_mbbi};
static kavelDset dsetKavelMBBO = {5, nullptr, nullptr, init_mbbo, nullptr, write_mbbo};

extern "C" {
epicsExportAddress(dset, dsetKavelAI);
epicsExportAddress(dset, dsetKavelAO);
epicsExportAddress(dset, dsetKavelBI);
epicsExportAddress(dset, dsetKavelBO);
epicsExportAddress(dset, dsetKavelLI);
epicsExportAddress(dset, dsetKavelLO);
epicsExportAddress(dset, dsetKavelMBBI);
epicsExportAddress(dset, dsetKavelMBBO);
}

// A sub input truncated toward zero; NaN and values beyond 32 bits give INT32_MIN, as the
// processor's own conversion does, instead of an undefined conversion.
static int32_t subInputToInt32(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Reprograms the pixel-clock PLL of one front-end board: A board, B FEB index, C pixel clock in MHz.
extern "C" long FebPllConfig(subRecord* pSub)
{
    static const char* functionName = "FebPllConfig";
    const unsigned board = static_cast<unsigned>(subInputToInt32(pSub->a));
    kavelDev* pKavel = kavelDev::KavelFindByBoard(board);
    if (pKavel == nullptr) {
        printf("%s error: Kavel board %u not found!\n", functionName, board);
        return 0;
    }
    vyxKavelLibPtr pKavelLib = pKavel->GetKavelLib();
    if (!pKavelLib) {
        printf("%s error: Kavel lib for board %u not found!\n", functionName, board);
        return 0;
    }
    pSub->val = 0;
    const unsigned iFeb = static_cast<unsigned>(subInputToInt32(pSub->b));
    const int pixelClk = subInputToInt32(pSub->c);
    const int status = pKavelLib->FebPllConfig(iFeb, pixelClk);
    if (status != 0) {
        printf("%s: Feb %u Configuration Error %d\n", functionName, iFeb, status);
        return status;
    }
    if (DEBUG_KAVEL_DEV > 1) printf("%s: Configured Feb %u PLL for %dMHz\n", functionName, iFeb, pixelClk);
    pSub->val = static_cast<uint32_t>(pixelClk);
    return 0;
}

extern "C" {
epicsRegisterFunction(FebPllConfig);
}
