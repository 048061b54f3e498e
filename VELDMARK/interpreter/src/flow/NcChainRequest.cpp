// The run thread's side of program chaining.

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/interpreter/NcChain.h"

namespace veld {

// A null or empty name is not sent to the shell; like a refused request it ends as a null answer
// with kCtlChainError.
std::shared_ptr<std::atomic<int>> nc_chain_request(CtlCore* core, const char* name) {
  std::shared_ptr<std::atomic<int>> answer;
  if (name != nullptr && *name != '\0') answer = ctl_services().shell->RequestChain(name);
  if (!answer && core != nullptr) ctl_set_status_code(core, kCtlChainError);
  return answer;
}

}  // namespace veld
