// The process's simulated cards and their provider, added when the library is loaded.
#include "CardTable.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "kavel/GeneralError.h"

namespace kavel {
namespace sim {

using hardware::axi::CardRegistry;

namespace {

// Keeps one simulated card per board number and makes each on first use, either through get() or
// when the registry asks provide() for a path. Both go through cardLocked(), so they share the
// same card. The table's mutex covers only the map and the exit flag; attaching, detaching and
// stopping cards happen after it is released.
const char NodePrefix[] = "/dev/tarvik_";

struct Table {
    std::mutex mtx;
    std::map<unsigned, CardPtr> cards;
    // Stays set after destroyAll(), so the exit handler is registered once for the process.
    bool exitArmed = false;
};

// Never destroyed: cards may be looked up while the process ends.
Table &table() {
    static Table *shared = new Table;
    return *shared;
}

// The cards' threads end before static destruction begins.
void stopAtExit() {
    // The copies keep the cards alive while they are stopped outside the lock.
    std::vector<CardPtr> cards;
    {
        std::lock_guard<std::mutex> lock(table().mtx);
        for (const auto &entry : table().cards) cards.push_back(entry.second);
    }
    for (const CardPtr &card : cards) card->stop();
}

CardPtr cardLocked(Table &t, unsigned board, bool &made) {
    // Indexing inserts a null entry for a new board, which is how made is decided.
    CardPtr &card = t.cards[board];
    made = !card;
    if (made) {
        card = std::make_shared<Card>(board);
        if (!t.exitArmed) t.exitArmed = std::atexit(stopAtExit) == 0;
    }
    return card;
}

// The comma expression turns the call into an initializer, so it runs during static
// initialization.
const bool providerAdded = (CardRegistry::addProvider(&CardTable::provide), true);

}  // namespace

bool CardTable::boardOf(const std::string &path, unsigned &board) {
    const size_t prefix = sizeof NodePrefix - 1;
    // At most 9 digits are accepted, so the largest board, 999999999, fits in 32 bits.
    // "/dev/tarvik_12" gives 1, then 1 * 10 + 2 = 12.
    if (path.compare(0, prefix, NodePrefix) != 0 || path.size() == prefix ||
        path.size() > prefix + 9)
        return false;
    board = 0;
    for (size_t i = prefix; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') return false;
        board = board * 10 + static_cast<unsigned>(path[i] - '0');
    }
    return true;
}

bool CardTable::systemHas(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

CardPtr CardTable::get(unsigned board) {
    std::string path = NodePrefix + std::to_string(board);
    if (systemHas(path))
        throw GeneralError::create("sim::Card::get", "%s exists: no simulated card there",
                                   path.c_str());
    CardPtr card;
    bool made;
    {
        std::lock_guard<std::mutex> lock(table().mtx);
        card = cardLocked(table(), board, made);
    }
    // Only the call that made the card attaches it.
    if (made) CardRegistry::attach(path, card);
    return card;
}

hardware::axi::CardBackendPtr CardTable::provide(const std::string &path) {
    unsigned board;
    // boardOf() must come first, as it rejects paths of any other form.
    if (!boardOf(path, board) || systemHas(path)) return nullptr;
    std::lock_guard<std::mutex> lock(table().mtx);
    bool made;
    return cardLocked(table(), board, made);
}

void CardTable::destroyAll() {
    std::map<unsigned, CardPtr> cards;
    {
        std::lock_guard<std::mutex> lock(table().mtx);
        // The swap empties the table at once, so a later get() makes a new card.
        cards.swap(table().cards);
    }
    for (const auto &entry : cards) {
        CardRegistry::detach(entry.second->nodePath());
        entry.second->stop();
    }
}

}  // namespace sim
}  // namespace kavel
