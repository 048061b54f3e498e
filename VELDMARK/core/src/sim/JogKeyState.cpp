// Which axes a jog key may move.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/JogMonitor.h"

namespace veld {

int ctl_jog_key_state(CtlCore* core, int axisMask, int directionMask) {
  constexpr uint32_t kInterlockJog = 0x1;
  if (core->interlocks.load() & kInterlockJog) return 0;
  const int onLimit = core->limitHitAxes.load() & axisMask;
  const int positiveLimit = core->limitHitDirection.load();
  // An axis on its positive limit moving positive (direction bit clear), or on its negative
  // limit moving negative, would move into the switch.
  const int intoLimit = onLimit & (positiveLimit ^ directionMask);
  const int awayFromLimit = onLimit & ~intoLimit;
  const bool allowed =
      core->noJogUntilHomed == 0 || (ctl_status(core) & kStHomed) != 0;
  if (allowed) return axisMask & ~intoLimit;
  if (awayFromLimit == 0) ctl_services().shell->RequestHomingWarning();
  return awayFromLimit;
}

}  // namespace veld
