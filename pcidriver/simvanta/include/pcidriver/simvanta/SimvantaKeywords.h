#pragma once
// A simulated card that answers its keywords as the simulated controller does: the card's request
// is rebuilt into an ICM packet for the controller's host transaction and its reply turned back
// into the card's answer. Only keywords cross: events and terminal characters do not.
#include <cstdint>

#include "pcidriver/simcard/SimulatedCard.h"

class CSimvanta;

namespace tavrixpci::sim {

// The handler to set with SimulatedCard::SetKeywordHandler; the controller must outlive the card.
KeywordHandler SimvantaKeywordHandler(CSimvanta& controller);
// The same answer given on the host's thread when the controller can run the keyword at once
// (SimulatedCard::SetKeywordHandler's second handler).
ImmediateKeywordHandler SimvantaImmediateKeywordHandler(CSimvanta& controller);

// The controller's build as keyword 0 reads it (0 when it does not answer), for the card's
// dual-port build word.
uint32_t SimvantaBuild(CSimvanta& controller);

}  // namespace tavrixpci::sim
