/*
 * Reduces an EXCEPINFO to one HRESULT and frees its strings.
 */
#include "platform/com/Dispatch.h"

#include <cstring>

namespace vm::com {

void ClearExcepInfo(EXCEPINFO* info) {
  if (!info) return;
  SysFreeString(info->bstrSource);
  SysFreeString(info->bstrDescription);
  SysFreeString(info->bstrHelpFile);
  std::memset(info, 0, sizeof *info);
}

HRESULT HResultFromExcepInfo(EXCEPINFO* info) {
  if (!info) return DISP_E_EXCEPTION;
  if (info->pfnDeferredFillIn) {
    auto fill = info->pfnDeferredFillIn;
    // Cleared first so that a second call does not run the callback again.
    info->pfnDeferredFillIn = nullptr;
    fill(info);
  }
  // A non-zero scode wins over wCode.
  if (info->scode != 0) return info->scode;
  if (info->wCode != 0) return HResultFromWCode(info->wCode);
  return DISP_E_EXCEPTION;
}

}  // namespace vm::com
