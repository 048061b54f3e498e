// Creating objects by class identifier or ProgID. Classes come from the process's own table
// (class objects registered at run time) or from the registry store: an in-process class is
// registered under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 with the absolute path of its
// shared library, which is loaded on first creation and asked for its class object through
// its DllGetClassObject export.
#pragma once

#include "platform/com/Unknown.h"

#include <functional>
#include <string>
#include <string_view>

struct IClassFactory : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("00000001-0000-0000-C000-000000000046");
  using InterfaceBase = IUnknown;
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT LockServer(BOOL fLock) = 0;

 protected:
  ~IClassFactory() = default;
};
inline constexpr IID IID_IClassFactory = IClassFactory::kIid;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

struct COSERVERINFO;  // remote machines are not supported; must be null
struct MULTI_QI {
  const IID* pIID;
  IUnknown* pItf;
  HRESULT hr;
};

// Per-thread initialisation; counted, S_FALSE when the thread was initialised already.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();
HRESULT OleInitialize(void* reserved);
void OleUninitialize();

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid, void** ppv);
// Asks for several interfaces at once; S_OK when all were found, CO_S_NOTALLINTERFACES when some.
HRESULT CoCreateInstanceEx(REFCLSID clsid, IUnknown* outer, DWORD clsContext, COSERVERINFO* server, DWORD count,
                           MULTI_QI* results);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, void* reserved, REFIID riid, void** ppv);
// Makes a class object available to this process (and, through an activator, to others).
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD clsContext, DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);
// Unloads the in-process libraries whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
// An object created in process is running already.
HRESULT OleRun(IUnknown* object);

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// A ProgID string allocated with CoTaskMemAlloc.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* block);

inline constexpr HRESULT CO_S_NOTALLINTERFACES = 0x00080012;

namespace vm::com {

// The class identifier of a text that is either a class identifier ("{...}") or a ProgID.
HRESULT ClassIdFromText(std::string_view clsidOrProgId, CLSID* clsid);

// Creates an object and asks it for interface I.
template <class I>
HRESULT CreateInstance(REFCLSID clsid, ComPtr<I>* out, DWORD clsContext = CLSCTX_ALL) {
  if (!out) return E_POINTER;
  return CoCreateInstance(clsid, nullptr, clsContext, IidOf<I>(), out->ReleaseAndGetVoidAddress());
}
template <class I>
HRESULT CreateInstance(std::string_view clsidOrProgId, ComPtr<I>* out, DWORD clsContext = CLSCTX_ALL) {
  CLSID clsid;
  const HRESULT hr = ClassIdFromText(clsidOrProgId, &clsid);
  if (FAILED(hr)) return hr;
  return CreateInstance(clsid, out, clsContext);
}

// Creates objects of classes registered for a local (out-of-process) server. The server layer
// installs it; without one such classes answer REGDB_E_CLASSNOTREG.
using LocalActivator = std::function<HRESULT(REFCLSID clsid, REFIID riid, void** ppv)>;
void SetLocalActivator(LocalActivator activator);
// The same for class objects (CoGetClassObject with CLSCTX_LOCAL_SERVER, e.g. for LockServer).
void SetLocalClassObjectActivator(LocalActivator activator);

// Registration entries of one in-process class (the HKEY_CLASSES_ROOT keys): the ProgIDs with
// the description and CLSID (the version-independent one with CurVer), and CLSID\{clsid} with
// the description, ProgID, VersionIndependentProgID, InprocServer32 = the library path with
// ThreadingModel, and optionally an empty Programmable key and TypeLib.
struct ClassRegistration {
  CLSID clsid{};
  std::string progId;
  std::string versionIndependentProgId;
  std::string description;
  std::string threadingModel = "Apartment";
  std::string typeLib;  // "{...}" or empty
  bool programmable = false;
};
// Writes a class's ProgID key (description and CLSID; with CurVer naming `currentProgId` when that
// is given), replacing what the key held. True for an empty ProgID; false when the store cannot be
// written. In-process and local-server registration share it.
bool WriteProgIdKey(const std::string& progId, const std::string& description,
                    const std::string& clsidText, const std::string& currentProgId = {});
// SELFREG_E_CLASS when the store cannot be written.
HRESULT RegisterInprocClass(const ClassRegistration& entry, const std::string& libraryPath);
// Removes the class's keys; S_OK also when they were missing.
HRESULT UnregisterInprocClass(const ClassRegistration& entry);
// Makes the store changes of `change` one change of the classes' store: another process sees all
// of them or none, and a change that fails or that the store cannot take leaves the store as it
// was. SELFREG_E_CLASS when the store cannot be held or written, else what `change` returned.
HRESULT ChangeClassesAtOnce(const std::function<HRESULT()>& change);

// Loads a library by absolute path and calls its DllRegisterServer (or DllUnregisterServer).
HRESULT RegisterServerLibrary(const std::string& libraryPath, bool unregister = false);

}  // namespace vm::com
