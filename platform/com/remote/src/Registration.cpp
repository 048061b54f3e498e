/*
 * Writes and deletes the registry keys under ClassesRoot that describe a class served by a
 * separate program. Registration goes from the application keys through the ProgIDs to the class
 * key and stops at the first failure with SELFREG_E_CLASS, leaving what was already written.
 * Removal finds the keys by the same names, so it needs the same registration data.
 */
#include "platform/com/ClassTable.h"
#include "platform/com/remote/LocalServer.h"
#include "platform/profile/Registry.h"

namespace vm::com::remote {

HRESULT RegisterLocalServerClass(REFCLSID clsid, const LocalClassRegistration& e, const std::string& command) {
  using profile::Hive;
  using profile::RegKey;
  const std::string keyName = GuidToString(clsid);
  // A text of the caller's own goes into the ProgID keys only; the class key is named by the
  // generated form in both functions.
  const std::string clsidText = e.clsidText.empty() ? keyName : e.clsidText;

  if (!e.appId.empty()) {
    auto app = RegKey::Create(Hive::ClassesRoot, "AppID\\" + e.appId);
    if (!app || !app->SetString("", e.appName)) return SELFREG_E_CLASS;
    if (!e.exeName.empty()) {
      auto exe = RegKey::Create(Hive::ClassesRoot, "AppID\\" + e.exeName);
      if (!exe || !exe->SetString("AppID", e.appId)) return SELFREG_E_CLASS;
    }
  }

  if (!WriteProgIdKey(e.progId, e.description, clsidText) ||
      !WriteProgIdKey(e.versionIndependentProgId, e.description, clsidText, e.progId)) {
    return SELFREG_E_CLASS;
  }

  const std::string classPath = "CLSID\\" + keyName;
  // Without this, a subkey such as TypeLib from an earlier registration would survive one that no
  // longer has it.
  RegKey::DeleteTree(Hive::ClassesRoot, classPath);  // written again as a whole
  auto key = RegKey::Create(Hive::ClassesRoot, classPath);
  if (!key || !key->SetString("", e.description)) return SELFREG_E_CLASS;
  auto sub = [&](const char* name, const std::string& value) {
    auto k = key->CreateSubKey(name);
    return k && k->SetString("", value);
  };
  if (!e.progId.empty() && !sub("ProgID", e.progId)) return SELFREG_E_CLASS;
  if (!e.versionIndependentProgId.empty() && !sub("VersionIndependentProgID", e.versionIndependentProgId))
    return SELFREG_E_CLASS;
  if (e.programmable && !key->CreateSubKey("Programmable")) return SELFREG_E_CLASS;
  // Written unconditionally, unlike the optional subkeys around it.
  if (!sub("LocalServer32", command)) return SELFREG_E_CLASS;
  if (!e.typeLib.empty() && !sub("TypeLib", e.typeLib)) return SELFREG_E_CLASS;
  if (!e.appId.empty() && !key->SetString("AppID", e.appId)) return SELFREG_E_CLASS;
  return S_OK;
}

HRESULT UnregisterLocalServerClass(REFCLSID clsid, const LocalClassRegistration& e) {
  using profile::Hive;
  using profile::RegKey;
  // The roots AppID and CLSID stay; only the keys of this class go.
  if (!e.appId.empty()) RegKey::DeleteTree(Hive::ClassesRoot, "AppID\\" + e.appId);
  if (!e.exeName.empty()) RegKey::DeleteTree(Hive::ClassesRoot, "AppID\\" + e.exeName);
  // Without the check, an empty name would give an empty path, which names no key of this class.
  if (!e.progId.empty()) RegKey::DeleteTree(Hive::ClassesRoot, e.progId);
  if (!e.versionIndependentProgId.empty()) RegKey::DeleteTree(Hive::ClassesRoot, e.versionIndependentProgId);
  RegKey::DeleteTree(Hive::ClassesRoot, "CLSID\\" + GuidToString(clsid));
  // Results of the deletions are not looked at, so removing a class that was not registered also
  // succeeds.
  return S_OK;
}

}  // namespace vm::com::remote
