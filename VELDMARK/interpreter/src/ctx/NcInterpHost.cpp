// Requeueing through the interpreter host.
#include "VELDMARK/interpreter/NcInterpHost.h"

#include <cstring>

#include "VELDMARK/interpreter/NcContext.h"

namespace veld {

// Passes blocks to the host's requeue callback and builds rapid moves in machine coordinates. A
// refused block is freed here, so after false the caller must not use it.
bool nc_requeue_block(NcInterpHost* host, NcBlock* b) {
  if (b == nullptr) return false;
  if (host == nullptr || host->requeue == nullptr || !host->requeue(host, b)) {
    nc_block_free(b);
    return false;
  }
  return true;
}

NcBlock* nc_ctx_machine_rapid(NcContext* ctx, const double to[4], uint8_t mask) {
  NcAxisPos t{};
  std::memcpy(t.coords, to, sizeof t.coords);
  t.mask = mask;
  t.mode = kNcPosMachine;
  // Built before the loop below, because the move starts at the old programPos.
  NcBlock* b = nc_block_new_rapid_move(&t, ctx->programPos);
  for (int i = 0; i < 4; ++i)
    if ((mask >> i) & 1) ctx->programPos[i] = to[i];
  return b;
}

}  // namespace veld
