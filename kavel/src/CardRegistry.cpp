// Which card stands behind which path, and the stop of channels and cards at process end.
#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "ProcessEnd.h"
#include "kavel/hardware/axi/CardBackend.h"

namespace kavel {
namespace hardware {
namespace axi {

namespace {

struct Registry {
    std::mutex mtx;
    std::vector<CardProvider> providers;
    std::map<std::string, CardBackendPtr> cards;
    std::vector<std::weak_ptr<AxiStreamDma>> channels;
};

// Never destroyed: channels and cards may be released during static destruction.
Registry &registry() {
    static Registry *shared = new Registry;
    return *shared;
}

struct ProcessEnd {
    ~ProcessEnd() {
        std::vector<std::weak_ptr<AxiStreamDma>> channels;
        std::vector<CardBackendPtr> cards;
        {
            std::lock_guard<std::mutex> guard(registry().mtx);
            channels.swap(registry().channels);
            for (const auto &entry : registry().cards) cards.push_back(entry.second);
        }
        for (const auto &weak : channels)
            if (AxiStreamDmaPtr channel = weak.lock()) channel->stop();
        for (const CardBackendPtr &card : cards) card->stop();
    }
};

// Made on the first look-up, so it runs before the destructors of what existed by then.
void armProcessEnd() { static ProcessEnd processEnd; }

}  // namespace

void trackChannel(const std::weak_ptr<AxiStreamDma> &channel) {
    std::lock_guard<std::mutex> guard(registry().mtx);
    auto &channels = registry().channels;
    channels.erase(std::remove_if(channels.begin(), channels.end(),
                                  [](const std::weak_ptr<AxiStreamDma> &c) { return c.expired(); }),
                   channels.end());
    channels.push_back(channel);
}

void CardRegistry::addProvider(CardProvider provider) {
    std::lock_guard<std::mutex> guard(registry().mtx);
    registry().providers.push_back(std::move(provider));
}

void CardRegistry::attach(const std::string &path, CardBackendPtr card) {
    std::lock_guard<std::mutex> guard(registry().mtx);
    registry().cards[path] = std::move(card);
}

void CardRegistry::detach(const std::string &path) {
    CardBackendPtr card;
    {
        std::lock_guard<std::mutex> guard(registry().mtx);
        auto it = registry().cards.find(path);
        if (it == registry().cards.end()) return;
        card = std::move(it->second);
        registry().cards.erase(it);
    }
}

CardBackendPtr CardRegistry::find(const std::string &path) {
    armProcessEnd();
    std::vector<CardProvider> providers;
    {
        std::lock_guard<std::mutex> guard(registry().mtx);
        auto it = registry().cards.find(path);
        if (it != registry().cards.end()) return it->second;
        providers = registry().providers;
    }
    // Providers run unlocked: making a card may take time or look up other paths.
    for (const CardProvider &provider : providers) {
        CardBackendPtr card = provider(path);
        if (!card) continue;
        std::lock_guard<std::mutex> guard(registry().mtx);
        auto inserted = registry().cards.emplace(path, card);
        return inserted.first->second;
    }
    return nullptr;
}

}  // namespace axi
}  // namespace hardware
}  // namespace kavel
