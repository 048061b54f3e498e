// The library's exports. The class is registered under a per-user identifier made at run time, so
// the class object and registration entry points are written here around the module object, which
// knows the class under its fixed identifier only.
#include "Module.h"

#include <map>
#include <mutex>

#include "MTCompiler.h"
#include "VornCompiler/Compiler.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Folders.h"

namespace vm::compiler::com {

namespace {

std::vector<vm::com::InprocClass> ClassTable() {
  vm::com::InprocClass c;
  c.registration.clsid = CLSID_MTCompiler;
  c.registration.description = "MTCompiler Class";
  c.create = &vm::com::CreateComObject<CMTCompiler>;
  c.registerInRegistry = false;  // the registry knows the class only by its per-user identifier
  return {c};
}

vm::com::ClassRegistration Registration(const CLSID& clsid) {
  vm::com::ClassRegistration r;
  r.clsid = clsid;
  r.progId = kProgId;
  r.versionIndependentProgId = kVersionIndependentProgId;
  r.description = "MTCompiler Class";
  r.threadingModel = "Apartment";
  r.programmable = true;
  r.typeLib = vm::com::GuidToString(LIBID_VornCompilerLib);
  return r;
}

// The identifier once known, per per-user registry root (a process may act for several users).
struct KnownIds {
  std::mutex lock;
  std::map<std::string, CLSID> byUser;
};
KnownIds& Known() {
  static KnownIds known;
  return known;
}

}  // namespace

vm::com::InprocModule& ThisModule() {
  static vm::com::InprocModule module(ClassTable(), reinterpret_cast<const void*>(&ThisModule));
  return module;
}

bool PerFormatClassId(CLSID* out) {
  using vm::profile::Hive;
  using vm::profile::RegKey;
  KnownIds& known = Known();
  const std::string user = vm::sys::HkcuFolder().string();
  std::scoped_lock hold(known.lock);
  if (auto it = known.byUser.find(user); it != known.byUser.end()) {
    *out = it->second;
    return true;
  }
  CLSID id{};
  std::optional<std::string> text;
  if (auto key = RegKey::Open(Hive::CurrentUser, kCompilerKey)) text = key->GetString(kTargetFormatValue);
  if (text) {
    if (!vm::com::GuidFromString(*text, &id) || text->size() != 38) return false;
  } else {
    auto key = RegKey::Create(Hive::CurrentUser, kCompilerKey);
    if (!key) return false;
    id = vm::com::NewGuid();
    if (!key->SetString(kTargetFormatValue, vm::com::GuidToString(id))) return false;
  }
  known.byUser.emplace(user, id);
  *out = id;
  return true;
}

}  // namespace vm::compiler::com

using vm::compiler::com::PerFormatClassId;
using vm::compiler::com::ThisModule;

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  CLSID perFormat{};
  if (PerFormatClassId(&perFormat) && IsEqualCLSID(clsid, perFormat))
    return ThisModule().GetClassObject(vm::compiler::com::CLSID_MTCompiler, riid, ppv);
  return ThisModule().GetClassObject(clsid, riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return ThisModule().CanUnloadNow(); }

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  CLSID id{};
  if (!PerFormatClassId(&id)) return E_FAIL;
  const std::string path = ThisModule().LibraryPath();
  if (path.empty()) return E_FAIL;
  // One change of the store: all of the class's keys or none.
  return vm::com::ChangeClassesAtOnce(
      [&] { return vm::com::RegisterInprocClass(vm::compiler::com::Registration(id), path); });
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  CLSID id{};
  if (!PerFormatClassId(&id)) return E_FAIL;
  return vm::com::ChangeClassesAtOnce(
      [&] { return vm::com::UnregisterInprocClass(vm::compiler::com::Registration(id)); });
}

extern "C" __attribute__((visibility("default"))) unsigned short GetCompilerVersion() {
  return static_cast<unsigned short>(vm::compiler::kCompilerVersion);
}

extern "C" __attribute__((visibility("default"))) unsigned short GetCompilerTargetFormat() {
  return static_cast<unsigned short>(vm::compiler::kTargetFormat);
}
