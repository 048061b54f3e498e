/*
 * Copies a dispatch exception into the caller's EXCEPINFO, if given, and returns DISP_E_EXCEPTION
 * either way; the description is a newly allocated BSTR.
 */
#include "VornControls/protocol/ControlExceptions.h"

namespace vm::vorn {

HRESULT FillExcepInfo(const COleDispatchException& e, EXCEPINFO* info) {
    if (info) {
        *info = EXCEPINFO{};
        info->wCode = e.m_wCode;
        info->bstrDescription = vm::com::AllocBstr(e.m_strDescription);
        info->dwHelpContext = e.m_dwHelpContext;
        info->scode = 0;
    }
    return DISP_E_EXCEPTION;
}

}  // namespace vm::vorn
