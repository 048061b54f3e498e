// The module object of an in-process server library: its class table, its live-object count and
// its four exports (DllGetClassObject, DllCanUnloadNow, DllRegisterServer, DllUnregisterServer).
//
//   vm::com::InprocModule& ThisModule();   // one per library, e.g. a function-local static
//   VM_COM_INPROC_EXPORTS(ThisModule())    // once, in one source file of the library
//
// Each object of the library holds a count on the module for as long as it lives, so the
// library answers "can unload" only when none is left:
//   vm::com::ModuleReference m_module{ThisModule().Counter()};
#pragma once

#include "platform/com/ClassTable.h"
#include "platform/com/Unknown.h"

#include <string>
#include <vector>

namespace vm::com {

struct InprocClass {
  ClassRegistration registration;
  // Creates an object with one reference and asks it for riid.
  HRESULT (*create)(REFIID riid, void** ppv) = nullptr;
  bool registerInRegistry = true;  // false: created only through the module itself
};

// Creation function for a ComObject class with a default constructor.
template <class T>
HRESULT CreateComObject(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComPtr<T> object = MakeObject<T>();
  return object->QueryInterface(riid, ppv);
}

class InprocModule {
 public:
  // anchor: any address inside the library, for its path.
  InprocModule(std::vector<InprocClass> classes, const void* anchor);

  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
  // S_OK when no object and no lock of the module is alive, else S_FALSE.
  HRESULT CanUnloadNow() const;
  // SELFREG_E_CLASS when a class cannot be registered.
  HRESULT RegisterServer();
  HRESULT UnregisterServer();

  ModuleCounter& Counter() { return m_counter; }
  std::string LibraryPath() const;
  const std::vector<InprocClass>& Classes() const { return m_classes; }

 private:
  std::vector<InprocClass> m_classes;
  const void* m_anchor;
  ModuleCounter m_counter;
};

}  // namespace vm::com

#define VM_COM_INPROC_EXPORTS(moduleExpr)                                                                 \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, \
                                                                              void** ppv) {               \
    return (moduleExpr).GetClassObject(clsid, riid, ppv);                                                 \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {                           \
    return (moduleExpr).CanUnloadNow();                                                                   \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {                         \
    return (moduleExpr).RegisterServer();                                                                 \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {                       \
    return (moduleExpr).UnregisterServer();                                                               \
  }
