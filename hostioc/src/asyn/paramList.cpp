/* One list of asynPortDriver's parameter library. */
#include "paramList.h"

// Keeps named parameters whose index is their position in vals, and tracks which have changed.
// isChanged holds a flag per parameter and changed lists the flagged indexes, so the two must be
// updated together. Creating an existing name fails but still returns its index.
asynStatus paramList::create(const char *name, asynParamType type, int *index)
{
    if (find(name, index) == asynSuccess)
        return asynParamAlreadyExists;
    vals.emplace_back(name, type);
    isChanged.push_back(0);
    changed.reserve(vals.size());
    *index = count() - 1;
    return asynSuccess;
}

asynStatus paramList::find(const char *name, int *index) const
{
    for (size_t i = 0; i < vals.size(); i++) {
        if (vals[i].name == name) {
            *index = static_cast<int>(i);
            return asynSuccess;
        }
    }
    return asynParamNotFound;
}

paramVal *paramList::get(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    return &vals[index];
}

void paramList::markChanged(int index)
{
    // Lists each index at most once, so the space reserved in create is enough.
    if (isChanged[index])
        return;
    isChanged[index] = 1;
    changed.push_back(index);
}

void paramList::clearChanged()
{
    for (int index : changed)
        isChanged[index] = 0;
    changed.clear();
}
