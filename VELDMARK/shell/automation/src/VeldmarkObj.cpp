/*
 * Serves the calls automation clients make: a table maps each dispatch id to a member, and the
 * members turn the call into requests to the application and its open documents. The factory keeps
 * at most one live object and gives later callers that same one. The object points back to the
 * factory, and whichever of the two goes first tells the other. Once the factory is gone the
 * members answer FALSE or 0 and no longer touch the program. A new object takes one application
 * lock, and its end gives the lock back, which can close a hidden program.
 */
#include "VELDMARK/shell/automation/VeldmarkObj.h"

#include <sys/stat.h>

#include <filesystem>

#include "VELDMARK/core/CtlLog.h"
#include "platform/com/DispatchTable.h"
#include "platform/sys/Files.h"

namespace veld {

namespace automation_detail {

// Works on the text of the path alone: "/shop/x/../a.nc" becomes "/shop/a.nc", and symbolic links
// are not resolved. A relative name is taken from the current directory.
std::string Normal(std::string_view name) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(name), ec);
  return (ec ? std::filesystem::path(name) : absolute).lexically_normal().string();
}

// stat follows symbolic links, so a link to a plain file counts as one. A missing file answers
// false.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const vm::com::DispatchTable& Table() {
  using vm::com::Bind;
  using vm::com::DispKind;
  using O = CVELDMARKObj;
  // Built on the first call and then shared. C++ guards this first initialisation against
  // concurrent callers, which counts here because MemberName is also called from the channel's
  // worker threads.
  static const vm::com::DispatchTable table({
      {"AppVisible", kDispAppVisible, DispKind::Property, {}, VT_BOOL, Bind<&O::GetAppVisible>(),
       Bind<&O::SetAppVisible>()},
      // No put: the table answers a put with the error of a property that cannot be set.
      {"AppState", kDispAppState, DispKind::Property, {}, VT_I4, Bind<&O::GetAppState>(), nullptr},
      {"LoadFile", kDispLoadFile, DispKind::Method, {VT_BSTR}, VT_BOOL, Bind<&O::LoadFile>(), nullptr},
      {"isFileLoaded", kDispIsFileLoaded, DispKind::Method, {VT_BSTR}, VT_BOOL, Bind<&O::isFileLoaded>(), nullptr},
      {"CloseFile", kDispCloseFile, DispKind::Method, {VT_BSTR}, VT_BOOL, Bind<&O::CloseFile>(), nullptr},
      {"CloseAllFiles", kDispCloseAllFiles, DispKind::Method, {}, VT_BOOL, Bind<&O::CloseAllFiles>(), nullptr},
  });
  return table;
}

}  // namespace automation_detail

using namespace automation_detail;

// Run modes 1, 2 and 3 become states 4, 3 and 2; every other value, 0 and negatives included,
// becomes 0.
long AppStateFromRunMode(int runMode) {
  switch (runMode) {
    case 1: return 4;
    case 2: return 3;
    case 3: return 2;
    default: return 0;
  }
}

// An empty name matches nothing, so a document without a path is never found by name.
bool SameFileName(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  return vm::sys::EqualsNoCase(Normal(a), Normal(b));
}

CVELDMARKObj::CVELDMARKObj(CMyFactory& factory, AutomationApp& app, AutomationDocuments& documents)
    : m_pFactory(&factory), m_app(app), m_documents(documents) {}

// The pointer is null when the factory went first, so nothing is reported to a destroyed factory.
CVELDMARKObj::~CVELDMARKObj() {
  if (m_pFactory != nullptr) m_pFactory->OnObjectGone(this);
}

// An unknown id gives an empty view, which the logging caller prints as "?".
std::string_view CVELDMARKObj::MemberName(DISPID id) {
  const vm::com::DispMember* member = Table().Find(id);
  return member != nullptr ? std::string_view(member->name) : std::string_view();
}

// The result points into `open`, so the caller must keep that vector alive while using it.
const AutomationDocument* CVELDMARKObj::Find(const std::vector<AutomationDocument>& open,
                                             std::string_view name) const {
  for (const AutomationDocument& doc : open)
    if (SameFileName(doc.path, name)) return &doc;
  return nullptr;
}

BOOL CVELDMARKObj::GetAppVisible() { return m_pFactory != nullptr && m_app.IsMainWindowVisible() ? TRUE : FALSE; }

void CVELDMARKObj::SetAppVisible(BOOL visible) {
  if (m_pFactory != nullptr) m_app.ShowMainWindow(visible != 0);
}

LONG CVELDMARKObj::GetAppState() { return m_pFactory != nullptr ? AppStateFromRunMode(m_app.GetRunMode()) : 0; }

BOOL CVELDMARKObj::isFileLoaded(std::string_view name) {
  if (m_pFactory == nullptr || name.empty()) return FALSE;
  // The temporary list lives until the end of this statement, long enough because the pointer is
  // only compared with null.
  return Find(m_documents.OpenDocuments(), name) != nullptr ? TRUE : FALSE;
}

BOOL CVELDMARKObj::LoadFile(std::string_view name) {
  if (m_pFactory == nullptr || name.empty()) return FALSE;
  // Asked before the disk is looked at, so a document that is open answers TRUE even if its file
  // has since been deleted.
  if (isFileLoaded(name)) return TRUE;
  // Only plain files: a folder, a device or a pipe would block or mislead the editor.
  const std::string path = Normal(name);
  if (!IsRegularFile(path)) {
    LogPrintf(LOG_WARNING, "Automation: LoadFile refused '%s': not a regular file", path.c_str());
    return FALSE;
  }
  return m_documents.OpenDocument(path) ? TRUE : FALSE;
}

BOOL CVELDMARKObj::CloseFile(std::string_view name) {
  if (m_pFactory == nullptr || name.empty()) return FALSE;
  // Kept in a local because `doc` points into it until the document is closed.
  const std::vector<AutomationDocument> open = m_documents.OpenDocuments();
  const AutomationDocument* doc = Find(open, name);
  if (doc == nullptr || doc->runLocked) return FALSE;
  if (doc->modified) LogPrintf(LOG_WARNING, "Automation: CloseFile discarded the changes of '%s'", doc->path.c_str());
  m_documents.CloseDocument(doc->handle);
  return TRUE;
}

BOOL CVELDMARKObj::CloseAllFiles() {
  if (m_pFactory == nullptr) return FALSE;
  BOOL all = TRUE;
  // The loop runs over a returned copy of the list, so closing documents does not disturb it.
  for (const AutomationDocument& doc : m_documents.OpenDocuments()) {
    // A run-locked document is skipped, not a reason to stop: the others still close, and the
    // answer is FALSE. With no documents open it is TRUE.
    if (doc.runLocked) {
      all = FALSE;
      continue;
    }
    if (doc.modified)
      LogPrintf(LOG_WARNING, "Automation: CloseAllFiles discarded the changes of '%s'",
                doc.path.empty() ? "(untitled)" : doc.path.c_str());
    m_documents.CloseDocument(doc.handle);
  }
  return all;
}

HRESULT CVELDMARKObj::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CVELDMARKObj::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT CVELDMARKObj::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return Table().GetIDsOfNames(names, count, ids);
}

HRESULT CVELDMARKObj::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* info, UINT* argErr) {
  // The object stays alive for the call even when the members close the last document views.
  vm::com::ComPtr<CVELDMARKObj> hold(this);
  return Table().Invoke(this, id, flags, params, result, info, argErr);
}

CMyFactory::CMyFactory(AutomationApp& app, AutomationDocuments& documents) : m_app(app), m_documents(documents) {}

// Cuts the link in a surviving object, so its members and its destructor leave the dead factory
// alone.
CMyFactory::~CMyFactory() {
  if (m_pObject != nullptr) m_pObject->m_pFactory = nullptr;
}

HRESULT CMyFactory::CreateInstance(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // A later caller shares the object and takes no further lock: two clients, one lock.
  if (m_pObject != nullptr) return m_pObject->QueryInterface(riid, ppv);
  vm::com::ComPtr<CVELDMARKObj> object = vm::com::MakeObject<CVELDMARKObj>(*this, m_app, m_documents);
  const HRESULT hr = object->QueryInterface(riid, ppv);
  if (FAILED(hr)) return hr;  // the object goes again with `object`, before anyone saw it
  // A plain pointer that holds no reference, so the object ends with its last client. It is set
  // only after QueryInterface succeeded: an object that fails there does not match in OnObjectGone
  // and releases no lock.
  m_pObject = object.Get();
  m_bObjectMade = true;
  LockApp();
  return S_OK;
}

void CMyFactory::NoClientCame() {
  // m_bObjectMade stays set after the object is gone, so a client that came and left still counts
  // as having come.
  if (m_bObjectMade || m_nAppLocks != 0 || m_bUserControl || m_app.IsMainWindowVisible()) return;
  LogPrintf(LOG_VERBOSE, "Automation: no client reached the hidden program a client started: it ends");
  m_app.CloseApplication();
}

void CMyFactory::OnObjectGone(CVELDMARKObj* object) {
  if (object != m_pObject) return;
  m_pObject = nullptr;
  // A program a client started hidden ends with the client; one its user can see stays.
  m_bUserControl = m_app.IsMainWindowVisible();
  // Must follow the update of m_bUserControl, which UnlockApp reads to decide whether the program
  // closes.
  UnlockApp();
}

// With two locks the first call only lowers the count to 1; the second reaches 0 and closes the
// program unless the user has control.
void CMyFactory::UnlockApp() {
  if (m_nAppLocks > 0) --m_nAppLocks;
  if (m_nAppLocks == 0 && !m_bUserControl) m_app.CloseApplication();
}

}  // namespace veld
