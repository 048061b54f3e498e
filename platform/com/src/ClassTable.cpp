/*
 * Finds and creates COM classes and keeps their registration in the registry. CoGetClassObject
 * looks first at class objects registered at run time, then at the in-process library named under
 * the CLSID key, then at the installed activator; CoCreateInstance builds on it and handles local
 * servers itself. ClassTableState holds the objects, libraries and activators under one lock.
 * RegisterInprocClass writes the keys that the lookups later read, and ProgID and CLSID
 * conversions use the same keys. Lookups see the current user's classes before the machine's.
 */
#include "platform/com/ClassTable.h"

#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Library.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vm::com {

namespace {

using DllGetClassObjectFn = HRESULT(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT();
using DllRegisterFn = HRESULT();

// The two function pointers point into the library and are valid only while it stays loaded.
struct LoadedLibrary {
  std::unique_ptr<sys::SharedLibrary> library;
  DllGetClassObjectFn* getClassObject = nullptr;
  DllCanUnloadNowFn* canUnloadNow = nullptr;
};

struct RegisteredClassObject {
  CLSID clsid;
  ComPtr<IUnknown> object;
  DWORD context;
  DWORD flags;
};

// The process's one class table: class objects registered at run time and loaded libraries.
class ClassTableState {
 public:
  static ClassTableState& Instance() {
    static ClassTableState* state = new ClassTableState;  // outlives every static object that may release
    return *state;
  }

  HRESULT RegisterObject(REFCLSID clsid, IUnknown* object, DWORD context, DWORD flags, DWORD* cookie) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Cookies count up from 1, so the first registrations get 1, 2, 3, and revoking one does not
    // free its number for the next.
    const DWORD id = ++m_nextCookie;
    m_objects.emplace(id, RegisteredClassObject{clsid, ComPtr<IUnknown>(object), context, flags});
    *cookie = id;
    return S_OK;
  }

  HRESULT Revoke(DWORD cookie) {
    // Declared outside the locked block so that the final Release, which may run the object's own
    // code, happens after the lock is dropped.
    ComPtr<IUnknown> released;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      auto it = m_objects.find(cookie);
      if (it == m_objects.end()) return E_INVALIDARG;
      released = std::move(it->second.object);
      m_objects.erase(it);
    }
    return S_OK;
  }

  // Any shared context bit is a match, and the map's order makes the lowest cookie win when a
  // class is registered twice. The returned ComPtr keeps the object alive even if it is revoked
  // right afterwards.
  ComPtr<IUnknown> FindObject(REFCLSID clsid, DWORD context) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& [cookie, entry] : m_objects)
      if (entry.clsid == clsid && (entry.context & context)) return entry.object;
    return nullptr;
  }

  // The library at path, loaded on first use. Loading and unloading run outside the lock: a
  // library's start-up or shut-down code may itself create objects.
  HRESULT Library(const std::string& path, DllGetClassObjectFn** getClassObject) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      auto it = m_libraries.find(path);
      if (it != m_libraries.end()) {
        *getClassObject = it->second.getClassObject;
        return S_OK;
      }
    }
    // Two threads may both get here for the same path, which is why the insert below has to cope
    // with an entry that already exists.
    auto library = sys::SharedLibrary::Open(path);
    if (!library) return CO_E_DLLNOTFOUND;
    LoadedLibrary loaded;
    loaded.getClassObject = library->Function<DllGetClassObjectFn>("DllGetClassObject");
    loaded.canUnloadNow = library->Function<DllCanUnloadNowFn>("DllCanUnloadNow");
    // Without DllGetClassObject the library is of no use, so it is not entered in the table;
    // DllCanUnloadNow is optional.
    if (!loaded.getClassObject) return CO_E_ERRORINDLL;
    loaded.library = std::move(library);
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_libraries.emplace(path, std::move(loaded)).first;  // a racing load keeps the first
    *getClassObject = it->second.getClassObject;
    return S_OK;
  }

  void FreeUnused() {
    // Declared before the lock guard because locals are destroyed in reverse order: the guard
    // unlocks first, then the libraries close.
    std::vector<LoadedLibrary> unloaded;  // closed after the lock is dropped
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_libraries.begin(); it != m_libraries.end();) {
      // A library that does not export DllCanUnloadNow is never unloaded here.
      if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
        unloaded.push_back(std::move(it->second));
        it = m_libraries.erase(it);
      } else {
        ++it;
      }
    }
  }

  void SetActivator(LocalActivator activator) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_activator = std::move(activator);
  }
  // Returns a copy, so the caller runs the activator without holding the table's lock.
  LocalActivator Activator() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_activator;
  }
  void SetClassObjectActivator(LocalActivator activator) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_classObjectActivator = std::move(activator);
  }
  LocalActivator ClassObjectActivator() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_classObjectActivator;
  }

 private:
  std::mutex m_lock;
  std::map<DWORD, RegisteredClassObject> m_objects;
  DWORD m_nextCookie = 0;
  std::map<std::string, LoadedLibrary> m_libraries;
  // Asked by CoCreateInstance for a finished object, whereas the next one is asked by
  // CoGetClassObject for a class object.
  LocalActivator m_activator;
  LocalActivator m_classObjectActivator;
};

// HKEY_CLASSES_ROOT as the platform shows it: the user's classes over the machine's.
std::optional<profile::RegKey> OpenClassesKey(const std::string& path) {
  // The user's key hides the machine's key as a whole: if it exists but lacks a value, the
  // machine's value is not consulted.
  if (auto key = profile::RegKey::Open(profile::Hive::CurrentUser, "Software\\Classes\\" + path)) return key;
  return profile::RegKey::Open(profile::Hive::ClassesRoot, path);
}

// Counted per thread, so each thread balances its own CoInitialize and CoUninitialize calls.
thread_local int t_initCount = 0;

}  // namespace

// An empty result means either that the class has no InprocServer32 key or that the key has no
// default value.
std::string InprocServerPath(REFCLSID clsid) {
  auto key = OpenClassesKey("CLSID\\" + GuidToString(clsid) + "\\InprocServer32");
  if (!key) return {};
  return key->GetString("").value_or(std::string());
}

HRESULT ClassIdFromText(std::string_view text, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  // The leading brace decides: text that starts with one is parsed as a GUID and is not tried as a
  // ProgID when parsing fails.
  if (!text.empty() && text.front() == '{') return GuidFromString(text, clsid) ? S_OK : CO_E_CLASSSTRING;
  // A string_view need not end in a NUL, which CLSIDFromProgID relies on, hence the copy.
  const std::string progId(text);
  return CLSIDFromProgID(progId.c_str(), clsid);
}

void SetLocalActivator(LocalActivator activator) { ClassTableState::Instance().SetActivator(std::move(activator)); }

void SetLocalClassObjectActivator(LocalActivator activator) {
  ClassTableState::Instance().SetClassObjectActivator(std::move(activator));
}

bool WriteProgIdKey(const std::string& progId, const std::string& description,
                    const std::string& clsidText, const std::string& currentProgId) {
  using profile::Hive;
  using profile::RegKey;
  // A class without this ProgID is valid: nothing is written and the caller goes on.
  if (progId.empty()) return true;
  // Removing the old tree first keeps leftovers, such as an earlier CurVer, from surviving a new
  // registration.
  RegKey::DeleteTree(Hive::ClassesRoot, progId);
  auto key = RegKey::Create(Hive::ClassesRoot, progId);
  if (!key || !key->SetString("", description)) return false;
  auto id = key->CreateSubKey("CLSID");
  if (!id || !id->SetString("", clsidText)) return false;
  if (!currentProgId.empty()) {
    auto cur = key->CreateSubKey("CurVer");
    if (!cur || !cur->SetString("", currentProgId)) return false;
  }
  return true;
}

HRESULT RegisterInprocClass(const ClassRegistration& e, const std::string& libraryPath) {
  using profile::Hive;
  using profile::RegKey;
  const std::string clsid = GuidToString(e.clsid);
  // Both ProgIDs lead to the same CLSID, but only the version-independent one gets a CurVer. With
  // progId "Demo.Doc.2" and versionIndependentProgId "Demo.Doc", the key Demo.Doc gets CurVer =
  // Demo.Doc.2.
  if (!WriteProgIdKey(e.progId, e.description, clsid) ||
      !WriteProgIdKey(e.versionIndependentProgId, e.description, clsid, e.progId)) {
    return SELFREG_E_CLASS;
  }

  const std::string classPath = "CLSID\\" + clsid;
  RegKey::DeleteTree(Hive::ClassesRoot, classPath);  // removed and rewritten as a whole
  auto key = RegKey::Create(Hive::ClassesRoot, classPath);
  if (!key || !key->SetString("", e.description)) return SELFREG_E_CLASS;
  auto sub = [&](const char* name, const std::string& value) {
    auto k = key->CreateSubKey(name);
    return k && k->SetString("", value);
  };
  if (!e.progId.empty() && !sub("ProgID", e.progId)) return SELFREG_E_CLASS;
  if (!e.versionIndependentProgId.empty() && !sub("VersionIndependentProgID", e.versionIndependentProgId))
    return SELFREG_E_CLASS;
  auto server = key->CreateSubKey("InprocServer32");
  // The default value is the path CoGetClassObject later loads; without it, activation fails with
  // REGDB_E_READREGDB.
  if (!server || !server->SetString("", libraryPath) || !server->SetString("ThreadingModel", e.threadingModel))
    return SELFREG_E_CLASS;
  if (e.programmable && !key->CreateSubKey("Programmable")) return SELFREG_E_CLASS;
  if (!e.typeLib.empty() && !sub("TypeLib", e.typeLib)) return SELFREG_E_CLASS;
  return S_OK;
}

// The results of the deletions are not looked at, so unregistering a class that is already gone
// still succeeds.
HRESULT UnregisterInprocClass(const ClassRegistration& e) {
  using profile::Hive;
  using profile::RegKey;
  if (!e.progId.empty()) RegKey::DeleteTree(Hive::ClassesRoot, e.progId);
  if (!e.versionIndependentProgId.empty()) RegKey::DeleteTree(Hive::ClassesRoot, e.versionIndependentProgId);
  RegKey::DeleteTree(Hive::ClassesRoot, "CLSID\\" + GuidToString(e.clsid));
  return S_OK;
}

// Runs the change with a batch held on the classes hive and commits only if it succeeded. A
// success code other than S_OK is passed on unchanged, while a failed commit becomes
// SELFREG_E_CLASS.
HRESULT ChangeClassesAtOnce(const std::function<HRESULT()>& change) {
  profile::RegBatch batch(profile::Hive::ClassesRoot);
  if (!batch.Held()) return SELFREG_E_CLASS;
  const HRESULT hr = change();
  if (FAILED(hr)) return hr;
  return batch.Commit() ? hr : SELFREG_E_CLASS;
}

HRESULT RegisterServerLibrary(const std::string& libraryPath, bool unregister) {
  // Held by this function alone and not entered in the class table, so the library stays open just
  // until its entry point has returned.
  auto library = sys::SharedLibrary::Open(libraryPath);
  if (!library) return CO_E_DLLNOTFOUND;
  auto* entry = library->Function<DllRegisterFn>(unregister ? "DllUnregisterServer" : "DllRegisterServer");
  if (!entry) return CO_E_ERRORINDLL;
  return entry();
}

}  // namespace vm::com

using vm::com::ClassTableState;

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

// The threading model is ignored and only the count matters: the first call on a thread gives
// S_OK, a second gives S_FALSE, and after two CoUninitialize calls the next gives S_OK again.
HRESULT CoInitializeEx(void*, DWORD) { return vm::com::t_initCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // Surplus calls stop at zero, so they cannot upset a later CoInitialize.
  if (vm::com::t_initCount > 0) --vm::com::t_initCount;
}

HRESULT OleInitialize(void* reserved) { return CoInitialize(reserved); }
void OleUninitialize() { CoUninitialize(); }

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ClassTableState& table = ClassTableState::Instance();
  // Once a registered object matches, its answer is final: if it lacks the interface, that error
  // is returned and the registry is not tried.
  if (auto object = table.FindObject(clsid, context)) return object->QueryInterface(riid, ppv);
  if (context & CLSCTX_INPROC_SERVER) {
    auto key = vm::com::OpenClassesKey("CLSID\\" + vm::com::GuidToString(clsid) + "\\InprocServer32");
    if (key) {
      const auto path = key->GetString("");
      // A key without a path is reported as a broken registration instead of falling through to
      // the local server.
      if (!path || path->empty()) return REGDB_E_READREGDB;
      vm::com::DllGetClassObjectFn* getClassObject = nullptr;
      const HRESULT hr = table.Library(*path, &getClassObject);
      if (FAILED(hr)) return hr;
      return getClassObject(clsid, riid, ppv);
    }
  }
  if (context & CLSCTX_LOCAL_SERVER)
    if (auto activator = table.ClassObjectActivator()) return activator(clsid, riid, ppv);
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  vm::com::ComPtr<IClassFactory> factory;
  // The local-server bit is masked off so that this step finds only other kinds of server. If that
  // bit was the only one set, the context becomes 0, nothing matches, and the result is
  // REGDB_E_CLASSNOTREG, which leads to the local lookup below.
  HRESULT hr = CoGetClassObject(clsid, context & ~CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                                factory.ReleaseAndGetVoidAddress());
  if (SUCCEEDED(hr)) return factory->CreateInstance(nullptr, riid, ppv);
  // Only a class that is not registered falls back to a local server. One whose library is missing
  // or fails keeps its own error.
  if (hr != REGDB_E_CLASSNOTREG || !(context & CLSCTX_LOCAL_SERVER)) return hr;
  if (auto object = ClassTableState::Instance().FindObject(clsid, CLSCTX_LOCAL_SERVER)) {
    hr = object->QueryInterface(IID_IClassFactory, factory.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, riid, ppv);
  }
  if (auto activator = ClassTableState::Instance().Activator()) return activator(clsid, riid, ppv);
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstanceEx(REFCLSID clsid, IUnknown* outer, DWORD context, COSERVERINFO* server, DWORD count,
                           MULTI_QI* results) {
  if (!results || count == 0) return E_INVALIDARG;
  // Fills every entry before the first later return, so the caller never reads an unset pointer,
  // even after E_NOTIMPL.
  for (DWORD i = 0; i < count; ++i) results[i].pItf = nullptr, results[i].hr = E_NOINTERFACE;
  if (server) return E_NOTIMPL;
  vm::com::ComPtr<IUnknown> object;
  // The object is created once and then queried for each entry. This reference goes when the
  // function returns, so the object lives on through the pointers handed out.
  HRESULT hr = CoCreateInstance(clsid, outer, context, IID_IUnknown, object.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) {
    for (DWORD i = 0; i < count; ++i) results[i].hr = hr;
    return hr;
  }
  DWORD found = 0;
  for (DWORD i = 0; i < count; ++i) {
    results[i].hr = results[i].pIID ? object->QueryInterface(*results[i].pIID, reinterpret_cast<void**>(&results[i].pItf))
                                    : E_INVALIDARG;
    if (SUCCEEDED(results[i].hr)) ++found;
  }
  if (found == 0) return E_NOINTERFACE;
  // With three entries, three found gives S_OK, one or two give CO_S_NOTALLINTERFACES, and none
  // has already returned E_NOINTERFACE. The per-entry hr tells which ones failed.
  return found == count ? S_OK : CO_S_NOTALLINTERFACES;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD flags, DWORD* cookie) {
  if (!classObject || !cookie) return E_INVALIDARG;
  return ClassTableState::Instance().RegisterObject(clsid, classObject, context, flags, cookie);
}

HRESULT CoRevokeClassObject(DWORD cookie) { return ClassTableState::Instance().Revoke(cookie); }

void CoFreeUnusedLibraries() { ClassTableState::Instance().FreeUnused(); }

HRESULT OleRun(IUnknown* object) { return object ? S_OK : E_INVALIDARG; }

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  auto key = vm::com::OpenClassesKey(std::string(progId) + "\\CLSID");
  if (!key) return CO_E_CLASSSTRING;
  const auto text = key->GetString("");
  if (!text || !vm::com::GuidFromString(*text, clsid)) return CO_E_CLASSSTRING;
  return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (!progId) return E_INVALIDARG;
  *progId = nullptr;
  auto key = vm::com::OpenClassesKey("CLSID\\" + vm::com::GuidToString(clsid) + "\\ProgID");
  if (!key) return REGDB_E_CLASSNOTREG;
  const auto text = key->GetString("");
  if (!text) return REGDB_E_CLASSNOTREG;
  // One more byte than the text for its NUL; the caller frees the block with CoTaskMemFree.
  auto* out = static_cast<char*>(CoTaskMemAlloc(text->size() + 1));
  if (!out) return E_OUTOFMEMORY;
  std::memcpy(out, text->c_str(), text->size() + 1);
  *progId = out;
  return S_OK;
}

// malloc(0) may return null, so a zero size asks for one byte and null is left to mean out of
// memory.
void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
void CoTaskMemFree(void* block) { std::free(block); }
