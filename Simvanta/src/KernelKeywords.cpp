// The keywords the controller's kernel answers itself: identification (build and platform), the
// event-handler start that the host's event threads write, and the batch.
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::handlers {

uint16_t ReadBuild(const uint32_t*, uint32_t* reply) {
    reply[0] = kBuild;
    return 0;
}

uint16_t ReadPlatform(const uint32_t*, uint32_t* reply) {
    reply[0] = kPlatform;
    return 0;
}

// Accepted and nothing done.
uint16_t AcceptRequest(const uint32_t*) { return 0; }

// The command server runs the batch itself; its entry only makes the keyword known.
uint16_t AcceptBatchRead(const uint32_t*, uint32_t*, int16_t* argsUsed, int16_t* replyWords) {
    *argsUsed = 0;
    *replyWords = 0;
    return 0;
}

uint16_t AcceptBatchWrite(const uint32_t*, int16_t* argsUsed) {
    *argsUsed = 0;
    return 0;
}

}  // namespace vm::simvanta::handlers
