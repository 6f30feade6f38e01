/* One list (one address) of asynPortDriver's parameter library: the values with their
 * defined and changed state, status and alarm fields. */
#ifndef paramList_H
#define paramList_H

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "asynDriver.h"
#include "asynParamType.h"
#include "paramErrors.h"

struct paramVal {
    paramVal(const char *name, asynParamType type) : name(name), type(type) {}

    const std::string name;
    const asynParamType type;
    bool defined = false;
    /* Status and alarm fields are also read by the array callbacks, which drivers call
     * without the port lock. */
    std::atomic<int> status{asynSuccess};
    std::atomic<int> alarmStatus{0};
    std::atomic<int> alarmSeverity{0};
    epicsInt32 ival = 0;
    double dval = 0.0;
    std::string sval;
};

class paramList {
public:
    asynStatus create(const char *name, asynParamType type, int *index);
    asynStatus find(const char *name, int *index) const;
    int count() const { return static_cast<int>(vals.size()); }
    /* Null for an index outside the list. */
    paramVal *get(int index);
    void markChanged(int index);
    /* The changed parameters in the order they changed. */
    const std::vector<int> &changedParams() const { return changed; }
    void clearChanged();

private:
    std::deque<paramVal> vals;
    std::vector<char> isChanged;
    std::vector<int> changed;
};

#endif /* paramList_H */
