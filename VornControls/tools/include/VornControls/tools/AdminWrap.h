#pragma once
// The control module's one client of the administration object, and the install-rights check
// built on it. The object is connected on first need and kept for the module's life; every
// operation answers FALSE without a connection.
#include <mutex>
#include <string>

#include "VornControls/tools/AdminInterface.h"
#include "platform/com/ComTypes.h"
#include "platform/com/Unknown.h"

namespace vm::vorn {

class CZLVAdminWrap {
public:
    CZLVAdminWrap();
    virtual ~CZLVAdminWrap();
    CZLVAdminWrap(const CZLVAdminWrap&) = delete;
    CZLVAdminWrap& operator=(const CZLVAdminWrap&) = delete;

    // Connects once: TRUE when the object is held. This platform has no elevation prompt: the
    // object is granted when the user may write the module's folder.
    BOOL Connect();
    BOOL RegisterFile(const std::string& path);
    // Moves a file, replacing the destination.
    BOOL MoveFile(const std::string& source, const std::string& destination);
    BOOL WriteIniEntry(const std::string& iniPath, const std::string& section, const std::string& key,
                       const std::string& value);
    // The value written as "%d".
    BOOL WriteIniEntry(const std::string& iniPath, const std::string& section, const std::string& key, int value);

    // The object's answer to the last operation (-1 when there was no answer), such as
    // kAdminSharingViolation for a move whose destination is in use.
    LONG GetLastResult() const;
    // Why the last connection failed (S_OK after one that succeeded).
    HRESULT GetConnectResult() const;

private:
    com::ComPtr<IZLVAdmin> Admin() const;
    BOOL Done(HRESULT hr, LONG result);

    mutable std::mutex m_lock;
    DWORD m_dwCookie = 0;  // nonzero while the object is held
    com::ComPtr<IZLVAdmin> m_pAdmin;
    LONG m_lastResult = -1;
    HRESULT m_connectResult = S_OK;
};

// The module's instance. It is never destroyed: the end of the process closes the connection,
// which releases the object in its server, and releasing it from the exit handlers would run
// after the call channel is gone.
CZLVAdminWrap& TheAdminWrap();

// TRUE when the current user may install system files (the administration object can be had);
// when not and showMessage is set, first shows "Insufficient access rights to install Vorn System
// File" with an OK button.
BOOL CheckInstallRights(BOOL showMessage);
BOOL CheckInstallRights(CZLVAdminWrap& admin, BOOL showMessage);

// The typed proxy of the object's interface over its dispatch proxy (for the local-server layer).
HRESULT CreateZLVAdminProxy(IDispatch* remote, void** ppv);

}  // namespace vm::vorn
