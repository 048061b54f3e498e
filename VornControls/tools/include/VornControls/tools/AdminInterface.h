#pragma once
// The administration object: a local server outside the system that does the control module's
// protected file operations. Only the four operations below exist; each answers 0 on success and
// another value (the system's error code where it has one) otherwise.
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

struct IZLVAdmin : IDispatch {
    static constexpr IID kIid = vm::com::MakeGuid("16DB2E9B-D31B-4B0E-AE14-0AE01A31B25D");
    using InterfaceBase = IDispatch;

    // Registers a file (a library with a registration entry point runs it).
    virtual HRESULT RegisterFile(BSTR path, LONG* result) = 0;
    // Moves a file, replacing the destination.
    virtual HRESULT MoveFile(BSTR source, BSTR destination, LONG* result) = 0;
    // Writes one entry of an INI file.
    virtual HRESULT WriteIniEntry(BSTR iniPath, BSTR section, BSTR key, BSTR value, LONG* result) = 0;
    // The fourth operation takes one path; the module never calls it.
    virtual HRESULT PathOperation(BSTR path, LONG* result) = 0;

protected:
    ~IZLVAdmin() = default;
};

inline constexpr IID IID_IZLVAdmin = IZLVAdmin::kIid;
inline constexpr CLSID CLSID_ZLVAdmin = vm::com::MakeGuid("7D170557-6A3A-499C-A4CB-0541CED6E985");

namespace vm::vorn {

// Dispatch identifiers of the four operations, in their interface order.
inline constexpr DISPID kDispAdminRegisterFile = 1;
inline constexpr DISPID kDispAdminMoveFile = 2;
inline constexpr DISPID kDispAdminWriteIniEntry = 3;
inline constexpr DISPID kDispAdminPathOperation = 4;

// The answer of a move whose destination is in use.
inline constexpr LONG kAdminSharingViolation = 32;

}  // namespace vm::vorn
