// Record support's share of processing, per record type, for the test records.
#include "TestRecord.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "alarm.h"
#include "dbAccessDefs.h"
#include "dbDefs.h"
#include "devSup.h"
#include "hostDevSup.h"
#include "link.h"
#include "menuConvert.h"
#include "menuFtype.h"
#include "recGbl.h"
#include "registryFunction.h"

namespace {

// A device table seen with its record-specific routine, the fifth, after the four common ones.
struct IoDset {
    // How many routines the table holds; usableDset() checks it before touching io.
    long number;
    DEVSUPFUN report;
    DEVSUPFUN init;
    DEVSUPFUN init_record;
    DEVSUPFUN get_ioint_info;
    DEVSUPFUN io;
};

template <class R>
struct Traits;

// Ties a record type to the name its device support is looked up under, the smallest table
// accepted, and the link field, INP or OUT.
#define RECORD_TRAITS(R, TYPE, MIN_NUMBER, LINK)                  \
    template <>                                                   \
    struct Traits<R> {                                            \
        static constexpr const char *type = TYPE;                 \
        static constexpr long minNumber = MIN_NUMBER;             \
        static DBLINK &link(R &rec) { return rec.LINK; }          \
    };

// ai and ao tables have a sixth routine, special_linconv, so a table of five is refused for them
// although just the fifth is called here.
RECORD_TRAITS(aiRecord, "ai", 6, inp)
RECORD_TRAITS(aoRecord, "ao", 6, out)
RECORD_TRAITS(biRecord, "bi", 5, inp)
RECORD_TRAITS(boRecord, "bo", 5, out)
RECORD_TRAITS(longinRecord, "longin", 5, inp)
RECORD_TRAITS(longoutRecord, "longout", 5, out)
RECORD_TRAITS(mbbiRecord, "mbbi", 5, inp)
RECORD_TRAITS(mbboRecord, "mbbo", 5, out)
#undef RECORD_TRAITS

void copyName(char *dest, size_t size, const char *name)
{
    // strncpy adds no terminator when the name fills the space, hence the explicit one.
    std::strncpy(dest, name, size - 1);
    dest[size - 1] = '\0';
}

// As a record starts: undefined, and an undefined value counts as INVALID.
template <class R>
void initCommon(R &rec, const char *name)
{
    copyName(rec.name, sizeof rec.name, name);
    rec.udf = TRUE;
    rec.udfs = INVALID_ALARM;
}

// Clearing NSTA and NSEV keeps an alarm of one processing out of the next, since recGblSetSevr
// only ever raises the pending severity. Alarms raised during initialisation show up after the
// first processing.
template <class R>
void resetAlarms(R &rec)
{
    rec.stat = rec.nsta;
    rec.sevr = rec.nsev;
    rec.nsta = NO_ALARM;
    rec.nsev = NO_ALARM;
}

// strtod has to consume the whole text: "1.5" is a number, while "12abc" and the empty string are
// not.
bool isNumber(const std::string &text)
{
    char *end = nullptr;
    std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}

// The link keeps pointers into text, so the string must outlive the record's use of it and stay
// unmodified. For "@B0 L0" the INST_IO string is "B0 L0", without the '@'.
void setLink(DBLINK &link, dbCommon *prec, std::string &text)
{
    link.precord = prec;
    link.text = text.data();
    if (!text.empty() && text[0] == '@') {
        link.type = INST_IO;
        link.value.instio.string = &text[1];
    } else if (text.empty() || isNumber(text)) {
        link.type = CONSTANT;
        link.value.constantStr = text.data();
    } else {
        link.type = DB_LINK;
    }
}

template <class R>
const IoDset *usableDset(const R &rec)
{
    const IoDset *pdset = reinterpret_cast<const IoDset *>(rec.dset);
    // The count is tested before io is read, because a shorter table has no such entry.
    if (!pdset || pdset->number < Traits<R>::minNumber || !pdset->io)
        return nullptr;
    return pdset;
}

// ai and ao: RVAL plus ROFF through ASLO/AOFF, then the linear conversion.
template <class R>
void convertRaw(R &rec)
{
    // With RVAL 100, ROFF 0, ASLO 0.5 and AOFF 10 the value is 60; LINEAR with ESLO 2 and EOFF 1
    // then makes it 121. The sum is done in double so that it cannot overflow an integer. An ASLO
    // of 0 means no scaling.
    double value = double(rec.rval) + double(rec.roff);
    if (rec.aslo != 0.0)
        value *= rec.aslo;
    value += rec.aoff;
    if (rec.linr == menuConvertLINEAR || rec.linr == menuConvertSLOPE)
        value = value * rec.eslo + rec.eoff;
    rec.val = value;
}

template <class R>
bool statesDefined(const R &rec)
{
    // The state fields lie one after another in the record, so the address of the first indexes
    // them. A state counts as defined by a non-zero value or a name.
    for (int i = 0; i < REC_NUM_STATES; i++) {
        if ((&rec.zrvl)[i] != 0 || (&rec.zrst)[i][0] != '\0')
            return true;
    }
    return false;
}

// mbbi and mbbo: RVAL shifted down by SHFT, then the index of the first equal state value
// (65535 for none), or the raw value itself when no state is defined.
template <class R>
void stateFromRaw(R &rec)
{
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such a SHFT gives 0. RVAL 0x30
    // with SHFT 4 gives 3.
    epicsUInt32 rval = rec.shft < 32 ? rec.rval >> rec.shft : 0;
    if (rec.sdef) {
        rec.val = 65535;
        for (int i = 0; i < REC_NUM_STATES; i++) {
            // With equal state values the lowest index wins. Unused states hold 0, so a raw 0 can
            // match one of them.
            if ((&rec.zrvl)[i] == rval) {
                rec.val = epicsEnum16(i);
                break;
            }
        }
    } else {
        // VAL has 16 bits, so a raw 0x10005 becomes 5.
        rec.val = epicsEnum16(rval);
    }
    rec.udf = FALSE;
}

// bi and bo: any non-zero RVAL is state 1.
template <class R>
void binaryFromRaw(R &rec)
{
    rec.val = rec.rval != 0;
    rec.udf = FALSE;
}

// The do-nothing template serves record types without an overload of their own; overload
// resolution prefers the non-template versions below. The other hooks of this file work the same
// way.
template <class R>
void prepare(R &)
{
}

void prepare(mbbiRecord &rec)
{
    rec.sdef = statesDefined(rec);
}

void prepare(mbboRecord &rec)
{
    rec.sdef = statesDefined(rec);
}

// Output init: 0 converts RVAL into VAL, 2 means device support set VAL, anything else fails.
template <class R, class Convert>
long outputInit(R &rec, long status, Convert convert)
{
    if (status == 0)
        convert(rec);
    return status == 0 || status == 2 ? 0 : S_dev_badInitRet;
}

template <class R>
long afterInit(R &, long status)
{
    return status;
}

long afterInit(aoRecord &rec, long status)
{
    return outputInit(rec, status, [](aoRecord &r) {
        convertRaw(r);
        r.udf = std::isnan(r.val);
    });
}

long afterInit(boRecord &rec, long status)
{
    return outputInit(rec, status, binaryFromRaw<boRecord>);
}

long afterInit(mbboRecord &rec, long status)
{
    return outputInit(rec, status, stateFromRaw<mbboRecord>);
}

template <class R>
void beforeWrite(R &)
{
}

void beforeWrite(aoRecord &rec)
{
    // OVAL takes VAL as it is, with no rate or drive limits applied.
    rec.oval = rec.val;
}

void beforeWrite(boRecord &rec)
{
    // State 1 with MASK 0x10 writes 0x10; without a mask it writes 1.
    rec.rval = rec.val == 0 ? 0 : (rec.mask ? rec.mask : 1);
}

void beforeWrite(mbboRecord &rec)
{
    // Keeps VAL from indexing past the last state value. RVAL then keeps its previous value, and
    // process() still calls the write routine.
    if (rec.sdef && rec.val >= REC_NUM_STATES) {
        recGblSetSevr(&rec, SOFT_ALARM, INVALID_ALARM);
        return;
    }
    // The reverse of stateFromRaw(): a state value of 3 with SHFT 4 gives RVAL 0x30.
    epicsUInt32 rval = rec.sdef ? (&rec.zrvl)[rec.val] : rec.val;
    rec.rval = rec.shft < 32 ? rval << rec.shft : 0;
}

// Input reads: 0 lets the record convert RVAL, 2 means device support set VAL itself.
template <class R, class Convert>
long inputRead(R &rec, long status, Convert convert)
{
    // With 2 neither VAL nor UDF is touched here, so clearing UDF is left to device support.
    if (status == 0)
        convert(rec);
    return status == 2 ? 0 : status;
}

template <class R>
long afterIo(R &, long status)
{
    return status;
}

long afterIo(aiRecord &rec, long status)
{
    // A failed read leaves VAL and UDF as they were; otherwise UDF follows whether VAL is NaN,
    // even when device support set it.
    if (status != 0 && status != 2)
        return status;
    if (status == 0)
        convertRaw(rec);
    rec.udf = std::isnan(rec.val);
    return 0;
}

long afterIo(biRecord &rec, long status)
{
    return inputRead(rec, status, binaryFromRaw<biRecord>);
}

long afterIo(mbbiRecord &rec, long status)
{
    return inputRead(rec, status, stateFromRaw<mbbiRecord>);
}

long afterIo(longinRecord &rec, long status)
{
    if (status == 0)
        rec.udf = FALSE;
    return status;
}

template <class R>
void setDefaults(R &)
{
}

// The aSub record's defaults: one DOUBLE per input and output.
void setDefaults(aSubRecord &rec)
{
    // Set in the constructor, while the arrays are allocated at init, so a test can change types
    // and counts in between.
    for (int i = 0; i < 21; i++) {
        (&rec.fta)[i] = menuFtypeDOUBLE;
        (&rec.noa)[i] = 1;
        (&rec.ftva)[i] = menuFtypeDOUBLE;
        (&rec.nova)[i] = 1;
    }
}

size_t elementSize(epicsEnum16 ftype)
{
    // Indexed by the menuFtype value, so the order must follow that menu. Strings take 40 bytes
    // each.
    static const size_t sizes[] = {40, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 2};
    if (ftype >= sizeof sizes / sizeof sizes[0])
        throw std::invalid_argument("aSub field type out of range");
    return sizes[ftype];
}

using Arrays = std::vector<std::unique_ptr<char[]>>;

void *newArray(Arrays &arrays, epicsUInt32 &count, epicsEnum16 ftype)
{
    // count refers to the record's own field, so a 0 is corrected there too and the counts copied
    // from it afterwards agree with the allocation. Five DOUBLEs take 40 bytes, zeroed by the
    // trailing parentheses.
    if (count == 0)
        count = 1;
    arrays.emplace_back(new char[count * elementSize(ftype)]());
    return arrays.back().get();
}

template <class R>
void allocate(R &, Arrays &)
{
}

void allocate(aSubRecord &rec, Arrays &arrays)
{
    // The record gets plain pointers while arrays keeps ownership, so they stay valid as long as
    // the SubroutineRecord lives.
    for (int i = 0; i < 21; i++) {
        (&rec.a)[i] = newArray(arrays, (&rec.noa)[i], (&rec.fta)[i]);
        (&rec.nea)[i] = (&rec.noa)[i];
        (&rec.vala)[i] = newArray(arrays, (&rec.nova)[i], (&rec.ftva)[i]);
        (&rec.ovla)[i] = newArray(arrays, (&rec.nova)[i], (&rec.ftva)[i]);
        (&rec.neva)[i] = (&rec.nova)[i];
        (&rec.onva)[i] = (&rec.nova)[i];
    }
}

void afterSubroutine(subRecord &rec, long status)
{
    // On failure UDF keeps its value. A BRSV of NO_ALARM raises nothing.
    if (status < 0)
        recGblSetSevr(&rec, SOFT_ALARM, rec.brsv);
    else
        rec.udf = std::isnan(rec.val);
}

void afterSubroutine(aSubRecord &rec, long status)
{
    if (status < 0)
        recGblSetSevr(&rec, SOFT_ALARM, rec.brsv);
    else
        rec.udf = FALSE;
    // An aSub record's VAL is the routine's result, negative ones included.
    rec.val = epicsInt32(status);
}

template <class F>
F findFunction(const char *name)
{
    // The cast is unchecked: the function registered under the name must really have the signature
    // F.
    return reinterpret_cast<F>(registryFunctionFind(name));
}

} // namespace

template <class R>
DeviceRecord<R>::DeviceRecord(const char *name, const char *dtyp, const char *linkText)
    : m_dtyp(dtyp), m_linkText(linkText)
{
    initCommon(this->m_rec, name);
    // The member is passed, not the constructor's argument, because the link points into the
    // string.
    setLink(Traits<R>::link(this->m_rec), reinterpret_cast<dbCommon *>(&this->m_rec), m_linkText);
}

template <class R>
long DeviceRecord<R>::initRecord()
{
    R &rec = this->m_rec;
    const hostDevSup *pdevSup = hostDevSupFind(Traits<R>::type, m_dtyp.c_str());
    if (!pdevSup)
        return S_dev_noDSET;
    rec.dset = pdevSup->pdset;
    const IoDset *pdset = usableDset(rec);
    if (!pdset)
        return S_dev_missingSup;
    // SDEF has to be known before afterInit() converts an mbbo's RVAL, so state fields must be
    // filled in before the first init().
    prepare(rec);
    // A table without init_record counts as status 0, which makes the output records convert RVAL
    // into VAL.
    long status = pdset->init_record ? pdset->init_record(&rec) : 0;
    return afterInit(rec, status);
}

template <class R>
long DeviceRecord<R>::process()
{
    R &rec = this->m_rec;
    // The status is not looked at: after a failed init_record the read or write still runs as long
    // as the table is usable. Call init() to see its result.
    this->init();
    const IoDset *pdset = usableDset(rec);
    if (!pdset) {
        // PACT stays set, as record support leaves it when there is no usable device support.
        rec.pact = TRUE;
        return S_dev_missingSup;
    }
    beforeWrite(rec);
    long status = afterIo(rec, pdset->io(&rec));
    // Comes last so that alarms from beforeWrite() and from device support both reach STAT and
    // SEVR in this processing.
    resetAlarms(rec);
    return status;
}

template <class R>
SubroutineRecord<R>::SubroutineRecord(const char *name, const char *snam, const char *inam)
{
    R &rec = this->m_rec;
    initCommon(rec, name);
    copyName(rec.snam, sizeof rec.snam, snam);
    copyName(rec.inam, sizeof rec.inam, inam);
    setDefaults(rec);
}

template <class R>
long SubroutineRecord<R>::initRecord()
{
    R &rec = this->m_rec;
    // The arrays exist before INAM's routine runs, so that routine can fill them.
    allocate(rec, m_arrays);
    using Routine = decltype(rec.sadr);
    if (rec.inam[0] != '\0') {
        Routine initRoutine = findFunction<Routine>(rec.inam);
        // Returning here leaves SADR null, so process() reports a bad subroutine even if SNAM is
        // registered.
        if (!initRoutine)
            return S_db_BadSub;
        initRoutine(&rec);
    }
    rec.sadr = findFunction<Routine>(rec.snam);
    return rec.sadr ? 0 : S_db_BadSub;
}

template <class R>
long SubroutineRecord<R>::process()
{
    R &rec = this->m_rec;
    this->init();
    // The alarm is moved into STAT and SEVR on this path too, where a test can see it.
    if (!rec.sadr) {
        recGblSetSevr(&rec, BAD_SUB_ALARM, INVALID_ALARM);
        resetAlarms(rec);
        return S_db_BadSub;
    }
    long status = rec.sadr(&rec);
    afterSubroutine(rec, status);
    resetAlarms(rec);
    return status;
}

// The member templates are defined in this file alone, so a further record type needs a line here,
// its extern counterpart in the header and, for device records, a RECORD_TRAITS entry.
template class DeviceRecord<aiRecord>;
template class DeviceRecord<aoRecord>;
template class DeviceRecord<biRecord>;
template class DeviceRecord<boRecord>;
template class DeviceRecord<longinRecord>;
template class DeviceRecord<longoutRecord>;
template class DeviceRecord<mbbiRecord>;
template class DeviceRecord<mbboRecord>;
template class SubroutineRecord<subRecord>;
template class SubroutineRecord<aSubRecord>;
