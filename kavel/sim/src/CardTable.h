// The simulated cards of the process, one per board number, and the provider that puts one
// behind every "/dev/tarvik_N" the system lacks (added when the library is loaded).
#ifndef KAVEL_SIM_CARD_TABLE_H
#define KAVEL_SIM_CARD_TABLE_H

#include <string>

#include "kavel/sim/Card.h"

namespace kavel {
namespace sim {

class CardTable {
  public:
    // The card of board, made and put behind its node on first use; throws GeneralError
    // when the system has the node.
    static CardPtr get(unsigned board);
    // The provider: the card behind path, or null for a path that is not a missing
    // "/dev/tarvik_N".
    static hardware::axi::CardBackendPtr provide(const std::string &path);
    static void destroyAll();

  private:
    static bool boardOf(const std::string &path, unsigned &board);
    static bool systemHas(const std::string &path);
};

}  // namespace sim
}  // namespace kavel

#endif
