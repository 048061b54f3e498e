/*
 * Raises COM failures as C++ exceptions and turns caught exceptions back into an EXCEPINFO record
 * for a dispatch caller. Both FillExcepInfo overloads go through FillRecord and return
 * DISP_E_EXCEPTION, even when no record was supplied.
 */
#include "platform/com/OleException.h"

namespace vm::com {

namespace {

void FillRecord(EXCEPINFO* info, WORD code, SCODE scode, std::string_view description, std::string_view source) {
  if (!info) return;
  // The record is the caller's to fill, whatever it held: nothing in it is freed here.
  *info = EXCEPINFO{};
  info->wCode = code;
  // Only one of wCode and scode may be set, so a nonzero code forces scode to 0.
  info->scode = code != 0 ? 0 : scode;
  info->bstrDescription = AllocBstr(description);
  if (!source.empty()) info->bstrSource = AllocBstr(source);
}

}  // namespace

COleDispatchException COleDispatchException::FromHResult(HRESULT hr, std::string description, std::string source) {
  // The code is passed as 0 so that FillRecord later reports m_scError in scode.
  COleDispatchException e(description.empty() ? ErrorMessage(hr) : std::move(description), 0, 0, std::move(source));
  e.m_scError = hr;
  return e;
}

HRESULT FillExcepInfo(const COleDispatchException& e, EXCEPINFO* info) {
  FillRecord(info, e.m_wCode, e.m_scError, e.m_strDescription, e.m_strSource);
  if (info) info->dwHelpContext = e.m_dwHelpContext;
  return DISP_E_EXCEPTION;
}

HRESULT FillExcepInfo(const COleException& e, EXCEPINFO* info) {
  FillRecord(info, 0, e.m_sc, ErrorMessage(e.m_sc), {});
  return DISP_E_EXCEPTION;
}

void ThrowDispatchException(WORD code, std::string_view description) {
  throw COleDispatchException(std::string(description), 0, code);
}

void ThrowOleException(HRESULT hr) { throw COleException(hr); }

}  // namespace vm::com
