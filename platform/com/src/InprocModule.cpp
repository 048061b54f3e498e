#include "platform/com/InprocModule.h"

#include "platform/sys/Library.h"

namespace vm::com {

namespace {

// The class object of one class of a module.
class ModuleClassFactory final : public ComObject<ModuleClassFactory, IClassFactory> {
 public:
  ModuleClassFactory(const InprocClass& entry, ModuleCounter& counter)
      : m_entry(entry), m_counter(counter), m_module(counter) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!m_entry.create) return E_NOTIMPL;
    return m_entry.create(riid, ppv);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      m_counter.Lock();
    else
      m_counter.Unlock();
    return S_OK;
  }

 private:
  const InprocClass& m_entry;
  ModuleCounter& m_counter;
  ModuleReference m_module;  // the library stays loaded while a class object is held
};

}  // namespace

InprocModule::InprocModule(std::vector<InprocClass> classes, const void* anchor)
    : m_classes(std::move(classes)), m_anchor(anchor) {}

HRESULT InprocModule::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const InprocClass& entry : m_classes) {
    if (entry.registration.clsid == clsid) {
      auto factory = MakeObject<ModuleClassFactory>(entry, m_counter);
      return factory->QueryInterface(riid, ppv);
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT InprocModule::CanUnloadNow() const { return m_counter.Count() == 0 ? S_OK : S_FALSE; }

std::string InprocModule::LibraryPath() const { return sys::ModulePathOf(m_anchor).string(); }

// The classes are written, and taken out, as one change of the store: another process sees all of
// them or none, and a failure leaves the store as it was.
HRESULT InprocModule::RegisterServer() {
  const std::string path = LibraryPath();
  if (path.empty()) return SELFREG_E_CLASS;
  return ChangeClassesAtOnce([&] {
    for (const InprocClass& entry : m_classes) {
      if (!entry.registerInRegistry) continue;
      const HRESULT hr = RegisterInprocClass(entry.registration, path);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

HRESULT InprocModule::UnregisterServer() {
  return ChangeClassesAtOnce([&] {
    for (const InprocClass& entry : m_classes)
      if (entry.registerInRegistry) UnregisterInprocClass(entry.registration);
    return S_OK;
  });
}

}  // namespace vm::com
