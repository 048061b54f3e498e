#pragma once
#include <exception>
#include <string>

#include "platform/com/Dispatch.h"

namespace vm::vorn {

// The two exceptions by which the control's members leave with an error. The dispatch layer of
// the control catches them around each member: an OLE exception becomes its status code as the
// result of Invoke; a dispatch exception becomes DISP_E_EXCEPTION with its exception record
// (FillExcepInfo).

class COleException : public std::exception {
public:
    explicit COleException(SCODE sc) : m_sc(sc) {}
    const char* what() const noexcept override { return "OLE exception"; }

    SCODE m_sc;
};

class COleDispatchException : public std::exception {
public:
    COleDispatchException(std::string description, DWORD helpContext, WORD wCode)
        : m_strDescription(std::move(description)), m_dwHelpContext(helpContext), m_wCode(wCode) {}
    const char* what() const noexcept override { return m_strDescription.c_str(); }

    std::string m_strDescription;
    DWORD m_dwHelpContext;
    WORD m_wCode;
};

// Fills an exception record from a dispatch exception (code, description, help context; scode 0,
// so that the caller sees 0x80040200 + code) and answers DISP_E_EXCEPTION. A null record is left alone.
HRESULT FillExcepInfo(const COleDispatchException& e, EXCEPINFO* info);

}  // namespace vm::vorn
