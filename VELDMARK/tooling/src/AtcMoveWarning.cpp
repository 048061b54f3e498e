/*
 * Asks the operator to confirm an action that depends on the loaded tool while the changer is
 * ready for runs but not marked as configured. The answer 1 lets the action go on, also when there
 * is nothing to ask; 0 stops it.
 */
#include "VELDMARK/tooling/AtcMoveWarning.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/tooling/CATC.h"

namespace atc_move_warning_detail {

constexpr ResString kStrings[] = {
    {kIdsAtcNotConfigured,
     "Warning: You haven't configured the ATC yet.\nThe result of this action depends on knowing which tool is "
     "selected.\nDo you want to perform this action anyway?"},
};

}  // namespace atc_move_warning_detail

int WarnIfATCNotConfigured(veld::CtlCore* core) {
  veld::CATC* atc = core != nullptr ? core->atc : nullptr;
  if (atc == nullptr || !atc->IsReadyForRun() || atc->m_bConfigured != 0) return 1;
  // A local static registers the text once, on the first call that gets this far, and before the
  // message box looks it up by its id.
  static const bool registered = (RegisterResStrings(atc_move_warning_detail::kStrings), true);
  (void)registered;
  // No is the default: the action depends on knowing the tool in the spindle.
  return MessageBoxId(kIdsAtcNotConfigured, veld::MbButtons::YesNo, veld::MbIcon::Warning, 1) == veld::IDYES ? 1 : 0;
}
