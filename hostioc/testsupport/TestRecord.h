// Processes one record the way its record support would, where device support and
// subroutines rely on it: init_record once, then per processing the read or write routine
// (or the subroutine), the record's conversion of RVAL, and the pending alarm (NSTA/NSEV)
// moved into STAT/SEVR. Links to other records, scanning, UDF and limit alarms are not modelled.
//     DeviceRecord<longinRecord> li("test:li", "myDtyp", "@B0 L0 some.path");
//     long status = li.process();  int value = li->val;
//     SubroutineRecord<subRecord> sub("test:sub", "mySubroutine");  sub->a = 1;  sub.process();
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aSubRecord.h"
#include "aiRecord.h"
#include "aoRecord.h"
#include "biRecord.h"
#include "boRecord.h"
#include "longinRecord.h"
#include "longoutRecord.h"
#include "mbbiRecord.h"
#include "mbboRecord.h"
#include "subRecord.h"

// What both kinds share: the record itself and its one initialisation.
template <class R>
class TestRecordBase {
public:
    TestRecordBase(const TestRecordBase &) = delete;
    TestRecordBase &operator=(const TestRecordBase &) = delete;

    R *operator->() { return &m_rec; }
    R &record() { return m_rec; }

    // Record support's init_record: its status (0 is success); later calls return the first one.
    long init()
    {
        if (!m_fInitDone) {
            m_fInitDone = true;
            m_initStatus = initRecord();
        }
        return m_initStatus;
    }

protected:
    TestRecordBase() = default;
    ~TestRecordBase() = default;
    virtual long initRecord() = 0;

    R m_rec{};

private:
    bool m_fInitDone = false;
    long m_initStatus = 0;
};

// ai, ao, bi, bo, longin, longout, mbbi, mbbo bound to the device support of a DTYP name
// (found as the registration made it findable). The link text is the INP or OUT field as a
// database writes it: "@..." gives an INST_IO link, a number or nothing a CONSTANT link, any
// other text a DB_LINK.
template <class R>
class DeviceRecord : public TestRecordBase<R> {
public:
    DeviceRecord(const char *name, const char *dtyp, const char *linkText);

    // One processing, after init() if it has not run: the status of the read or write.
    long process();

private:
    long initRecord() override;

    std::string m_dtyp;
    std::string m_linkText;
};

// sub and aSub calling the routine that SNAM names in the function registry (and INAM's
// once at initialisation). aSub arrays are allocated at init from FTA.. and NOA.., as the record does.
template <class R>
class SubroutineRecord : public TestRecordBase<R> {
public:
    SubroutineRecord(const char *name, const char *snam, const char *inam = "");

    // One processing: the routine's result (a negative one raises SOFT alarm at BRSV).
    long process();

private:
    long initRecord() override;

    std::vector<std::unique_ptr<char[]>> m_arrays;
};

extern template class DeviceRecord<aiRecord>;
extern template class DeviceRecord<aoRecord>;
extern template class DeviceRecord<biRecord>;
extern template class DeviceRecord<boRecord>;
extern template class DeviceRecord<longinRecord>;
extern template class DeviceRecord<longoutRecord>;
extern template class DeviceRecord<mbbiRecord>;
extern template class DeviceRecord<mbboRecord>;
extern template class SubroutineRecord<subRecord>;
extern template class SubroutineRecord<aSubRecord>;
