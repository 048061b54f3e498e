#include "common/components/Components.h"

#include <optional>
#include <vector>

#include "platform/com/ClassTable.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Process.h"

namespace vm::components {

namespace {

using profile::Hive;
using profile::RegKey;

// The store's file as it was: its text, or nothing when there was no file.
struct StoreSnapshot {
  std::filesystem::path file;
  bool existed = false;
  std::string text;

  static std::optional<StoreSnapshot> Take(const std::filesystem::path& file) {
    StoreSnapshot snapshot{file, false, {}};
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return snapshot;
    auto text = sys::ReadFileContent(file);
    if (!text) return std::nullopt;
    snapshot.existed = true;
    snapshot.text = std::move(*text);
    return snapshot;
  }

  bool Restore() const {
    if (existed) return sys::ReplaceFileContent(file, text);
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return !ec;
  }
};

bool Run(const Component& component, const std::filesystem::path& path, bool unregister, std::string* why) {
  if (component.kind == ComponentKind::Library) {
    const HRESULT hr = com::RegisterServerLibrary(path.string(), unregister);
    if (SUCCEEDED(hr)) return true;
    // The registration entry points' own codes (SELFREG_E_CLASS shares its value with a
    // connection point's code, whose text would mislead here).
    // Classes are written into the machine's store.
    if (hr == SELFREG_E_CLASS || hr == SELFREG_E_TYPELIB || hr == REGDB_E_WRITEREGDB) {
      *why = "its classes could not be written into the registry store \"" + RegKey::StoreFile(Hive::ClassesRoot).string() +
             "\" (the disk may be full)";
      return false;
    }
    *why = com::ErrorMessage(hr);
    // The sentence goes on after it.
    while (!why->empty() && why->back() == '.') why->pop_back();
    return false;
  }
  std::string error;
  const auto code =
      sys::RunProcess(path, {unregister ? component.unregisterSwitch : component.registerSwitch}, &error);
  if (code == 0) return true;
  *why = code ? "it ended with exit code " + std::to_string(*code) : "it could not be started: " + error;
  return false;
}

// Takes the component's own value out of the user's store, and its key when that is left empty.
bool ForgetUserValue(const Component& component) {
  if (component.userKey == nullptr || component.userValue == nullptr) return true;
  const std::optional<RegKey> key = RegKey::Open(Hive::CurrentUser, component.userKey);
  if (!key) return true;
  if (key->GetValue(component.userValue) && !key->DeleteValue(component.userValue)) return false;
  if (key->Values().empty() && key->SubKeys().empty()) RegKey::Delete(Hive::CurrentUser, component.userKey);
  return true;
}

}  // namespace

int RegisterComponents(bool unregister, std::string* messages) {
  const std::string verb = unregister ? "unregister" : "register";
  auto fail = [&](const std::string& text) {
    *messages += text + "\n";
    return 1;
  };
  // The classes live in the machine's store; the compiler keeps its class identifier in the user's.
  std::vector<StoreSnapshot> snapshots;
  for (const Hive hive : {Hive::ClassesRoot, Hive::CurrentUser}) {
    const std::filesystem::path store = RegKey::StoreFile(hive);
    auto snapshot = StoreSnapshot::Take(store);
    if (!snapshot || !RegKey::StoreWritable(hive)) {
      // Asking may have laid out an empty store before: it goes again.
      if (snapshot) snapshot->Restore();
      for (const StoreSnapshot& taken : snapshots) taken.Restore();
      return fail("The registry store \"" + store.string() +
                  "\" cannot be written (not a registry file, or its folder is not writable); nothing was " + verb +
                  "ed.");
    }
    snapshots.push_back(std::move(*snapshot));
  }
  const std::filesystem::path folder = sys::ProgramFolder();
  for (const Component& component : BuildComponents()) {
    const std::filesystem::path path = folder / component.file;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      *messages += std::string(component.file) + " is not in the program folder \"" + folder.string() +
                   "\"; passed over.\n";
      continue;
    }
    std::string why;
    if (Run(component, path, unregister, &why)) {
      if (!unregister || ForgetUserValue(component)) continue;
      why = "its entry \"" + std::string(component.userKey) + "\" could not be taken out of the registry store \"" +
            RegKey::StoreFile(Hive::CurrentUser).string() + "\"";
    }
    std::string stores;
    bool restored = true;
    for (const StoreSnapshot& snapshot : snapshots) {
      restored = snapshot.Restore() && restored;
      stores += (stores.empty() ? "\"" : " and \"") + snapshot.file.string() + "\"";
    }
    return fail("Could not " + verb + " " + component.file + ": " + why + ". The registry stores " + stores +
                (restored ? " are as they were before." : " could not be put back as they were."));
  }
  return 0;
}

}  // namespace vm::components
