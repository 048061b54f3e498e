/*
 * Gives the rest of the program one locked wrapper around the out-of-process administration
 * object. Connect has to succeed first; until then the operations return FALSE without calling
 * anything. Each operation takes its own reference through Admin, makes the call without holding
 * the lock, and passes the outcome to Done, which stores it for GetLastResult.
 */
#include "VornControls/tools/AdminWrap.h"

#include "VornControls/tools/ProgressWindow.h"
#include "common/components/Components.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassTable.h"
#include "platform/com/remote/RemoteCom.h"

namespace vm::vorn {

namespace admin_detail {

// The object lives in its own program: the local-server activation and the typed proxy of its
// interface are made known to the process once, before the first connection.
void PrepareOutOfProcessAdmin() {
    static std::once_flag prepared;
    // Threads that arrive together wait until the first has finished, so none goes on to
    // CoCreateInstance before the proxy is registered.
    std::call_once(prepared, [] {
        com::remote::InstallLocalActivator();
        com::remote::RegisterInterfaceProxy(IID_IZLVAdmin, &CreateZLVAdminProxy);
    });
}

}  // namespace admin_detail

CZLVAdminWrap::CZLVAdminWrap() = default;

CZLVAdminWrap::~CZLVAdminWrap() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_dwCookie = 0;
    m_pAdmin.Reset();
}

// May be called repeatedly: once connected it returns at once, and after a failure it tries again.
// The lock is held during activation, so two threads cannot create two objects.
BOOL CZLVAdminWrap::Connect() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_pAdmin) return TRUE;
    admin_detail::PrepareOutOfProcessAdmin();
    com::ComPtr<IZLVAdmin> admin;
    const HRESULT hr = CoCreateInstance(CLSID_ZLVAdmin, nullptr, CLSCTX_LOCAL_SERVER, IID_IZLVAdmin,
                                        admin.ReleaseAndGetVoidAddress());
    // A success code with no pointer is recorded as E_NOINTERFACE, so GetConnectResult never
    // reports success for a failed attempt.
    m_connectResult = FAILED(hr) ? hr : admin ? S_OK : E_NOINTERFACE;
    if (FAILED(hr) || !admin) return FALSE;
    m_pAdmin = std::move(admin);
    m_dwCookie = 1;
    return TRUE;
}

com::ComPtr<IZLVAdmin> CZLVAdminWrap::Admin() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_pAdmin;
}

// A call that failed is stored as -1; one that went through keeps the object's own code. S_OK with
// result 32 stores 32 and returns FALSE, since only 0 counts as done.
BOOL CZLVAdminWrap::Done(HRESULT hr, LONG result) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_lastResult = SUCCEEDED(hr) ? result : -1;
    return SUCCEEDED(hr) && result == 0 ? TRUE : FALSE;
}

HRESULT CZLVAdminWrap::GetConnectResult() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_connectResult;
}

LONG CZLVAdminWrap::GetLastResult() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lastResult;
}

BOOL CZLVAdminWrap::RegisterFile(const std::string& path) {
    const auto admin = Admin();
    // Leaves m_lastResult alone, so GetLastResult still shows the previous operation.
    if (!admin) return FALSE;
    // Only the raw string pointer is passed on, so this object has to live until the call returns.
    com::Bstr text(path);
    LONG result = -1;
    const HRESULT hr = admin->RegisterFile(text.Get(), &result);
    return Done(hr, result);
}

BOOL CZLVAdminWrap::MoveFile(const std::string& source, const std::string& destination) {
    const auto admin = Admin();
    if (!admin) return FALSE;
    com::Bstr from(source);
    com::Bstr to(destination);
    LONG result = -1;
    const HRESULT hr = admin->MoveFile(from.Get(), to.Get(), &result);
    return Done(hr, result);
}

BOOL CZLVAdminWrap::WriteIniEntry(const std::string& iniPath, const std::string& section, const std::string& key,
                                  const std::string& value) {
    const auto admin = Admin();
    if (!admin) return FALSE;
    com::Bstr ini(iniPath);
    com::Bstr sectionText(section);
    com::Bstr keyText(key);
    com::Bstr valueText(value);
    LONG result = -1;
    const HRESULT hr = admin->WriteIniEntry(ini.Get(), sectionText.Get(), keyText.Get(), valueText.Get(), &result);
    return Done(hr, result);
}

BOOL CZLVAdminWrap::WriteIniEntry(const std::string& iniPath, const std::string& section, const std::string& key,
                                  int value) {
    return WriteIniEntry(iniPath, section, key, std::to_string(value));
}

CZLVAdminWrap& TheAdminWrap() {
    // Never deleted, so code that runs during program exit can still use it.
    static CZLVAdminWrap* const instance = new CZLVAdminWrap();
    return *instance;
}

BOOL CheckInstallRights(BOOL showMessage) { return CheckInstallRights(TheAdminWrap(), showMessage); }

// Being able to connect is the whole test; the message box appears only when the caller asks for
// it.
BOOL CheckInstallRights(CZLVAdminWrap& admin, BOOL showMessage) {
    if (admin.Connect()) return TRUE;
    if (!showMessage) return FALSE;
    std::string text = "Insufficient access rights to install Vorn System File";
    // An administration object that nothing registered is no question of rights: it is named,
    // with the command that registers it.
    const HRESULT hr = admin.GetConnectResult();
    if (hr == REGDB_E_CLASSNOTREG)
        text += "\n\n" + components::ComponentFailureText(components::kAdministrationClass, hr);
    GetToolsWindowHost().MessageBox(text);
    return FALSE;
}

}  // namespace vm::vorn
