// How the card's firmware answers controller keywords when no test has given it a handler of its
// own: enough of the controller's vocabulary for the hosts to identify the card and to see both a
// reply with data and a refusal.
#include "pcidriver/simcard/SimulatedCard.h"

namespace tavrixpci::sim {

namespace {
constexpr uint16_t kKeywordBuild = 0;
constexpr uint16_t kKeywordNVFloat = 358;
constexpr uint16_t kKeywordNVLong = 359;
constexpr uint16_t kKeywordClearNonVolatile = 641;
constexpr int16_t kFunctionNotAvailable = 66;
}  // namespace

IcmReply BuiltInResponder(const IcmRequest& request, uint32_t build) {
  IcmReply reply;
  const bool write = (request.flags & 1) != 0;
  switch (request.keyword) {
    case kKeywordNVFloat:
    case kKeywordNVLong:
    case kKeywordClearNonVolatile:
      reply.status = kFunctionNotAvailable;
      return reply;
    case kKeywordBuild:
      if (!write) reply.words = {build};
      return reply;
    default:
      if (!write) reply.words = request.words;
      return reply;
  }
}

}  // namespace tavrixpci::sim
