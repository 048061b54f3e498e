// The exceptions by which a control's member leaves with an error. The dispatch layer catches
// them around each member (DispatchTable::Invoke):
//  - COleDispatchException: DISP_E_EXCEPTION with its record: a 16-bit code (the caller of a
//    dispatch call then sees 0x80040200 + code), or, with code 0, its result as scode; the text,
//    source and help context travel with it;
//  - COleException: DISP_E_EXCEPTION with its result as scode and the result's standard text.
#pragma once

#include "platform/com/Dispatch.h"

#include <exception>
#include <string>

namespace vm::com {

class COleException : public std::exception {
 public:
  explicit COleException(SCODE sc) : m_sc(sc) {}
  const char* what() const noexcept override { return "OLE exception"; }

  SCODE m_sc;
};

class COleDispatchException : public std::exception {
 public:
  COleDispatchException(std::string description, DWORD helpContext, WORD wCode, std::string source = {})
      : m_wCode(wCode),
        m_strDescription(std::move(description)),
        m_dwHelpContext(helpContext),
        m_strSource(std::move(source)) {}
  // A failure that carries a result instead of a code; its standard text unless one is given.
  static COleDispatchException FromHResult(HRESULT hr, std::string description = {}, std::string source = {});
  const char* what() const noexcept override { return m_strDescription.c_str(); }

  WORD m_wCode;
  std::string m_strDescription;
  DWORD m_dwHelpContext;
  std::string m_strSource;
  SCODE m_scError = 0;
};

// Fills an exception record as the dispatch layer reports the exception (a null record is left
// alone) and answers DISP_E_EXCEPTION.
HRESULT FillExcepInfo(const COleDispatchException& e, EXCEPINFO* info);
HRESULT FillExcepInfo(const COleException& e, EXCEPINFO* info);

// Raise a dispatch exception with a 16-bit code and its text; an OLE exception with a result.
[[noreturn]] void ThrowDispatchException(WORD code, std::string_view description);
[[noreturn]] void ThrowOleException(HRESULT hr);

}  // namespace vm::com
