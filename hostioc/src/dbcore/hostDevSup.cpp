// Device-support tables by record type and DTYP name, filled by the generated registration.
#include "hostDevSup.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {
using Key = std::pair<std::string, std::string>;

struct Tables {
    std::mutex lock;
    std::map<Key, hostDevSup> byName;
};

// Never destroyed: exit hooks may still look a table up after static destruction began.
Tables &tables()
{
    static Tables *instance = new Tables;
    return *instance;
}
} // namespace

int hostDevSupAdd(const char *recordType, const char *choice, dset *pdset, int linkType)
{
    Tables &t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    auto inserted = t.byName.emplace(Key(recordType, choice), hostDevSup{pdset, linkType});
    const hostDevSup &entry = inserted.first->second;
    return inserted.second || (entry.pdset == pdset && entry.linkType == linkType);
}

const hostDevSup *hostDevSupFind(const char *recordType, const char *choice)
{
    Tables &t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.byName.find(Key(recordType, choice));
    return it == t.byName.end() ? nullptr : &it->second;
}
