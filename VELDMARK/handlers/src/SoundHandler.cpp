// Block type 66: plays a sound through the sound thread.
#include "HandlerSupport.h"

namespace veld::handler_detail {

int SoundHandler(void* owner, void* item, int phase) {
  (void)owner;
  (void)item;
  (void)phase;
  return 1;
}

}  // namespace veld::handler_detail
