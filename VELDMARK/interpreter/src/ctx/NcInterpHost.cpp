// Requeueing through the interpreter host.
#include "VELDMARK/interpreter/NcInterpHost.h"

namespace veld {

bool nc_requeue_block(NcInterpHost* host, NcBlock* b) {
  if (b == nullptr) return false;
  if (host == nullptr || host->requeue == nullptr || !host->requeue(host, b)) {
    nc_block_free(b);
    return false;
  }
  return true;
}

}  // namespace veld
